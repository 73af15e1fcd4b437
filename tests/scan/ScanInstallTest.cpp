// `cmake --install` of the scan command into a temporary prefix: the program in bin/ with a run
// path into the prefix's lib/, its manual page and its bash completion.
#include "support/BuildTree.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

std::string Output(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (pipe == nullptr) return "";
  std::string out;
  std::array<char, 512> chunk{};
  while (std::fgets(chunk.data(), chunk.size(), pipe.get()) != nullptr) out += chunk.data();
  return out;
}

TEST(ScanInstall, PutsTheCommandItsManualPageAndItsCompletionInThePrefix) {
  char pattern[] = "/tmp/scanbench-scan-install-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::filesystem::path prefix = pattern;
  const std::string command = std::string("'") + test_support::CMakeCommand() + "' --install '" +
                              test_support::BuildDir() + "' --component scan --prefix '" + prefix.string() +
                              "' > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const auto program = prefix / "bin" / "scanbench-scan";
  EXPECT_TRUE(std::filesystem::is_regular_file(program));
  EXPECT_NE(Output("readelf -d '" + program.string() + "'").find("[$ORIGIN/../lib]"), std::string::npos);
  const auto manual = prefix / "share" / "man" / "man1" / "scanbench-scan.1";
  EXPECT_TRUE(std::filesystem::is_regular_file(manual));
  EXPECT_NE(Output("grep -c 'EXIT STATUS' '" + manual.string() + "'"), "0\n");
  const auto completion = prefix / "share" / "bash-completion" / "completions" / "scanbench-scan";
  EXPECT_EQ(Output("bash -c '. \"" + completion.string() + "\" && complete -p scanbench-scan' 2>&1"),
            "complete -F _scanbench_scan scanbench-scan\n");
  std::error_code ignored;
  std::filesystem::remove_all(prefix, ignored);
}

// Text recognition and PDF are loaded as modules when a run asks for them: the libraries they
// bring cost more to load than a whole scan to PNM takes, so a start never loads them.
TEST(ScanStart, LoadsNeitherTextRecognitionNorThePdfLibraries) {
  const std::string loaded = Output(std::string("LD_TRACE_LOADED_OBJECTS=1 '") + test_support::ScanProgram() + "' 2>&1");
  ASSERT_NE(loaded.find("libstdc++"), std::string::npos) << loaded;
  for (const char* library : {"libtesseract", "liblept", "libqpdf", "libgnutls"})
    EXPECT_EQ(loaded.find(library), std::string::npos) << library << " in\n" << loaded;
}

}  // namespace
