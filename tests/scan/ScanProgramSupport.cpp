/*
 * Gives each test a private temporary folder that holds a link to the virtual scanner source and a
 * device list. Run forks the built scan command inside that folder, with stdin, stdout and stderr
 * redirected to files there and the folder passed in through environment variables. It then waits
 * for the child and gathers its exit code, output and peak memory. SetUp must come before any Run,
 * since it makes the folder, and TearDown deletes the folder with everything in it. ParsePnm
 * splits a PNM file into its header and raw samples so tests can slice rows with RowBytes.
 */
#include "ScanProgramSupport.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include "support/BuildTree.h"

namespace scantest {

void ScanProgramTest::SetUp() {
  LibraryTest::SetUp();
  char pattern[] = "/tmp/scan-command-XXXXXX";
  // mkdtemp rewrites the XXXXXX inside pattern, so pattern then holds the real folder name; on
  // failure the ASSERT leaves SetUp early.
  ASSERT_NE(mkdtemp(pattern), nullptr);
  fFolder = pattern;
  std::filesystem::create_symlink(std::filesystem::path(test_support::VirtualScannerDir()) / "VirtualScanner.ds",
                                  fFolder / "VirtualScanner.ds");
  UseDevices("[Virtual Flatbed]\n");
}

void ScanProgramTest::TearDown() {
  std::error_code ignored;
  // The error_code overload keeps teardown from throwing when the folder cannot be fully removed.
  std::filesystem::remove_all(fFolder, ignored);
  LibraryTest::TearDown();
}

// The temporary stream is flushed and closed at the end of the statement, so the whole list is on
// disk before the next Run; each call replaces the previous list.
void ScanProgramTest::UseDevices(const std::string& config) { std::ofstream(fFolder / "devices.conf") << config; }

ScanRun ScanProgramTest::Run(const std::vector<std::string>& arguments,
                             const std::function<void(int, const std::filesystem::path&)>& whileRunning) {
  // The ".test-" prefix is what makes OutputNames skip these files.
  const auto outFile = fFolder / ".test-stdout", errFile = fFolder / ".test-stderr", inFile = fFolder / ".test-stdin";
  std::ofstream(inFile, std::ios::binary) << fInput;
  // Built before fork because putenv keeps the pointer rather than copying; the child's copy of
  // these strings stays valid until execv replaces it.
  const std::string sources = "SCANBENCH_TWAIN_SOURCES=" + fFolder.string();
  const std::string devices = "SCANBENCH_VIRTUAL_DEVICES=" + (fFolder / "devices.conf").string();
  std::vector<std::string> args{test_support::ScanProgram()};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = open(inFile.c_str(), O_RDONLY);
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    // Codes 126 and 127 mark a child that failed before the program itself could run.
    if (chdir(fFolder.c_str()) != 0) _exit(126);
    putenv(const_cast<char*>(sources.c_str()));
    putenv(const_cast<char*>(devices.c_str()));
    // The child sees no display, which the --show-dialog failure test depends on.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    execv(argv[0], argv.data());
    // _exit skips the parent's exit handlers and stream flushes, which the forked copy must not
    // run.
    _exit(127);
  }
  ScanRun run;
  // A failed fork gives exitCode -1 and empty output.
  if (pid < 0) return run;
  if (whileRunning) whileRunning(pid, errFile);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  // ru_maxrss counts kilobytes, so 51200 becomes 52428800 bytes.
  run.peakResidentBytes = static_cast<std::int64_t>(usage.ru_maxrss) * 1024;
  // A death by signal maps to 128 plus the signal, e.g. SIGINT (2) gives 130, so a program that
  // handles SIGINT and exits 1 can be told apart.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = ReadFile(outFile.filename().string());
  run.err = ReadFile(errFile.filename().string());
  std::filesystem::remove(outFile);
  std::filesystem::remove(errFile);
  std::filesystem::remove(inFile);
  return run;
}

std::vector<std::string> ScanProgramTest::OutputNames() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(fFolder)) {
    const std::string name = entry.path().filename().string();
    // rfind at position 0 is a starts-with test.
    if (name != "VirtualScanner.ds" && name != "devices.conf" && name.rfind(".test-", 0) != 0) names.push_back(name);
  }
  // Sorted because directory iteration order is unspecified.
  std::sort(names.begin(), names.end());
  return names;
}

std::string ScanProgramTest::ReadFile(const std::string& name) const {
  std::ifstream in(fFolder / name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::size_t PnmImage::RowBytes() const {
  // P4 packs eight pixels per byte and pads each row to a whole byte: width 425 gives 54 bytes.
  if (magic == "P4") return (static_cast<std::size_t>(width) + 7) / 8;
  const std::size_t samples = magic == "P6" ? 3 : 1;
  // A maxValue above 255 means two bytes per sample: a 425-wide 16-bit P6 row is 425 × 3 × 2 =
  // 2550 bytes.
  return static_cast<std::size_t>(width) * samples * (maxValue > 255 ? 2 : 1);
}

PnmImage ParsePnm(const std::string& bytes) {
  PnmImage image;
  std::istringstream in(bytes);
  in >> image.magic >> image.width >> image.height;
  // P4 headers have no maximum value.
  if (image.magic != "P4") in >> image.maxValue;
  in.get();  // the one whitespace byte before the samples
  // If parsing failed, tellg gives -1, which becomes a huge size_t, so the check below leaves data
  // empty.
  const auto start = static_cast<std::size_t>(in.tellg());
  if (start <= bytes.size()) image.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(start), bytes.end());
  return image;
}

}  // namespace scantest
