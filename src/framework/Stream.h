// Byte streams in the framework's shape: a position, a size, Read/Write that move as far as
// they can, and ReadBuffer/WriteBuffer that raise when they cannot move the whole count.
// File streams own their descriptor; memory streams own their bytes unless they wrap a block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class EStreamError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class EReadError : public EStreamError {
 public:
  EReadError() : EStreamError("Stream read error") {}
};
class EWriteError : public EStreamError {
 public:
  EWriteError() : EStreamError("Stream write error") {}
};
// "Cannot create file \"%s\". %s" / "Cannot open file \"%s\". %s" with the system's reason.
class EFCreateError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EFOpenError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

class TStream {
 public:
  virtual ~TStream() = default;

  // Move up to `count` bytes; return how many moved (0 at the end or on failure).
  virtual std::size_t Read(void* buffer, std::size_t count) = 0;
  virtual std::size_t Write(const void* buffer, std::size_t count) = 0;
  // Returns the new position, or -1 when the stream cannot move there.
  virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) = 0;
  virtual std::int64_t Size();
  virtual void SetSize(std::int64_t newSize) = 0;

  std::int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(std::int64_t position) { Seek(position, TSeekOrigin::soBeginning); }

  void ReadBuffer(void* buffer, std::size_t count);         // EReadError when short
  void WriteBuffer(const void* buffer, std::size_t count);  // EWriteError when short
  // Copies `count` bytes from the source's position (all of the source when 0); returns count.
  std::int64_t CopyFrom(TStream& source, std::int64_t count);
};

enum class TFileMode { fmOpenRead, fmOpenReadWrite, fmCreate };

// A stream over a file descriptor it owns.
class TFileStream : public TStream {
 public:
  // fmCreate creates or truncates (EFCreateError); the others open (EFOpenError).
  TFileStream(const std::string& fileName, TFileMode mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  std::size_t Read(void* buffer, std::size_t count) override;
  std::size_t Write(const void* buffer, std::size_t count) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  void SetSize(std::int64_t newSize) override;

  const std::string& FileName() const { return fileName_; }
  int Handle() const { return fd_; }
  // The system's error number of the last write that failed, 0 when none failed.
  int LastWriteError() const { return lastWriteError_; }
  // Writes the file's data through to the disk and closes it now; 0, or the system's error
  // number when either step failed (a full disk may show only here). Afterwards the stream
  // holds no file.
  int FlushAndClose();

 protected:
  // For descendants that open the descriptor themselves (temporary files).
  TFileStream(int ownedDescriptor, std::string fileName);

 private:
  int fd_ = -1;
  int lastWriteError_ = 0;
  std::string fileName_;
};

// A growable stream over bytes it owns.
class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  std::size_t Read(void* buffer, std::size_t count) override;
  std::size_t Write(const void* buffer, std::size_t count) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  std::int64_t Size() override { return static_cast<std::int64_t>(bytes_.size()); }
  void SetSize(std::int64_t newSize) override;

  std::uint8_t* Memory() { return bytes_.data(); }
  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
  void Clear();
  void LoadFromFile(const std::string& fileName);
  void SaveToFile(const std::string& fileName);

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t position_ = 0;
};

// A read-only stream over a block somebody else owns (a locked memory handle, a mapped file).
class TReadOnlyMemoryStream : public TStream {
 public:
  TReadOnlyMemoryStream(const void* data, std::size_t size)
      : data_(static_cast<const std::uint8_t*>(data)), size_(size) {}
  std::size_t Read(void* buffer, std::size_t count) override;
  std::size_t Write(const void*, std::size_t) override { return 0; }
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  std::int64_t Size() override { return static_cast<std::int64_t>(size_); }
  void SetSize(std::int64_t) override { throw EStreamError("Stream is read-only"); }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};
