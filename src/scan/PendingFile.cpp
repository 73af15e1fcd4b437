/*
 * Creates each output under a hidden name ".NAME.partial-PID-N" in the target's folder, records
 * that name in a process-wide set, and renames the file at Commit. The constructor first clears
 * out files of this form left by processes that no longer run.
 */
#include "scan/PendingFile.h"

#include "framework/OVException.h"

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
  // The last mark found is used, so a NAME that itself contains the mark still parses:
  // ".a.partial-1-2.partial-345-6" gives PID 345.
  const std::size_t mark = name.rfind(kPartialMark);
  if (name.size() < 2 || name[0] != '.' || mark == std::string::npos || mark < 2) return 0;
  const std::string tail = name.substr(mark + sizeof kPartialMark - 1);
  const std::size_t dash = tail.find('-');
  if (dash == std::string::npos || !AllDigits(tail.substr(0, dash)) || !AllDigits(tail.substr(dash + 1))) return 0;
  const unsigned long pid = std::stoul(tail.substr(0, dash));
  // A PID of 0, or one beyond pid_t's range, gives 0, the same as a name of another form, so such
  // a file is never treated as abandoned.
  return pid > 0 && pid <= static_cast<unsigned long>(std::numeric_limits<pid_t>::max()) ? static_cast<pid_t>(pid)
                                                                                         : 0;
}

// Signal 0 only probes. Any error other than ESRCH, such as EPERM for another user's process,
// counts as running, so that process's files are kept.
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

}  // namespace

void TPendingFile::RemoveAbandoned(const std::string& folder) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    const pid_t owner = PartialFileOwner(name);
    if (owner == 0 || ProcessRuns(owner)) continue;
    struct stat info {};
    // lstat does not follow links, so a symbolic link with such a name is skipped; only regular
    // files owned by the effective user are removed.
    if (lstat(entry.path().c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid()) continue;
    std::remove(entry.path().c_str());
  }
}

TPendingFile::TPendingFile(const std::string& finalName) : fFinalName(finalName) {
  const std::filesystem::path target(finalName);
  // A bare "out.tif" has no parent path, so its temporary file goes in ".".
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  RemoveAbandoned(folder.string());
  const std::string stem = (folder / ("." + target.filename().string() + ".partial-")).string();
  // O_EXCL with the mode a new file gets (umask applied), under names no one else holds.
  std::random_device random;
  int error = EEXIST;
  // Up to 100 random suffixes are tried while the name is taken; any other error ends the loop and
  // is reported.
  for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
    const std::string name = stem + std::to_string(getpid()) + "-" + std::to_string(random() % 1000000);
    const int descriptor = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor >= 0) {
      close(descriptor);
      fTempName = name;
      const std::lock_guard lock(Pending().mutex);
      Pending().names.insert(fTempName);
      return;
    }
    error = errno;
  }
  throw EOVException("cannot write " + finalName + ": " + std::strerror(error));
}

TPendingFile::~TPendingFile() {
  if (fCommitted) return;
  Forget(fTempName);
  std::remove(fTempName.c_str());
}

void TPendingFile::Commit() {
  if (std::rename(fTempName.c_str(), fFinalName.c_str()) != 0)
    throw EOVException("cannot write " + fFinalName + ": " + std::strerror(errno));
  // fCommitted is set only once the rename has succeeded, so after a failed Commit the destructor
  // still removes the temporary file.
  fCommitted = true;
  Forget(fTempName);
}

void TPendingFile::RemoveAllUncommitted() {
  // The mutex keeps other threads from changing the set while its files are being removed.
  const std::lock_guard lock(Pending().mutex);
  for (const auto& name : Pending().names) std::remove(name.c_str());
  Pending().names.clear();
}
