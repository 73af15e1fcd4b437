/*
 * AllocateBits tries one block and falls back to row fragments. GetScanline addresses a row in
 * whichever of the two is present. FreeBits releases both and zeroes the sizes, so the object can
 * be allocated again.
 */
#include "bitmap/WorkBitmap.h"

#include <new>

#include "bitmap/Bitmap.h"
#include "bitmap/convert/PixelConversion.h"
#include "bitmap/internal/RowStorage.h"

TOVWorkBitmap::TOVWorkBitmap(int bmpWidth, int bmpHeight, int bmpBitCount) {
  if (bmpWidth > 0 && bmpHeight > 0) AllocateBits(bmpWidth, bmpHeight, bmpBitCount);
}

TOVWorkBitmap::~TOVWorkBitmap() { FreeBits(); }

void TOVWorkBitmap::AllocateBits(int bmpWidth, int bmpHeight, int bmpBitCount) {
  // The same size and bit count keep the current pixels without reallocating.
  if (bmpWidth == fWidth && bmpHeight == fHeight && bmpBitCount == fBitCount) return;
  FreeBits();
  if (bmpWidth <= 0 || bmpHeight <= 0 || bmpBitCount <= 0) throw std::bad_alloc();
  const std::int64_t rowLen64 = OVRowLenFor(bmpWidth, bmpBitCount, 32);
  // A negative row length is treated as a failed allocation.
  if (rowLen64 < 0) throw std::bad_alloc();
  const auto rowLen = static_cast<int>(rowLen64);
  const std::int64_t size = static_cast<std::int64_t>(rowLen) * bmpHeight;
  fBits = static_cast<std::uint8_t*>(OVAutoAlloc(false, static_cast<std::size_t>(size)));
  if (!fBits) {
    fRowsPerFragment = OVAllocateFragments(bmpHeight, rowLen, fFragments);
    if (fRowsPerFragment == 0) throw std::bad_alloc();
  }
  fWidth = bmpWidth;
  fHeight = bmpHeight;
  fBitCount = bmpBitCount;
  fRowLen = rowLen;
}

void TOVWorkBitmap::FreeBits() {
  OVAutoFree(fBits);
  fBits = nullptr;
  for (auto* f : fFragments) OVAutoFree(f);
  fFragments.clear();
  fRowsPerFragment = 0;
  fWidth = fHeight = fBitCount = fRowLen = 0;
}

std::uint8_t* TOVWorkBitmap::GetScanline(int row) {
  // The block lies bottom-up, so with height 4, row 0 starts at 3 * rowLen. Fragments lie
  // top-down: with 100 rows per fragment, row 250 is row 50 of fragment 2.
  if (fBits) return fBits + static_cast<std::int64_t>(fRowLen) * (fHeight - row - 1);
  if (fFragments.empty()) return nullptr;
  return fFragments[static_cast<std::size_t>(row / fRowsPerFragment)] +
         static_cast<std::int64_t>(row % fRowsPerFragment) * fRowLen;
}

void TOVWorkBitmap::SetBit(int row, int col, bool value) { OVSetRowBit(GetScanline(row), col, value); }
