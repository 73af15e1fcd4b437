/*
 * Tests the platform file helpers against real files under /tmp: how TempFolder picks up TMPDIR,
 * how FileExists and GetFileAttributes treat files, links, folders and devices, and how
 * SystemLibraryFolder can be redirected and restored. ScratchFolder makes a private folder per
 * test and removes it with its contents; RealPath resolves the build's library folder for
 * comparison.
 */
#include "platform/FileSystem.h"

#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include "support/BuildTree.h"

using namespace platform;
using test_support::ScopedEnv;

namespace {

// A fresh folder under /tmp, removed with what the test put in it.
class ScratchFolder {
 public:
  // mkdtemp fills in the Xs in place; on failure the path stays empty, which each test asserts
  // against and the destructor skips.
  ScratchFolder() {
    char name[] = "/tmp/platform-test-XXXXXX";
    path_ = mkdtemp(name) ? name : "";
  }
  ~ScratchFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::string& path() const { return path_; }
  // The stream is a temporary, so the file is closed and flushed before its path is returned.
  std::string File(const std::string& name, const std::string& content) const {
    const std::string file = path_ + "/" + name;
    std::ofstream(file) << content;
    return file;
  }

 private:
  std::string path_;
};

std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  // Falls back to the path as given when it cannot be resolved.
  return realpath(path.c_str(), resolved) ? resolved : path;
}

}  // namespace

TEST(FileSystem, TempFolderComesFromTmpdirWhenItIsAFolderAndEndsWithASlash) {
  ScratchFolder scratch;
  ASSERT_FALSE(scratch.path().empty());
  struct Case {
    std::optional<std::string> tmpdir;
    std::string expected;
  };
  // Only an existing folder is taken, with a slash added when missing; unset, empty, missing and
  // plain-file values all give /tmp/.
  const Case cases[] = {
      {std::nullopt, "/tmp/"},
      {"", "/tmp/"},
      {scratch.path(), scratch.path() + "/"},
      {scratch.path() + "/", scratch.path() + "/"},
      {scratch.path() + "/missing", "/tmp/"},
      {scratch.File("plain", "x"), "/tmp/"},  // a file is no folder
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tmpdir.value_or("(unset)"));
    // A null value stands for the unset case.
    ScopedEnv env("TMPDIR", c.tmpdir ? c.tmpdir->c_str() : nullptr);
    EXPECT_EQ(TempFolder(), c.expected);
  }
}

TEST(FileSystem, ExistenceAndAttributesTellFilesFoldersAndReadOnlyApart) {
  ScratchFolder scratch;
  ASSERT_FALSE(scratch.path().empty());
  const std::string file = scratch.File("data.bin", "12345");
  const std::string readOnly = scratch.File("locked.txt", "ab");
  // 0444 leaves the file readable by all and writable by none, which should show as readOnly.
  ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
  const std::string folder = scratch.path() + "/sub";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  const std::string link = scratch.path() + "/link";
  ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);

  struct Case {
    std::string path;
    bool fileExists;
    FileAttributes attributes;
  };
  // FileExists holds only for regular files and links to them, so the folder and /dev/null give
  // false even though their attributes say they exist.
  const Case cases[] = {
      {file, true, {true, false, false, 5}},
      {readOnly, true, {true, false, true, 2}},
      {link, true, {true, false, false, 5}},  // followed to its file
      {folder, false, {true, true, false, 0}},
      {scratch.path() + "/missing", false, {}},
      {"", false, {}},
      {"/dev/null", false, {true, false, false, 0}},  // exists, but no regular file
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(FileExists(c.path), c.fileExists);
    const FileAttributes a = GetFileAttributes(c.path);
    EXPECT_EQ(a.exists, c.attributes.exists);
    EXPECT_EQ(a.directory, c.attributes.directory);
    EXPECT_EQ(a.readOnly, c.attributes.readOnly);
    EXPECT_EQ(a.size, c.attributes.size);
  }
}

TEST(FileSystem, SystemLibraryFolderIsThisLibrarysFolderUnlessRedirected) {
  // The resolved folder is compared, so links in the build's library path do not make the two
  // differ.
  const std::string builtInto = RealPath(test_support::LibDir());
  EXPECT_EQ(SystemLibraryFolder(), builtInto);

  // A trailing slash is dropped; setting an empty folder restores the built-in one, leaving the
  // process as it was for later tests.
  SetSystemLibraryFolder("/opt/scanners/lib/");
  EXPECT_EQ(SystemLibraryFolder(), "/opt/scanners/lib");
  SetSystemLibraryFolder("/srv/twain");
  EXPECT_EQ(SystemLibraryFolder(), "/srv/twain");
  SetSystemLibraryFolder("");
  EXPECT_EQ(SystemLibraryFolder(), builtInto);
}
