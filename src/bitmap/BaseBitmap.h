// The interface the image container and the memory DIB share, so that copy and palette
// operations can take either.
#pragma once

#include <cstdint>

#include "bitmap/PixelFormat.h"
#include "framework/Object.h"
#include "bitmap/Pixels.h"

class TOVBaseBitmap : public TObject {
 public:
  virtual ~TOVBaseBitmap() = default;

  // Rows count from the top: GetScanLine(0) is the top row.
  virtual std::uint8_t* GetScanLine(int row) = 0;
  virtual int BitCount() = 0;
  virtual int Height() const = 0;
  virtual int Width() const = 0;
  virtual void SetWidth(int value) = 0;
  virtual void SetHeight(int value) = 0;
  virtual TOVPixelFormat PixelFormat() const = 0;
  virtual std::int64_t RowLen() const = 0;
  virtual TRGB* PaletteBuffer() = 0;
  virtual TRGB GetPalette(int index) const = 0;
  virtual void SetPalette(int index, TRGB value) = 0;
  virtual int PaletteLength() const = 0;
  virtual int PaletteUsed() const = 0;
  virtual void SetPaletteUsed(int value) = 0;
  virtual bool Allocate(int imageWidth, int imageHeight, TOVPixelFormat imagePixelFormat) = 0;
  virtual bool Allocate(int imageWidth, int imageHeight, TColor fillColor, int alpha) = 0;
  virtual void Assign(TOVBaseBitmap* source) = 0;
  virtual void AssignImage(TOVBaseBitmap* source) = 0;
  virtual void CopyPaletteTo(TOVBaseBitmap* dest) = 0;

  std::uint8_t* Scanline(int row) { return GetScanLine(row); }
  TOVDataAccess Access() const { return fAccess; }
  void SetAccess(TOVDataAccess value) { fAccess = value; }

 protected:
  TOVDataAccess fAccess = kReadWriteAccess;
};
