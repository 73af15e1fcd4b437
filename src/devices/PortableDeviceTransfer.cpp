// Copying objects off a device and deleting them.
#include "devices/DeviceObjectPaths.h"
#include "devices/PortableDevices.h"
#include "framework/Stream.h"

#include <sys/stat.h>
#include <stdio.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

// A descriptor that closes itself.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return close(fd) == 0;
  }

 private:
  int fd_;
};

bool WriteAll(int fd, const char* data, std::size_t count) {
  while (count > 0) {
    const ssize_t written = write(fd, data, count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    count -= static_cast<std::size_t>(written);
  }
  return true;
}

bool CopyDescriptor(int from, int to) {
  std::vector<char> buffer(1 << 16);
  while (true) {
    const ssize_t got = read(from, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    if (!WriteAll(to, buffer.data(), static_cast<std::size_t>(got))) return false;
  }
}

// The permissions a newly created file gets from this process (0666 less the umask), read
// without changing the umask, which would race with other threads creating files.
mode_t NewFileMode() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "Umask:") {
      unsigned mask = 0;
      if (status >> std::oct >> mask) return static_cast<mode_t>(0666 & ~mask);
      break;
    }
  }
  return 0644;
}

std::string FolderOf(const std::string& path) {
  const std::size_t cut = path.rfind('/');
  if (cut == std::string::npos) return ".";
  return cut == 0 ? "/" : path.substr(0, cut);
}

// Moves the finished copy to its name, failing with EEXIST when that name is taken: a file
// already there is never replaced.
bool PlaceWithoutReplacing(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: a hard link fails on an existing name as well.
  if (link(from.c_str(), to.c_str()) != 0) return false;
  unlink(from.c_str());
  return true;
}

// The new name in the folder reaches the disk too, before anybody deletes an original.
void SyncFolder(const std::string& folder) {
  FileDescriptor dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) fsync(dir.get());
}

}  // namespace

bool TOVPortableDevices::CopyStreamFromDevice(const std::string& DeviceID, const std::string& ObjectID, TStream& Stream,
                                              bool Thumbnail) {
  if (Thumbnail) {
    Log("No thumbnail is kept for " + ObjectID);
    return false;
  }
  const std::string path = ObjectPath(DeviceID, ObjectID);
  if (path.empty()) return false;
  try {
    TFileStream file(path, TFileMode::fmOpenRead);
    Stream.CopyFrom(file, 0);
  } catch (const EStreamError& e) {
    Log("Cannot copy " + path + ": " + e.what());
    return false;
  }
  return true;
}

bool TOVPortableDevices::CopyFileFromDevice(const std::string& DeviceID, const std::string& ObjectID,
                                            const std::string& DestFilename, bool Thumbnail, bool MoveFile) {
  if (Thumbnail) {
    Log("No thumbnail is kept for " + ObjectID);
    return false;
  }
  const std::string path = ObjectPath(DeviceID, ObjectID);
  if (path.empty()) return false;
  FileDescriptor source(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info {};
  if (source.get() < 0 || fstat(source.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    Log("Cannot read " + path + ": " + std::strerror(errno));
    return false;
  }
  const std::string folder = FolderOf(DestFilename);
  std::string temporary = JoinPath(folder, ".ovcopy-XXXXXX");
  FileDescriptor dest(mkostemp(temporary.data(), O_CLOEXEC));
  if (dest.get() < 0) {
    Log("Cannot write to " + folder + ": " + std::strerror(errno));
    return false;
  }
  // Complete means on the disk and as long as the original: only such a copy may stand in
  // for a photo that is deleted from the card next.
  struct stat copied {};
  const bool written = fchmod(dest.get(), NewFileMode()) == 0 && CopyDescriptor(source.get(), dest.get()) &&
                       fsync(dest.get()) == 0 && fstat(dest.get(), &copied) == 0;
  const int writeError = errno;
  const bool closed = dest.Close();
  if (!written || !closed) {
    Log("Cannot copy to " + DestFilename + ": " + std::strerror(written ? errno : writeError));
    unlink(temporary.c_str());
    return false;
  }
  if (copied.st_size != info.st_size) {
    Log("Copy of " + path + " is incomplete: " + std::to_string(copied.st_size) + " of " +
        std::to_string(info.st_size) + " bytes");
    unlink(temporary.c_str());
    return false;
  }
  if (!PlaceWithoutReplacing(temporary, DestFilename)) {
    Log("Cannot copy to " + DestFilename + ": " + std::strerror(errno));
    unlink(temporary.c_str());
    return false;
  }
  SyncFolder(folder);
  if (MoveFile && unlink(path.c_str()) != 0) {
    Log("Copied, but cannot remove " + path + ": " + std::strerror(errno));
    return false;
  }
  return true;
}

bool TOVPortableDevices::DeleteFromDevice(const std::string& DeviceID, const std::string& ObjectID,
                                          bool DeleteSubObjects) {
  if (ObjectID.find('/') == std::string::npos) {
    Log("A device's root or storage is never deleted: " + ObjectID);
    return false;
  }
  const std::string path = ObjectPath(DeviceID, ObjectID);
  if (path.empty()) return false;
  std::error_code error;
  if (DeleteSubObjects && std::filesystem::is_directory(std::filesystem::symlink_status(path, error)))
    std::filesystem::remove_all(path, error);
  else std::filesystem::remove(path, error);
  if (error) {
    Log("Cannot delete " + path + ": " + error.message());
    return false;
  }
  return true;
}
