// Pixels in one memory block, laid out bottom-up like a DIB: physical row p starts at
// block + (height - 1 - p) × rowLen. Also the storage of memory a caller lends the container.
#include <cstdint>
#include <new>

#include "bitmap/Bitmap.h"
#include "bitmap/internal/AllocationLimit.h"
#include "bitmap/internal/StorageKinds.h"

namespace {

// Holds one block of pixels stored bottom-up, either owned or borrowed. fRealMemory is the address
// the allocator returned and fMemory is the first pixel byte. Only an owned block is freed, and
// fMadeBy decides which routine frees it.
class TOVBlockStorage final : public TOVPixelStorage {
 public:
  TOVBlockStorage(std::uint8_t* realMemory, std::uint8_t* memory, std::int64_t rowLen, int height,
                  TOVMemoryAllocator madeBy, bool borrowed)
      : fRealMemory(realMemory),
        fMemory(memory),
        fRowLen(rowLen),
        fHeight(height),
        fMadeBy(madeBy),
        fBorrowed(borrowed) {}
  ~TOVBlockStorage() override {
    if (fBorrowed || !fRealMemory) return;
    // A block from plain operator new has no tag byte, so it must go back through operator delete.
    // Every other owned block came from OVAutoAlloc, whose free routine reads the tag.
    if (fMadeBy == ovmaVCL) {
      ::operator delete(fRealMemory);
    } else {
      OVAutoFree(fRealMemory);
    }
  }
  TOVBlockStorage(const TOVBlockStorage&) = delete;
  TOVBlockStorage& operator=(const TOVBlockStorage&) = delete;

  TOVLocation Location() const override { return ovMemory; }
  bool FollowsAlignment() const override { return true; }
  std::uint8_t* Row(int physicalRow, TOVDataAccess) override {
    if (physicalRow < 0 || physicalRow >= fHeight) return nullptr;
    // Rows are stored bottom-up. With height 3 and rowLen 12, physical row 0 starts at offset 24
    // and row 2 at offset 0. Rows outside 0..height-1 give nullptr.
    return fMemory + static_cast<std::int64_t>(fHeight - 1 - physicalRow) * fRowLen;
  }
  bool FirstRowHighest() const override { return true; }
  std::uint8_t* Memory() override { return fMemory; }
  bool Borrowed() const override { return fBorrowed; }

 private:
  std::uint8_t* fRealMemory;  // what is freed
  std::uint8_t* fMemory;      // the first pixel byte, 64-byte aligned in an own block
  std::int64_t fRowLen;
  int fHeight;
  TOVMemoryAllocator fMadeBy;
  bool fBorrowed;
};

}  // namespace

std::unique_ptr<TOVPixelStorage> OVAllocateBlockStorage(std::int64_t rowLen, int height, TOVMemoryAllocator allocator) {
  // The 128 spare bytes pay for moving the start up to a 64-byte boundary, which costs at most 63
  // of them.
  const std::int64_t size = rowLen * height + 128;
  if (rowLen <= 0 || height <= 0 || static_cast<std::uint64_t>(size) > SIZE_MAX / 2) return nullptr;
  void* block = nullptr;
  if (allocator == ovmaVCL) {
    if (OVBlockAllowed(static_cast<std::size_t>(size)))
      block = ::operator new(static_cast<std::size_t>(size), std::nothrow);
  } else {
    block = OVAutoAlloc(allocator == ovmaSystem, static_cast<std::size_t>(size));
  }
  if (!block) return nullptr;
  auto* real = static_cast<std::uint8_t*>(block);
  const auto address = reinterpret_cast<std::uintptr_t>(real);
  // Rounds up to the next multiple of 64. An address 16 past a boundary moves 48 bytes, and an
  // address already on a boundary does not move.
  std::uint8_t* aligned = real + ((64 - address % 64) % 64);
  // ovmaSystem is recorded as ovmaAuto because OVAutoFree finds the allocator from the tag byte
  // either way.
  return std::make_unique<TOVBlockStorage>(real, aligned, rowLen, height, allocator == ovmaVCL ? ovmaVCL : ovmaAuto,
                                           false);
}

// The caller keeps ownership, and the memory is used at the given address without realignment. The
// destructor returns early for a borrowed block, so this storage never frees it.
std::unique_ptr<TOVPixelStorage> OVBorrowMemory(std::uint8_t* memory, std::int64_t rowLen, int height) {
  return std::make_unique<TOVBlockStorage>(memory, memory, rowLen, height, ovmaAuto, true);
}
