// The disk store of an ovFile image. Not a memory mapping: Map copies a range of the file
// into a private buffer, UnMap writes it back (when mapped for writing) and frees it, so an
// image of any size needs only the rows in use in memory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/PixelFormat.h"
#include "framework/Stream.h"

// A temporary file that nobody else can open and that the system removes when the
// descriptor closes, also when the process dies: it is created exclusively (never through
// an existing name or link) and unlinked at once, so its name is gone from the folder while
// the store lives. Raises EFCreateError "Unable to create <name>" when it cannot be created.
class TOVTemporaryFileStream : public TFileStream {
 public:
  explicit TOVTemporaryFileStream(const std::string& fileName);
};

class TOVFileBuffer {
 public:
  struct TMapping {
    std::int64_t position = 0;
    std::int64_t size = 0;
    std::uint8_t* buffer = nullptr;
    TOVDataAccess access;
  };

  TOVFileBuffer() = default;
  ~TOVFileBuffer();
  TOVFileBuffer(const TOVFileBuffer&) = delete;
  TOVFileBuffer& operator=(const TOVFileBuffer&) = delete;

  // Releases an earlier allocation, names a temporary file after `descriptor` and creates the
  // backing stream (a temporary file with useDisk, memory otherwise) of inSize bytes. Every
  // failure on the way gives False; nothing escapes.
  bool AllocateFile(std::int64_t inSize, const std::string& descriptor, bool useDisk);
  bool ReAllocateFile(std::int64_t newSize);
  // nullptr when no buffer can be had or the range lies outside the store.
  std::uint8_t* Map(std::int64_t inPos, std::int64_t inSize, TOVDataAccess dataAccess);
  void UnMap(void* ptr);
  void UnMapAll();
  bool IsAllocated() const { return fSimFile != nullptr; }
  // Unmaps everything and closes the stream, which removes the file. The name is not deleted
  // again: it was unlinked at creation, and by now it may be somebody else's file.
  void DeAllocate();
  void CopyTo(TOVFileBuffer& dest, std::int64_t inPos, std::int64_t inSize);
  void CopyTo(TStream& dest, std::int64_t inPos, std::int64_t inSize);
  void CopyFrom(std::int64_t destPos, const void* source, std::int64_t size);

  const std::string& FileName() const { return fFileName; }
  std::size_t MappingCount() const { return fMapped.size(); }
  std::int64_t Size() const { return fSize; }
  TStream* Stream() { return fSimFile.get(); }

 private:
  std::unique_ptr<TStream> fSimFile;
  std::string fFileName;
  std::vector<TMapping> fMapped;
  std::int64_t fSize = 0;
};

// folder + prefix + "-" + 8 upper-case hex digits + extension, naming a file that did not
// exist when drawn. Empty arguments take the defaults: the DefTempPath setting or the system
// temporary folder, "~ovtemp", ".tmp".
std::string OVGetTempFileName(const std::string& prefix = {}, const std::string& folder = {},
                              const std::string& extension = {});
// True when the name's attributes can be read and it is not a directory.
bool OVFileExists(const std::string& name);
// Total (available False) or currently available physical memory in bytes.
std::int64_t OVGetPhysicalMemory(bool available);
// The MinFileSize a new container takes: the setting when 0 or more, otherwise physical
// memory / 1.1, and 32 MiB when the physical memory reads as 0.
std::int64_t OVMinFileSizeFor(std::int64_t defMinFileSize, std::int64_t physicalMemory);
std::int64_t OVDefaultMinFileSize();
