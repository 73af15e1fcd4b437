// The one write-beside-then-rename file: the final name appears only on commit, nothing is left
// when it is not committed, abandoned temporary files of dead processes are swept, a folder that
// cannot take the file is an error naming it, and a process ending at once removes its own.
#include "framework/Stream.h"
#include "io/ReplacingFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sys/wait.h>
#include <unistd.h>

namespace {

class ReplacingFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/replacing-file-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    fFolder = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(fFolder); }
  std::size_t Entries() const {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(fFolder), {}));
  }
  std::filesystem::path fFolder;
};

TEST_F(ReplacingFileTest, FinalNameAppearsOnlyOnCommit) {
  const auto target = fFolder / "page.pnm";
  std::ofstream(target) << "old page";  // an earlier file is replaced only by a complete one
  {
    TReplacingFile file(target.string());
    EXPECT_EQ(std::filesystem::path(file.TempName()).parent_path(), fFolder);
    std::ofstream(file.TempName()) << "new page";
    EXPECT_EQ(Entries(), 2u);
    file.Commit();
  }
  std::ifstream in(target);
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "new page");
  EXPECT_EQ(Entries(), 1u);
}

TEST_F(ReplacingFileTest, UncommittedFileLeavesNothing) {
  const auto target = fFolder / "page.pnm";
  {
    TReplacingFile file(target.string());
    std::ofstream(file.TempName()) << "half a page";
  }
  EXPECT_EQ(Entries(), 0u);
}

TEST_F(ReplacingFileTest, PartialFilesOfProcessesThatNoLongerRunAreRemoved) {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);  // reaped: its id names no process now
  const std::string dead = std::to_string(child);
  const std::string alive = std::to_string(getpid());
  const std::string kept[] = {".page.png.partial-" + alive + "-42",   // a process that runs
                              "page.png.partial-" + dead + "-42",     // not hidden
                              ".page.png.partial-" + dead + "-4x2",   // not a number
                              ".page.png.partial-" + dead,            // no counter
                              ".page.png.partial-" + dead + "-42~",   // something after it
                              ".partial-" + dead + "-42"};            // no name
  for (const auto& name : kept) std::ofstream(fFolder / name) << "x";
  std::filesystem::create_directory(fFolder / (".dir.partial-" + dead + "-1"));
  std::ofstream(fFolder / (".page.png.partial-" + dead + "-42")) << "killed mid-page";
  std::ofstream(fFolder / (".scan 0001.tif.partial-" + dead + "-7")) << "killed mid-batch";
  {
    TReplacingFile file((fFolder / "next.png").string());
  }
  for (const auto& name : kept) EXPECT_TRUE(std::filesystem::exists(fFolder / name)) << name;
  EXPECT_TRUE(std::filesystem::exists(fFolder / (".dir.partial-" + dead + "-1")));
  EXPECT_FALSE(std::filesystem::exists(fFolder / (".page.png.partial-" + dead + "-42")));
  EXPECT_FALSE(std::filesystem::exists(fFolder / (".scan 0001.tif.partial-" + dead + "-7")));
  EXPECT_EQ(Entries(), std::size(kept) + 1);
}

TEST_F(ReplacingFileTest, FolderThatCannotTakeTheFileIsAnErrorNamingIt) {
  std::ofstream(fFolder / "plain") << "not a folder";
  const std::string target = (fFolder / "plain" / "page.png").string();
  try {
    TReplacingFile file(target);
    ADD_FAILURE() << "no exception";
  } catch (const EFCreateError& e) {
    EXPECT_NE(std::string(e.what()).find(target), std::string::npos) << e.what();
  }
  EXPECT_EQ(Entries(), 1u);
}

TEST_F(ReplacingFileTest, UncommittedFilesAreRemovedAllAtOnceForAProcessThatEndsWithoutUnwinding) {
  TReplacingFile first((fFolder / "a.pnm").string());
  TReplacingFile second((fFolder / "b.pnm").string());
  TReplacingFile committed((fFolder / "c.pnm").string());
  committed.Commit();
  EXPECT_EQ(Entries(), 3u);
  TReplacingFile::RemoveAllUncommitted();
  EXPECT_FALSE(std::filesystem::exists(first.TempName()));
  EXPECT_FALSE(std::filesystem::exists(second.TempName()));
  EXPECT_TRUE(std::filesystem::exists(fFolder / "c.pnm"));
}

}  // namespace
