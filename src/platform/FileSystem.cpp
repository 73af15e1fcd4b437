/*
 * Answers file, folder and library-location questions through stat, dladdr and realpath.
 * SystemLibraryFolder first looks at an override that SetSystemLibraryFolder keeps in one
 * mutex-guarded process-wide state, and falls back to the folder of the shared object holding this
 * code.
 */
#include "platform/FileSystem.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>
#include <mutex>
#include <optional>

namespace platform {
namespace {

bool IsDirectory(const char* path) {
  struct stat info {};
  return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

struct LibraryFolderOverride {
  std::mutex mutex;
  std::optional<std::string> folder;
};

LibraryFolderOverride& Override() {
  // A function-local static, created once on first use even when several threads ask together.
  static LibraryFolderOverride state;
  return state;
}

// "/usr/lib/x.so" gives "/usr/lib", "/x.so" gives "/", and "x.so" gives ".".
std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The folder of the shared object this function was linked into. Needs no process-wide
// state of its own: the loader keeps it.
std::string OwnLibraryFolder() {
  Dl_info info{};
  // The address of this very function names the file it was loaded from.
  if (dladdr(reinterpret_cast<const void*>(&OwnLibraryFolder), &info) == 0 || !info.dli_fname ||
      info.dli_fname[0] == '\0') {
    return ".";
  }
  // Resolves links and relative parts; when that fails, the name the loader gave is used as it
  // stands.
  char* resolved = realpath(info.dli_fname, nullptr);
  if (!resolved) return FolderOf(info.dli_fname);
  std::string path(resolved);
  std::free(resolved);
  return FolderOf(path);
}

}  // namespace

std::string TempFolder() {
  const char* fromEnvironment = std::getenv("TMPDIR");
  std::string folder =
      fromEnvironment && fromEnvironment[0] != '\0' && IsDirectory(fromEnvironment) ? fromEnvironment : "/tmp";
  if (folder.back() != '/') folder += '/';
  return folder;
}

bool FileExists(const std::string& path) {
  struct stat info {};
  return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

FileAttributes GetFileAttributes(const std::string& path) {
  FileAttributes attributes;
  struct stat info {};
  if (path.empty() || stat(path.c_str(), &info) != 0) return attributes;
  attributes.exists = true;
  attributes.directory = S_ISDIR(info.st_mode);
  // Read-only when no write bit is set for owner, group or others, e.g. mode 0444.
  attributes.readOnly = (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  // Only non-empty regular files get a size; folders and others keep 0.
  if (S_ISREG(info.st_mode) && info.st_size > 0) {
    attributes.size = static_cast<std::uint64_t>(info.st_size);
  }
  return attributes;
}

std::string SystemLibraryFolder() {
  {
    auto& state = Override();
    std::lock_guard lock(state.mutex);
    // The folder is copied out under the lock, which is released before the slower dladdr lookup.
    if (state.folder) return *state.folder;
  }
  return OwnLibraryFolder();
}

void SetSystemLibraryFolder(const std::string& folder) {
  auto& state = Override();
  std::lock_guard lock(state.mutex);
  if (folder.empty()) {
    state.folder.reset();
    return;
  }
  std::string trimmed = folder;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  state.folder = trimmed;
}

}  // namespace platform
