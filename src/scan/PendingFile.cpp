#include "scan/PendingFile.h"

#include "framework/OVException.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <set>
#include <unistd.h>

namespace {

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

TPendingFile::TPendingFile(const std::string& finalName) : fFinalName(finalName) {
  const std::filesystem::path target(finalName);
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  const std::string stem = (folder / ("." + target.filename().string() + ".partial-")).string();
  // O_EXCL with the mode a new file gets (umask applied), under names no one else holds.
  std::random_device random;
  int error = EEXIST;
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
  fCommitted = true;
  Forget(fTempName);
}

void TPendingFile::RemoveAllUncommitted() {
  const std::lock_guard lock(Pending().mutex);
  for (const auto& name : Pending().names) std::remove(name.c_str());
  Pending().names.clear();
}
