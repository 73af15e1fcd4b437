#include "io/ReplacingFile.h"

#include "framework/Stream.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <set>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kPartialMark[] = ".partial-";

bool AllDigits(const std::string& text) {
  return !text.empty() && text.size() <= 10 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The process id in ".NAME.partial-PID-N", or 0 when `name` has another form.
pid_t PartialFileOwner(const std::string& name) {
  const std::size_t mark = name.rfind(kPartialMark);
  if (name.size() < 2 || name[0] != '.' || mark == std::string::npos || mark < 2) return 0;
  const std::string tail = name.substr(mark + sizeof kPartialMark - 1);
  const std::size_t dash = tail.find('-');
  if (dash == std::string::npos || !AllDigits(tail.substr(0, dash)) || !AllDigits(tail.substr(dash + 1))) return 0;
  const unsigned long pid = std::stoul(tail.substr(0, dash));
  return pid > 0 && pid <= static_cast<unsigned long>(std::numeric_limits<pid_t>::max()) ? static_cast<pid_t>(pid)
                                                                                         : 0;
}

bool ProcessRuns(pid_t pid) { return kill(pid, 0) == 0 || errno != ESRCH; }

// The temporary names not committed yet, for a process that ends without unwinding.
struct PendingNames {
  std::mutex mutex;
  std::set<std::string> names;
};

PendingNames& Pending() {
  static PendingNames pending;
  return pending;
}

void Forget(const std::string& name) {
  const std::lock_guard lock(Pending().mutex);
  Pending().names.erase(name);
}

std::string ExpandedName(const std::string& fileName) {
  std::error_code ec;
  const std::filesystem::path expanded = std::filesystem::absolute(fileName, ec);
  return ec ? fileName : expanded.lexically_normal().string();
}

// Data the system is asked to start writing to the disk in the background, so that the flush
// at Commit waits only for the last of it rather than for the whole file.
constexpr std::size_t kWriteBehindBytes = std::size_t{4} << 20;

class TOwnedDescriptorStream : public TFileStream {
 public:
  TOwnedDescriptorStream(int descriptor, std::string fileName) : TFileStream(descriptor, std::move(fileName)) {}

  std::size_t Write(const void* buffer, std::size_t count) override {
    const std::size_t written = TFileStream::Write(buffer, count);
    fNotStarted += written;
    if (fNotStarted >= kWriteBehindBytes) {
      fNotStarted = 0;
      // Only a hint: a file system without it still has the flush at Commit.
      ::sync_file_range(Handle(), 0, 0, SYNC_FILE_RANGE_WRITE);
    }
    return written;
  }

 private:
  std::size_t fNotStarted = 0;
};

}  // namespace

void TReplacingFile::RemoveAbandoned(const std::string& folder) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    const pid_t owner = PartialFileOwner(name);
    if (owner == 0 || ProcessRuns(owner)) continue;
    struct stat info {};
    if (lstat(entry.path().c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid()) continue;
    std::remove(entry.path().c_str());
  }
}

TReplacingFile::TReplacingFile(const std::string& finalName) : fFinalName(ExpandedName(finalName)) {
  std::error_code ec;
  // A link keeps pointing where it did: the file it names is the one replaced.
  if (std::filesystem::is_symlink(fFinalName, ec)) {
    const std::filesystem::path resolved = std::filesystem::canonical(fFinalName, ec);
    if (!ec) fFinalName = resolved.string();
  }
  const std::filesystem::path target(fFinalName);
  const std::filesystem::path folder = target.parent_path();
  RemoveAbandoned(folder.string());
  const std::string stem = (folder / ("." + target.filename().string() + kPartialMark)).string();
  // O_EXCL with the mode a new file gets (umask applied), under names no one else holds.
  std::random_device random;
  int error = EEXIST;
  for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
    const std::string name = stem + std::to_string(getpid()) + "-" + std::to_string(random() % 1000000);
    const int descriptor = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor >= 0) {
      // The replacement keeps the permissions of the file it replaces.
      struct stat existing {};
      if (::stat(fFinalName.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) [[maybe_unused]]
        const int ignored = ::fchmod(descriptor, existing.st_mode & 07777);
      fTempName = name;
      fStream = std::make_unique<TOwnedDescriptorStream>(descriptor, fTempName);
      const std::lock_guard lock(Pending().mutex);
      Pending().names.insert(fTempName);
      return;
    }
    error = errno;
  }
  throw EFCreateError("Cannot create file \"" + fFinalName + "\". " + std::strerror(error));
}

TReplacingFile::~TReplacingFile() {
  fStream.reset();
  if (fCommitted) return;
  Forget(fTempName);
  std::remove(fTempName.c_str());
}

std::string TReplacingFile::WriteFailure() const {
  const int error = fStream ? fStream->LastWriteError() : 0;
  return error == 0 ? std::string() : "Cannot write file \"" + fFinalName + "\". " + std::strerror(error);
}

std::string TReplacingFile::TryCommit() {
  if (fCommitted) return {};
  if (!fStream) return "Cannot write file \"" + fFinalName + "\". It is closed";
  if (std::string failure = WriteFailure(); !failure.empty()) return failure;
  if (const int error = fStream->FlushAndClose(); error != 0)
    return "Cannot write file \"" + fFinalName + "\". " + std::strerror(error);
  fStream.reset();
  if (std::rename(fTempName.c_str(), fFinalName.c_str()) != 0)
    return "Cannot replace file \"" + fFinalName + "\". " + std::strerror(errno);
  fCommitted = true;
  Forget(fTempName);
  return {};
}

void TReplacingFile::Commit() {
  if (std::string failure = TryCommit(); !failure.empty()) throw EStreamError(failure);
}

void TReplacingFile::RemoveAllUncommitted() {
  const std::lock_guard lock(Pending().mutex);
  for (const auto& name : Pending().names) std::remove(name.c_str());
  Pending().names.clear();
}
