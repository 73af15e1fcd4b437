// Where an image's pixels live, behind one small interface: a memory block, memory fragments,
// the disk store or a framework bitmap. The container keeps shape, format, palette, origin and
// the caller's row numbering; a storage kind only hands out physical rows and knows the few
// things that differ between kinds (whether a row survives the next one, whether it can change
// size or format in place, a fast whole-image copy). Adding a kind means one class here and one
// case in OVAllocateStorage; conversion and copy code never look at the kind.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "bitmap/PixelFormat.h"
#include "bitmap/Pixels.h"

class TBitmap;
class TOVFileBuffer;

class TOVPixelStorage {
 public:
  virtual ~TOVPixelStorage() = default;
  virtual TOVLocation Location() const = 0;

  // --- rows (physical row numbers; nullptr when the row cannot be had) ---
  // The working row: when RowsStayValid is false it is valid only until the next Row, HoldRow
  // or ReleaseRows call, which write it back as `access` says.
  virtual std::uint8_t* Row(int physicalRow, TOVDataAccess access) = 0;
  // A row that stays valid until FreeHeldRow, whatever other rows are asked for meanwhile.
  virtual std::uint8_t* HoldRow(int physicalRow, TOVDataAccess access) { return Row(physicalRow, access); }
  virtual void FreeHeldRow(int physicalRow) { (void)physicalRow; }
  virtual void ReleaseRows() {}
  virtual bool RowsStayValid() const { return true; }
  // `bytes` bytes from `offset` of a physical row, under the same validity rule as Row.
  virtual std::uint8_t* Segment(int physicalRow, std::int64_t offset, std::int64_t bytes, TOVDataAccess access) {
    (void)bytes;
    std::uint8_t* row = Row(physicalRow, access);
    return row ? row + offset : nullptr;
  }
  // True when physical row 0 has the highest address and the rows lie in one block below it.
  virtual bool FirstRowHighest() const { return false; }
  // The lowest pixel address when every row lies in one block, else nullptr.
  virtual std::uint8_t* Memory() { return nullptr; }

  // --- copy-out: a whole-image copy into `dest` of the same layout without going row by row;
  // False when this kind has no such shortcut (the caller then copies rows). ---
  virtual bool CopyOutTo(TOVPixelStorage& dest, std::int64_t bytes) {
    (void)dest;
    (void)bytes;
    return false;
  }

  // --- resize and reformat in place, for kinds that others may hold on to (a framework bitmap
  // the view paints). Other kinds answer False and the container moves the pixels instead. ---
  virtual bool ResizeInPlace(int width, int height) {
    (void)width;
    (void)height;
    return false;
  }
  virtual bool ReformatsInPlace() const { return false; }
  // The format this kind holds for `wanted` (it may raise when it cannot hold it at all).
  virtual TOVPixelFormat HeldFormat(TOVPixelFormat wanted) const { return wanted; }
  // Lays the pixels out in `format` (content undefined afterwards); returns the new row length.
  virtual std::int64_t Reformat(TOVPixelFormat format) {
    (void)format;
    return -1;
  }
  // Whether the rows are laid out anew when the container's bit alignment changes; kinds with
  // a fixed row layout (disk store, framework bitmap) take a new alignment at the next allocation.
  virtual bool FollowsAlignment() const { return false; }
  virtual void PaletteChanged(const std::vector<TRGB>& palette) { (void)palette; }
  // A framework bitmap stays when an empty image is assigned: the view may hold on to it.
  virtual bool KeptWhenAssignedEmpty() const { return false; }
  // An encapsulated framework bitmap is laid out anew by the next allocation instead of being
  // replaced: it is the caller's object.
  virtual bool KeptAcrossAllocation() const { return false; }

  // --- what callers may observe ---
  virtual bool Borrowed() const { return false; }  // the pixels belong to the caller
  virtual int FragmentsCount() const { return 0; }
  virtual int RowsPerFragment() const { return 0; }
  virtual TBitmap* FrameworkBitmap() { return nullptr; }
};

// What an allocation asks for; format, row length and location come back as they settled
// (a framework bitmap holds ov16g as ov8g in 32-bit aligned rows; a file image small enough
// goes to memory, a memory image that cannot be had goes to disk when the settings allow).
struct TOVStorageRequest {
  int width = 0, height = 0;
  TOVPixelFormat format = ovnull;
  std::int64_t rowLen = 0;
  TOVLocation location = ovFile;
  std::int64_t minFileSize = 0;
  TOVMemoryAllocator allocator = ovmaAuto;
  TOVFileBuffer* fileStore = nullptr;  // the container's own store, used by a disk image
};

// Makes the storage for a request, or nullptr. `kept`, when given, is a storage that stays
// across allocations (KeptAcrossAllocation) and is laid out anew.
std::unique_ptr<TOVPixelStorage> OVAllocateStorage(TOVStorageRequest& request, std::unique_ptr<TOVPixelStorage> kept);
// Storage over memory the caller owns: rows bottom-up from `memory` as in a block.
std::unique_ptr<TOVPixelStorage> OVBorrowMemory(std::uint8_t* memory, std::int64_t rowLen, int height);
// Storage inside a framework bitmap; `owned` says whether it is deleted with the storage. A
// nullptr bitmap makes a new, empty one that the storage owns.
std::unique_ptr<TOVPixelStorage> OVFrameworkBitmapStorage(TBitmap* bitmap, bool owned);
// The location a temporary copy of an image at `location` takes: one that holds every format.
TOVLocation OVScratchLocationFor(TOVLocation location);
