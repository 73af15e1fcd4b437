#include "devices/FolderWalk.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// A folder descriptor that closes itself.
class FolderDescriptor {
 public:
  explicit FolderDescriptor(int fd) : fd_(fd) {}
  ~FolderDescriptor() { Reset(-1); }
  FolderDescriptor(const FolderDescriptor&) = delete;
  FolderDescriptor& operator=(const FolderDescriptor&) = delete;
  int get() const { return fd_; }
  void Reset(int fd) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool Walkable(const TFolderEntry& e) { return S_ISDIR(e.info.st_mode) || S_ISREG(e.info.st_mode); }

// The files and folders of an open folder, sorted by name; "." and "..", links and special
// files left out.
std::vector<TFolderEntry> ListOpenFolder(int folder) {
  std::vector<TFolderEntry> entries;
  const int listing = dup(folder);  // closedir closes its descriptor
  if (listing < 0) return entries;
  struct CloseDir {
    void operator()(DIR* d) const { closedir(d); }
  };
  std::unique_ptr<DIR, CloseDir> dir(fdopendir(listing));
  if (!dir) {
    close(listing);
    return entries;
  }
  while (const dirent* item = readdir(dir.get())) {
    TFolderEntry entry{item->d_name, {}};
    if (entry.name == "." || entry.name == "..") continue;
    if (fstatat(folder, entry.name.c_str(), &entry.info, AT_SYMLINK_NOFOLLOW) != 0 || !Walkable(entry)) continue;
    entries.push_back(std::move(entry));
  }
  std::sort(entries.begin(), entries.end(), [](const TFolderEntry& a, const TFolderEntry& b) { return a.name < b.name; });
  return entries;
}

struct Level {
  std::vector<TFolderEntry> entries;
  std::size_t next = 0;
  std::string id;
  struct stat self;
};

}  // namespace

bool WalkFolder(const std::string& folder, const std::string& folderID, int maxDepth,
                const std::function<void(const std::string& id, const TFolderEntry& entry)>& visit) {
  FolderDescriptor current(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat self {};
  if (current.get() < 0 || fstat(current.get(), &self) != 0) return false;
  // The folders from `folder` down to the one open now; an explicit stack, so a deep tree
  // cannot exhaust the call stack.
  std::vector<Level> levels;
  levels.push_back({ListOpenFolder(current.get()), 0, folderID, self});
  while (!levels.empty()) {
    Level& level = levels.back();
    if (level.next == level.entries.size()) {
      levels.pop_back();
      if (levels.empty()) break;
      // Back to the parent through "..", checked to be the folder we came from: a folder moved
      // away meanwhile ends the walk rather than leading somewhere else.
      current.Reset(openat(current.get(), "..", kFolderFlags));
      struct stat parent {};
      if (current.get() < 0 || fstat(current.get(), &parent) != 0 || !SameFile(parent, levels.back().self)) break;
      continue;
    }
    const TFolderEntry& entry = level.entries[level.next++];
    const std::string id = level.id.empty() ? entry.name : level.id + "/" + entry.name;
    visit(id, entry);
    const bool deeper = maxDepth < 0 || levels.size() <= static_cast<std::size_t>(maxDepth);
    if (!S_ISDIR(entry.info.st_mode) || !deeper) continue;
    const int child = openat(current.get(), entry.name.c_str(), kFolderFlags);
    struct stat childInfo {};
    if (child < 0) continue;
    if (fstat(child, &childInfo) != 0 || !SameFile(childInfo, entry.info)) {
      close(child);  // replaced since it was listed
      continue;
    }
    current.Reset(child);
    levels.push_back({ListOpenFolder(current.get()), 0, id, childInfo});
  }
  return true;
}
