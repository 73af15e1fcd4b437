// Scratch raster for intermediate results of image operations: one memory block, or
// fragments when no block can be had; never the disk. Rows are 32-bit aligned, row 0 on top.
#pragma once

#include <cstdint>
#include <vector>

#include "bitmap/Pixels.h"

class TOVWorkBitmap {
 public:
  TOVWorkBitmap() = default;
  TOVWorkBitmap(int bmpWidth, int bmpHeight, int bmpBitCount);
  ~TOVWorkBitmap();
  TOVWorkBitmap(const TOVWorkBitmap&) = delete;
  TOVWorkBitmap& operator=(const TOVWorkBitmap&) = delete;

  // Raises std::bad_alloc when neither a block nor fragments can be had.
  void AllocateBits(int bmpWidth, int bmpHeight, int bmpBitCount);
  void FreeBits();

  std::uint8_t* GetScanline(int row);
  std::uint8_t* GetPByte(int row, int col) { return GetScanline(row) + col; }
  std::uint16_t* GetPWord(int row, int col) { return reinterpret_cast<std::uint16_t*>(GetScanline(row)) + col; }
  TRGB* GetPRGB(int row, int col) { return reinterpret_cast<TRGB*>(GetScanline(row)) + col; }
  double* GetPDouble(int row, int col) { return reinterpret_cast<double*>(GetScanline(row)) + col; }
  float* GetPSingle(int row, int col) { return reinterpret_cast<float*>(GetScanline(row)) + col; }
  std::int32_t* GetPInteger(int row, int col) { return reinterpret_cast<std::int32_t*>(GetScanline(row)) + col; }
  void SetBit(int row, int col, bool value);

  int Width() const { return fWidth; }
  int Height() const { return fHeight; }
  int BitCount() const { return fBitCount; }
  int Rowlen() const { return fRowLen; }
  std::uint8_t* Bits() { return fBits; }
  int FragmentsCount() const { return static_cast<int>(fFragments.size()); }

 private:
  int fWidth = 0, fHeight = 0, fBitCount = 0, fRowLen = 0;
  std::uint8_t* fBits = nullptr;
  int fRowsPerFragment = 0;
  std::vector<std::uint8_t*> fFragments;
};
