// Our stand-in for the framework's bitmap: a device-independent raster in one of the
// framework's pixel formats, with a palette and rows 32-bit aligned, stored bottom-up like a
// DIB section (ScanLine(0) is the top row and the highest row address; Bits() the lowest).
// A QImage can wrap Bits() with stride BytesPerRow() without a copy; the picture is then
// upside down, which the painter undoes with a vertical flip.
#pragma once

#include <cstdint>
#include <vector>

#include "bitmap/Pixels.h"

enum TPixelFormat : std::uint8_t { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };

class TBitmap {
 public:
  TBitmap() = default;
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;

  int Width() const { return width_; }
  int Height() const { return height_; }
  bool Empty() const { return width_ == 0 || height_ == 0; }
  // Resizing keeps the pixels of the area both sizes share (rows matched from the top).
  // False, and nothing changed, when the size cannot be held.
  bool SetSize(int width, int height);
  void SetWidth(int width) { SetSize(width, height_); }
  void SetHeight(int height) { SetSize(width_, height); }

  TPixelFormat PixelFormat() const { return pixelFormat_; }
  // Changing the format converts the pixels through their colours.
  void SetPixelFormat(TPixelFormat format);
  // Bits per pixel of a format; pfDevice is the display's 32 bits, pfCustom holds no pixels.
  static int BitsPerPixel(TPixelFormat format);

  bool Monochrome() const { return monochrome_; }
  void SetMonochrome(bool value);

  // Colour table of the indexed formats (2, 16 or 256 entries).
  const std::vector<TRGB>& Palette() const { return palette_; }
  void SetPalette(const std::vector<TRGB>& palette);
  bool PaletteIsGrayRamp() const;
  static std::vector<TRGB> GrayRamp();  // entry i is (i, i, i)

  std::uint8_t* ScanLine(int row);  // nullptr outside 0..Height-1
  std::uint8_t* Bits() { return pixels_.empty() ? nullptr : pixels_.data(); }
  std::int64_t BytesPerRow() const { return rowBytes_; }

  // A pixel's colour, whatever the format (for conversions).
  TRGB PixelColor(int x, int y);

 private:
  void Relayout(int width, int height, TPixelFormat format, bool convert);
  void DefaultPalette();

  int width_ = 0, height_ = 0;
  TPixelFormat pixelFormat_ = pfDevice;
  bool monochrome_ = false;
  std::int64_t rowBytes_ = 0;
  std::vector<std::uint8_t> pixels_;
  std::vector<TRGB> palette_;
};
