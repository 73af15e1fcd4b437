/*
 * Implements the streams over POSIX descriptors and byte blocks. TStream builds Size, the
 * whole-count ReadBuffer/WriteBuffer and chunked CopyFrom on each descendant's Read, Write and
 * Seek. File streams retry transfers cut short by signals and record a failed write's errno. Both
 * memory streams share SeekInBlock, which lets the position pass the end.
 */
#include "framework/Stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Moves the position of a memory stream over `size` bytes. It may pass the end; a target
// before the start is refused with -1 and leaves the position alone.
std::int64_t SeekInBlock(std::size_t& position, std::int64_t size, std::int64_t offset, TSeekOrigin origin) {
  std::int64_t base = 0;
  switch (origin) {
    case TSeekOrigin::soBeginning:
      base = 0;
      break;
    case TSeekOrigin::soCurrent:
      base = static_cast<std::int64_t>(position);
      break;
    case TSeekOrigin::soEnd:
      base = size;
      break;
  }
  // Refuses a sum that would overflow int64 or land before the start: soCurrent at 10 with offset
  // -11 gives -1 and keeps position 10.
  if ((offset > 0 && base > std::numeric_limits<std::int64_t>::max() - offset) || base + offset < 0) return -1;
  position = static_cast<std::size_t>(base + offset);
  return base + offset;
}

}  // namespace

// Found by seeking to the end and back, so the position is unchanged afterwards; a failed seek
// gives -1.
std::int64_t TStream::Size() {
  const std::int64_t here = Position();
  const std::int64_t end = Seek(0, TSeekOrigin::soEnd);
  Seek(here, TSeekOrigin::soBeginning);
  return end;
}

void TStream::ReadBuffer(void* buffer, std::size_t count) {
  // A zero count never calls Read, so even a stream at its end succeeds.
  if (count != 0 && Read(buffer, count) != count) throw EReadError();
}

void TStream::WriteBuffer(const void* buffer, std::size_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EWriteError();
}

std::int64_t TStream::CopyFrom(TStream& source, std::int64_t count) {
  // A negative count would become a huge buffer size below.
  if (count < 0) throw EStreamError("Stream copy of a negative byte count (" + std::to_string(count) + ")");
  // Zero means the whole source, rewound to the start first, so the source's current position is
  // ignored.
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  // At most 1 MiB is buffered; a 3 MiB copy runs as three chunks, and a short chunk raises with
  // earlier chunks already written.
  std::vector<std::uint8_t> chunk(static_cast<std::size_t>(std::min<std::int64_t>(count, 1 << 20)));
  std::int64_t left = count;
  while (left > 0) {
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(chunk.size())));
    source.ReadBuffer(chunk.data(), n);
    WriteBuffer(chunk.data(), n);
    left -= static_cast<std::int64_t>(n);
  }
  return count;
}

TFileStream::TFileStream(const std::string& fileName, TFileMode mode) : fileName_(fileName) {
  if (mode == TFileMode::fmCreate) {
    fd_ = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) throw EFCreateError("Cannot create file \"" + fileName + "\". " + std::strerror(errno));
  } else {
    const int flags = (mode == TFileMode::fmOpenRead ? O_RDONLY : O_RDWR) | O_CLOEXEC;
    fd_ = ::open(fileName.c_str(), flags);
    if (fd_ < 0) throw EFOpenError("Cannot open file \"" + fileName + "\". " + std::strerror(errno));
    struct stat info {};
    // Opening a directory read-only succeeds, so it is refused here with EISDIR and its descriptor
    // closed first.
    if (::fstat(fd_, &info) == 0 && S_ISDIR(info.st_mode)) {
      ::close(fd_);
      fd_ = -1;
      throw EFOpenError("Cannot open file \"" + fileName + "\". " + std::strerror(EISDIR));
    }
  }
}

TFileStream::TFileStream(int ownedDescriptor, std::string fileName)
    : fd_(ownedDescriptor), fileName_(std::move(fileName)) {}

TFileStream::~TFileStream() {
  if (fd_ >= 0) ::close(fd_);
}

int TFileStream::FlushAndClose() {
  if (fd_ < 0) return EBADF;
  // EINVAL and EROFS from fsync count as success; any other failure is kept even if close
  // succeeds.
  int error = ::fsync(fd_) == 0 || errno == EINVAL || errno == EROFS ? 0 : errno;  // EINVAL: no sync for this file kind
  // A close error counts only after a successful fsync and when not EINTR; either way the
  // descriptor is marked closed, so the destructor skips it.
  if (::close(fd_) != 0 && error == 0 && errno != EINTR) error = errno;
  fd_ = -1;
  return error;
}

std::size_t TFileStream::Read(void* buffer, std::size_t count) {
  std::size_t done = 0;
  auto* out = static_cast<std::uint8_t*>(buffer);
  while (done < count) {
    const ssize_t n = ::read(fd_, out + done, count - done);
    // A signal before any byte moved retries the call; a partial transfer keeps looping for the
    // rest.
    if (n < 0 && errno == EINTR) continue;
    // Zero is end of file; the short count goes back to the caller, and ReadBuffer turns it into
    // EReadError.
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

std::size_t TFileStream::Write(const void* buffer, std::size_t count) {
  std::size_t done = 0;
  const auto* in = static_cast<const std::uint8_t*>(buffer);
  while (done < count) {
    const ssize_t n = ::write(fd_, in + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that moves nothing without an error is recorded as ENOSPC.
      lastWriteError_ = n < 0 ? errno : ENOSPC;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  return done;
}

std::int64_t TFileStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  const int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET
                     : origin == TSeekOrigin::soCurrent ? SEEK_CUR
                                                        : SEEK_END;
  const off_t result = ::lseek(fd_, static_cast<off_t>(offset), whence);
  return result < 0 ? -1 : static_cast<std::int64_t>(result);
}

void TFileStream::SetSize(std::int64_t newSize) {
  if (newSize < 0 || ::ftruncate(fd_, static_cast<off_t>(newSize)) != 0)
    throw EStreamError("Cannot set the size of \"" + fileName_ + "\". " + std::strerror(errno));
  // Truncating below the position moves the position to the new end.
  if (Position() > newSize) Seek(newSize, TSeekOrigin::soBeginning);
}

std::size_t TMemoryStream::Read(void* buffer, std::size_t count) {
  if (count == 0 || position_ >= bytes_.size()) return 0;
  const std::size_t n = std::min(count, bytes_.size() - position_);
  std::memcpy(buffer, bytes_.data() + position_, n);
  position_ += n;
  return n;
}

std::size_t TMemoryStream::Write(const void* buffer, std::size_t count) {
  if (count == 0) return 0;
  // Writing after a seek past the end grows the vector, and the gap is filled with zero bytes.
  if (position_ + count > bytes_.size()) bytes_.resize(position_ + count);
  std::memcpy(bytes_.data() + position_, buffer, count);
  position_ += count;
  return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  return SeekInBlock(position_, Size(), offset, origin);
}

void TMemoryStream::SetSize(std::int64_t newSize) {
  if (newSize < 0) throw EStreamError("Invalid stream size");
  bytes_.resize(static_cast<std::size_t>(newSize));
  position_ = std::min(position_, bytes_.size());
}

void TMemoryStream::Clear() {
  bytes_.clear();
  position_ = 0;
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
  TFileStream file(fileName, TFileMode::fmOpenRead);
  const std::int64_t size = file.Size();
  if (size < 0) throw EReadError();
  bytes_.resize(static_cast<std::size_t>(size));
  file.ReadBuffer(bytes_.data(), bytes_.size());
  position_ = 0;
}

void TMemoryStream::SaveToFile(const std::string& fileName) {
  TFileStream file(fileName, TFileMode::fmCreate);
  file.WriteBuffer(bytes_.data(), bytes_.size());
}

std::size_t TReadOnlyMemoryStream::Read(void* buffer, std::size_t count) {
  // A position past the end, which Seek allows, reads nothing.
  if (count == 0 || position_ >= size_) return 0;
  const std::size_t n = std::min(count, size_ - position_);
  std::memcpy(buffer, data_ + position_, n);
  position_ += n;
  return n;
}

std::int64_t TReadOnlyMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  return SeekInBlock(position_, Size(), offset, origin);
}
