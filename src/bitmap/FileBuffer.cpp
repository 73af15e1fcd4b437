#include "bitmap/FileBuffer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "bitmap/Bitmap.h"
#include "bitmap/SystemServices.h"
#include "platform/FileSystem.h"
#include "settings/GlobalSettings.h"

namespace {

int CreateExclusive(const std::string& fileName) {
  // O_EXCL refuses an existing name or a planted link; the name is drawn anew by the caller.
  const int fd = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) throw EFCreateError("Unable to create " + fileName);
  // Removing the name now is what makes the file vanish when the descriptor closes, even
  // when the process dies; it also keeps other processes from opening it.
  ::unlink(fileName.c_str());
  return fd;
}

constexpr std::int64_t kCopyPieceBytes = 1048576;

}  // namespace

TOVTemporaryFileStream::TOVTemporaryFileStream(const std::string& fileName)
    : TFileStream(CreateExclusive(fileName), fileName) {}

TOVFileBuffer::~TOVFileBuffer() { DeAllocate(); }

bool TOVFileBuffer::AllocateFile(std::int64_t inSize, const std::string& descriptor, bool useDisk) {
  DeAllocate();
  if (inSize < 0) return false;
  try {
    for (int attempt = 0; attempt < 16 && !fSimFile; ++attempt) {
      fFileName = OVGetTempFileName(descriptor);
      if (!useDisk) {
        fSimFile = std::make_unique<TMemoryStream>();
        break;
      }
      try {
        fSimFile = std::make_unique<TOVTemporaryFileStream>(fFileName);
      } catch (const EFCreateError&) {
        // Somebody took the name between drawing and creating it: draw again, but give up
        // when the folder itself refuses (the error repeats).
        if (!OVFileExists(fFileName)) throw;
      }
    }
    if (!fSimFile) return false;
    fSize = 0;
    fSimFile->SetSize(inSize);
    if (useDisk && inSize > 0) {
      // A file of the size is sparse on Linux; reserve its blocks now, so that a full disk
      // sends the image to memory at allocation instead of failing row writes mid-scan.
      const int error = ::posix_fallocate(static_cast<TFileStream*>(fSimFile.get())->Handle(), 0, inSize);
      if (error == ENOSPC || error == EFBIG) return false;
    }
    fSize = inSize;
    return true;
  } catch (...) {
    return false;  // the stream, if made, stays until DeAllocate
  }
}

bool TOVFileBuffer::ReAllocateFile(std::int64_t newSize) {
  if (!fSimFile || newSize < 0) return false;
  try {
    fSimFile->SetSize(newSize);
    fSize = newSize;
    return true;
  } catch (...) {
    return false;
  }
}

std::uint8_t* TOVFileBuffer::Map(std::int64_t inPos, std::int64_t inSize, TOVDataAccess dataAccess) {
  if (inPos < 0 || inSize <= 0) return nullptr;
  auto* buffer = static_cast<std::uint8_t*>(OVAutoAlloc(false, static_cast<std::size_t>(inSize)));
  if (!buffer) return nullptr;
  if (fSimFile && dataAccess.Contains(ovdRead)) {
    fSimFile->SetPosition(inPos);
    const std::size_t got = fSimFile->Read(buffer, static_cast<std::size_t>(inSize));
    // Past the end of a store reads as zero rather than as leftover heap bytes.
    if (got < static_cast<std::size_t>(inSize)) std::memset(buffer + got, 0, static_cast<std::size_t>(inSize) - got);
  }
  fMapped.push_back(TMapping{inPos, inSize, buffer, dataAccess});
  return buffer;
}

void TOVFileBuffer::UnMap(void* ptr) {
  if (!ptr) return;
  auto it = std::find_if(fMapped.begin(), fMapped.end(), [ptr](const TMapping& m) { return m.buffer == ptr; });
  if (it == fMapped.end()) return;
  if (fSimFile && it->access.Contains(ovdWrite)) {
    fSimFile->SetPosition(it->position);
    fSimFile->WriteBuffer(it->buffer, static_cast<std::size_t>(it->size));
  }
  OVAutoFree(it->buffer);
  fMapped.erase(it);
}

void TOVFileBuffer::UnMapAll() {
  while (!fMapped.empty()) UnMap(fMapped.back().buffer);
}

void TOVFileBuffer::DeAllocate() {
  if (!fSimFile) {
    // Mappings made without a store hold only memory.
    for (auto& m : fMapped) OVAutoFree(m.buffer);
    fMapped.clear();
    return;
  }
  try {
    UnMapAll();
  } catch (...) {
    // The store is being thrown away; a failed write-back loses nothing anyone can read.
    for (auto& m : fMapped) OVAutoFree(m.buffer);
    fMapped.clear();
  }
  fSimFile.reset();
  fSize = 0;
}

void TOVFileBuffer::CopyTo(TOVFileBuffer& dest, std::int64_t inPos, std::int64_t inSize) {
  if (!IsAllocated() || !dest.IsAllocated() || inSize <= 0) return;
  UnMapAll();
  dest.UnMapAll();
  std::vector<std::uint8_t> piece(static_cast<std::size_t>(std::min(inSize, kCopyPieceBytes)));
  for (std::int64_t done = 0; done < inSize;) {
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(inSize - done, kCopyPieceBytes));
    fSimFile->SetPosition(inPos + done);
    fSimFile->ReadBuffer(piece.data(), n);
    dest.fSimFile->SetPosition(inPos + done);
    dest.fSimFile->WriteBuffer(piece.data(), n);
    done += static_cast<std::int64_t>(n);
  }
}

void TOVFileBuffer::CopyTo(TStream& dest, std::int64_t inPos, std::int64_t inSize) {
  if (!IsAllocated() || inSize <= 0) return;
  UnMapAll();
  std::vector<std::uint8_t> piece(static_cast<std::size_t>(std::min(inSize, kCopyPieceBytes)));
  for (std::int64_t done = 0; done < inSize;) {
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(inSize - done, kCopyPieceBytes));
    fSimFile->SetPosition(inPos + done);
    fSimFile->ReadBuffer(piece.data(), n);
    dest.WriteBuffer(piece.data(), n);
    done += static_cast<std::int64_t>(n);
  }
}

void TOVFileBuffer::CopyFrom(std::int64_t destPos, const void* source, std::int64_t size) {
  if (!fSimFile || size <= 0) return;
  fSimFile->SetPosition(destPos);
  fSimFile->WriteBuffer(source, static_cast<std::size_t>(size));
}

std::string OVGetTempFileName(const std::string& prefix, const std::string& folder, const std::string& extension) {
  std::string dir = folder;
  if (dir.empty()) dir = OVGlobalSettings().DefTempPath();
  if (dir.empty()) dir = OVSystemTempFolder();
  // A folder given without its separator would put the file beside the folder, under a
  // name that starts with the folder's; the file belongs inside it.
  if (!dir.empty() && dir.back() != '/') dir += '/';
  const std::string pre = prefix.empty() ? "~ovtemp" : prefix;
  const std::string ext = extension.empty() ? ".tmp" : extension;
  static thread_local std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<std::uint32_t> draw(0, 2147483646u);
  std::string name;
  do {
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08X", draw(random));
    name = dir + pre + "-" + digits + ext;
  } while (OVFileExists(name));
  return name;
}

bool OVFileExists(const std::string& name) {
  if (OVGlobalSettings().UseDefaultFileExists()) return platform::FileExists(name);
  struct stat st {};
  // lstat: a dangling link still occupies the name.
  return ::lstat(name.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::int64_t OVGetPhysicalMemory(bool available) { return OVSystemPhysicalMemory(available); }

std::int64_t OVMinFileSizeFor(std::int64_t defMinFileSize, std::int64_t physicalMemory) {
  if (defMinFileSize >= 0) return defMinFileSize;
  if (physicalMemory <= 0) return 33554432;
  return static_cast<std::int64_t>(static_cast<double>(physicalMemory) / 1.1);
}

std::int64_t OVDefaultMinFileSize() {
  const std::int64_t setting = OVGlobalSettings().DefMinFileSize();
  return OVMinFileSizeFor(setting, setting >= 0 ? 0 : OVGetPhysicalMemory(false));
}
