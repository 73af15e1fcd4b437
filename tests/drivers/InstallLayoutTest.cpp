// `cmake --install` of the manager and the virtual scanner into a temporary prefix: the
// manager's names, the folder it walks by default (lib/twain beside itself) and the run paths
// that let the installed files find each other wherever the prefix is.
#include "platform/Module.h"
#include "twain/protocol/TwainProtocol.h"
#include "twaindsm/DsmHooks.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>
#include "support/BuildTree.h"

namespace drivertests {
namespace {

// Runs the command through the shell and returns everything it wrote to standard output, read in
// pieces of up to 511 characters that are appended in order; the exit status is dropped, and a
// failed popen gives an empty string.
std::string Run(const std::string& command) {
  // The deleter runs pclose on every path out, including the early return and the normal end of
  // the read loop.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (pipe == nullptr) return "";
  std::string out;
  std::array<char, 512> chunk{};
  while (std::fgets(chunk.data(), chunk.size(), pipe.get()) != nullptr) out += chunk.data();
  return out;
}

// Returns the RUNPATH of an ELF file by scanning readelf's dynamic section text; for a line such
// as "(RUNPATH) Library runpath: [$ORIGIN/..]" it returns "$ORIGIN/..", and it returns an empty
// string when no RUNPATH entry is printed, which also covers a file that carries only an RPATH.
std::string RunPath(const std::filesystem::path& file) {
  const std::string dynamic = Run("readelf -d '" + file.string() + "'");
  const auto at = dynamic.find("(RUNPATH)");
  if (at == std::string::npos) return "";
  // Both brackets are searched from the tag's position, so brackets on earlier lines of the dump
  // are never picked up.
  const auto open = dynamic.find('[', at), close = dynamic.find(']', at);
  return dynamic.substr(open + 1, close - open - 1);
}

// Each test gets a fresh temporary prefix holding only the twain install component, removed again
// afterwards.
class InstalledPrefix : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the XXXXXX part in place, so after the call the array holds the name of the
    // directory it created.
    char pattern[] = "/tmp/scanbench-install-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    prefix_ = pattern;
    // Every path is single-quoted for the shell, and cmake's output is discarded so that only a
    // failing exit code shows, together with the command.
    const std::string command = std::string("'") + test_support::CMakeCommand() + "' --install '" + test_support::BuildDir() +
                                "' --component twain --prefix '" + prefix_.string() + "' > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  void TearDown() override {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    std::filesystem::remove_all(prefix_, ignored);
  }
  std::filesystem::path prefix_;
};

TEST_F(InstalledPrefix, PutsTheManagerAndOneFilePerDeviceWhereLinuxManagersLook) {
  const auto lib = prefix_ / "lib";
  // The versioned name must be the real file and the unversioned name a relative link to it, so a
  // loader asking for either finds the same library.
  EXPECT_TRUE(std::filesystem::is_regular_file(lib / "libtwaindsm.so.2"));
  EXPECT_TRUE(std::filesystem::is_symlink(lib / "libtwaindsm.so"));
  EXPECT_EQ(std::filesystem::read_symlink(lib / "libtwaindsm.so"), "libtwaindsm.so.2");
  // Real files, not links: a manager may skip links.
  for (const char* device : {"VirtualFlatbed.ds", "VirtualFeeder.ds"}) {
    const auto file = lib / "twain" / device;
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(file))) << file;
    // Each device file looks one folder up, in lib, for the libraries it needs, so it works
    // wherever the prefix is moved.
    EXPECT_EQ(RunPath(file), "$ORIGIN/..") << file;
  }
  EXPECT_FALSE(std::filesystem::exists(lib / "twain" / "VirtualScanner.ds")) << "it would list every device twice";
  // The manager and its dialog library sit in the same folder and find each other through $ORIGIN
  // alone.
  EXPECT_EQ(RunPath(lib / "libtwaindsm.so.2"), "$ORIGIN");
  EXPECT_EQ(RunPath(lib / "libtwaindsm-dialog.so"), "$ORIGIN");
}

// The build tree's source folder is laid out as installed, so a manager pointed at it lists
// every virtual device, and none twice.
TEST_F(InstalledPrefix, TheBuildTreesSourceFolderHoldsTheInstalledSources) {
  // Every file installed into lib/twain must also exist as a real file, not a link, in the build
  // tree's source folder; counting the entries keeps the check from passing on an empty folder.
  const std::filesystem::path built(test_support::TwainSourceDir());
  int installed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(prefix_ / "lib" / "twain")) {
    ++installed;
    const auto file = built / entry.path().filename();
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(file))) << file;
  }
  // At least the two virtual devices are expected.
  EXPECT_GE(installed, 2);
  EXPECT_FALSE(std::filesystem::exists(built / "VirtualScanner.ds")) << "it would list every device twice";
}

TEST_F(InstalledPrefix, InstalledManagerListsTheSourcesBesideItself) {
  platform::Module dsm = platform::Module::Load((prefix_ / "lib" / "libtwaindsm.so.2").string());
  // The source-folder hook is given null before the manager opens, so the listing below comes from
  // the folder the installed manager picks on its own.
  dsm.Entry<TwainDsmSetSourceFolderProc>(kTwainDsmSetSourceFolderName)(nullptr);
  auto entry = dsm.Entry<DSMENTRYPROC>("DSM_Entry");
  ASSERT_NE(entry, nullptr);
  TW_IDENTITY app{};
  // DF_APP2 marks the caller as a TWAIN 2 application; DG_CONTROL and DG_IMAGE are the groups it
  // uses.
  app.SupportedGroups = DG_CONTROL | DG_IMAGE | DF_APP2;
  std::strcpy(app.ProductName, "Install check");
  ASSERT_EQ(entry(&app, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, nullptr), TWRC_SUCCESS);
  std::vector<std::string> names;
  TW_IDENTITY identity{};
  // GETFIRST restarts the walk and GETNEXT continues it; any return other than success, normally
  // end of list, ends the loop.
  for (TW_UINT16 rc = entry(&app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &identity); rc == TWRC_SUCCESS;
       rc = entry(&app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT, &identity))
    names.emplace_back(identity.ProductName);
  // The list is compared in order, so the order in which the manager walks the two device files is
  // part of the check.
  EXPECT_EQ(names, (std::vector<std::string>{"Virtual Feeder", "Virtual Flatbed"}));
  // Closing brings the application back to state 2, and the fixture then deletes the prefix.
  EXPECT_EQ(entry(&app, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, nullptr), TWRC_SUCCESS);
}

}  // namespace
}  // namespace drivertests
