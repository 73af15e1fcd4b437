#include "bitmap/WorkBitmap.h"

#include <new>

#include "bitmap/Bitmap.h"
#include "bitmap/PixelConversion.h"

namespace {
constexpr std::int64_t kFragmentFloorBytes = 10485760;
}

TOVWorkBitmap::TOVWorkBitmap(int bmpWidth, int bmpHeight, int bmpBitCount) {
  if (bmpWidth > 0 && bmpHeight > 0) AllocateBits(bmpWidth, bmpHeight, bmpBitCount);
}

TOVWorkBitmap::~TOVWorkBitmap() { FreeBits(); }

void TOVWorkBitmap::AllocateBits(int bmpWidth, int bmpHeight, int bmpBitCount) {
  if (bmpWidth == fWidth && bmpHeight == fHeight && bmpBitCount == fBitCount) return;
  FreeBits();
  const std::int64_t bits = static_cast<std::int64_t>(bmpWidth) * bmpBitCount;
  if (bmpWidth <= 0 || bmpHeight <= 0 || bmpBitCount <= 0 || bits >= (std::int64_t{1} << 31) - 64) throw std::bad_alloc();
  const auto rowLen = static_cast<int>(((bits + 31) >> 5) * 4);
  const std::int64_t size = static_cast<std::int64_t>(rowLen) * bmpHeight;
  fBits = static_cast<std::uint8_t*>(OVAutoAlloc(false, static_cast<std::size_t>(size)));
  if (!fBits) {
    for (int n = 4;; n *= 2) {
      const int rowsPerFragment = (bmpHeight + n - 1) / n;
      const std::int64_t fragmentSize = static_cast<std::int64_t>(rowsPerFragment) * rowLen;
      if (fragmentSize < kFragmentFloorBytes && n > 4) break;
      std::vector<std::uint8_t*> fragments(static_cast<std::size_t>(n), nullptr);
      bool all = true;
      for (auto& f : fragments) {
        f = static_cast<std::uint8_t*>(OVAutoAlloc(true, static_cast<std::size_t>(fragmentSize)));
        if (!f) {
          all = false;
          break;
        }
      }
      if (all) {
        fFragments = std::move(fragments);
        fRowsPerFragment = rowsPerFragment;
        break;
      }
      for (auto* f : fragments) OVAutoFree(f);
      if (bmpHeight <= n * 2) break;
    }
    if (fFragments.empty()) throw std::bad_alloc();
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
  if (fBits) return fBits + static_cast<std::int64_t>(fRowLen) * (fHeight - row - 1);
  if (fFragments.empty()) return nullptr;
  return fFragments[static_cast<std::size_t>(row / fRowsPerFragment)] + static_cast<std::int64_t>(row % fRowsPerFragment) * fRowLen;
}

void TOVWorkBitmap::SetBit(int row, int col, bool value) {
  OVSetRowBit(GetScanline(row), col, value);
}
