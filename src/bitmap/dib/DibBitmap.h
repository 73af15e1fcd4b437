// TOVDibbitmap: a bottom-up DIB in memory (1, 4, 8, 16, 24 or 32 bits), the surface other
// code draws into before the pixels go into a container. Without GDI there is no device
// context; the pixels and their header are what the rest of the system uses.
#pragma once

#include <cstdint>
#include <vector>

#include "bitmap/BaseBitmap.h"
#include "bitmap/dib/Dib.h"

class TBitmap;

class TOVDibbitmap : public TOVBaseBitmap {
 public:
  TOVDibbitmap();
  ~TOVDibbitmap() override = default;

  bool AllocateBits(int bmpWidth, int bmpHeight, int bmpBitCount);
  void FreeBits();
  void CopyToTBitmap(TBitmap& dest);

  std::uint8_t* Bits() { return fBits.empty() ? nullptr : fBits.data(); }
  std::uint32_t Rowlen() const { return fRowLen; }
  const TOVBitmapInfoHeader& BitmapInfoHeader() const { return fBitmapInfoHeader1; }

  std::uint8_t* GetScanLine(int row) override;
  int BitCount() override { return static_cast<int>(fBitCount); }
  int Height() const override { return static_cast<int>(fHeight); }
  int Width() const override { return static_cast<int>(fWidth); }
  void SetWidth(int value) override;   // raises "Cannot resize TOVDibBitmap"
  void SetHeight(int value) override;  // likewise
  TOVPixelFormat PixelFormat() const override;
  std::int64_t RowLen() const override { return fRowLen; }
  TRGB* PaletteBuffer() override { return nullptr; }
  TRGB GetPalette(int) const override { return TRGB{}; }
  void SetPalette(int, TRGB) override {}
  int PaletteLength() const override { return 0; }
  int PaletteUsed() const override { return 0; }
  void SetPaletteUsed(int) override {}
  bool Allocate(int imageWidth, int imageHeight, TOVPixelFormat imagePixelFormat) override;
  bool Allocate(int imageWidth, int imageHeight, TColor fillColor, int alpha) override;  // raises: not available
  void Assign(TOVBaseBitmap* source) override;
  void AssignImage(TOVBaseBitmap* source) override { Assign(source); }
  void CopyPaletteTo(TOVBaseBitmap*) override {}

 private:
  std::uint32_t fWidth = 0, fHeight = 0, fBitCount = 0, fRowLen = 0;
  TOVBitmapInfoHeader fBitmapInfoHeader1;
  std::vector<std::uint8_t> fBits;
};
