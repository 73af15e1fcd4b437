// The temporary files of file transfers after a process was killed in the middle of one: the
// next start of the library removes those whose process no longer runs, and nothing else.
#include "library/Library.h"
#include "settings/GlobalSettings.h"
#include "support/TempFolder.h"
#include "twain/engine/TwainTransfer.h"
#include "twain/engine/TwainTransferFiles.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// The id of a process that has ended.
pid_t EndedProcess() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  int status = 0;
  waitpid(child, &status, 0);
  return child;
}

TEST(TransferFilesTest, TheLibraryStartRemovesTransferFilesOfProcessesThatNoLongerRun) {
  const test_support::TempFolder folder("twain-transfer-files");
  const std::string dead = std::to_string(EndedProcess());
  const std::string alive = std::to_string(getpid());
  const struct {
    std::string name;
    bool removed;
  } cases[] = {
      {"~ovtemp-" + dead + "-0A1B2C3D.bmp", true},
      {"~ovtemp-" + dead + "-0A1B2C3D.bmp.x7Yz9Q", true},  // the part a source was writing
      {"~ovtemp-" + alive + "-0A1B2C3D.bmp", false},       // a transfer still running
      {"~ovtemp-" + alive + "-0A1B2C3D.bmp.x7Yz9Q", false},
      {"~ovtemp-0A1B2C3D.bmp", false},  // no process named: nobody can tell it is stale
      {"~ovtemp-" + dead + "-0A1B2C3D.tmp", false},
      {"~ovtemp-" + dead + "-0A1B2C3D.bmp.notes", false},
      {"photo-" + dead + ".bmp", false},
  };
  for (const auto& c : cases) std::ofstream(folder.Path() / c.name) << "";
  // A folder named like a stale file stays.
  std::filesystem::create_directory(folder.Path() / ("~ovtemp-" + dead + "-11111111.bmp"));

  OVGlobalSettings().SetDefTempPath(folder.Path().string() + "/");
  { const TOVLibrary library; }

  for (const auto& c : cases) EXPECT_EQ(!std::filesystem::exists(folder.Path() / c.name), c.removed) << c.name;
  EXPECT_TRUE(std::filesystem::is_directory(folder.Path() / ("~ovtemp-" + dead + "-11111111.bmp")));
}

// A transfer file's name tells whose it is.
TEST(TransferFilesTest, ATransferFileNameCarriesTheProcessId) {
  TW_STR255 name{};
  GetTransferFileName(name);
  const std::string file = std::filesystem::path(name).filename().string();
  EXPECT_EQ(file.rfind("~ovtemp-" + std::to_string(getpid()) + "-", 0), 0u) << file;
  EXPECT_EQ(file.size(), std::strlen("~ovtemp-") + std::to_string(getpid()).size() + 1 + 8 + 4) << file;
}

}  // namespace
