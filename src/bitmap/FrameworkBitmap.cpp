// The framework bitmap stand-in. The container's storage inside one is
// FrameworkBitmapStorage.cpp; the exchange of pixels with one is FrameworkExchange.cpp.
#include "bitmap/FrameworkBitmap.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Rounds a row up to whole 32-bit words. For example, width 10 at 24 bits is 240 bits, which makes
// 8 words, or 32 bytes.
std::int64_t RowBytesFor(int width, int bits) { return ((static_cast<std::int64_t>(width) * bits + 31) / 32) * 4; }

// Returns the palette entry with the smallest squared RGB distance, and the first such entry wins
// a tie. The start value 1 << 30 lies above the largest possible distance, 3 × 255². An empty
// palette gives 0.
int NearestIndex(const std::vector<TRGB>& palette, TRGB c) {
  int best = 0, bestDistance = 1 << 30;
  for (std::size_t i = 0; i < palette.size(); ++i) {
    const int dr = palette[i].r - c.r, dg = palette[i].g - c.g, db = palette[i].b - c.b;
    const int d = dr * dr + dg * dg + db * db;
    if (d < bestDistance) {
      bestDistance = d;
      best = static_cast<int>(i);
    }
  }
  return best;
}

}  // namespace

std::vector<TRGB> TBitmap::GrayRamp() {
  std::vector<TRGB> ramp(256);
  for (int i = 0; i < 256; ++i)
    ramp[static_cast<std::size_t>(i)] = TRGB{std::uint8_t(i), std::uint8_t(i), std::uint8_t(i)};
  return ramp;
}

// ---------------------------------------------------------------------------------------------
// TBitmap

int TBitmap::BitsPerPixel(TPixelFormat format) {
  // The 15-bit format is stored in 16 bits. A result of 0 (pfCustom) makes Relayout give the
  // bitmap no pixel bytes.
  switch (format) {
    case pf1bit:
      return 1;
    case pf4bit:
      return 4;
    case pf8bit:
      return 8;
    case pf15bit:
    case pf16bit:
      return 16;
    case pf24bit:
      return 24;
    case pfDevice:
    case pf32bit:
      return 32;
    case pfCustom:
      return 0;
  }
  return 0;
}

void TBitmap::DefaultPalette() {
  switch (pixelFormat_) {
    case pf1bit:
      palette_ = {TRGB{0, 0, 0}, TRGB{255, 255, 255}};
      break;
    case pf4bit: {
      palette_.assign(16, TRGB{});
      // Multiplying i by 17 spreads 16 grays evenly from 0 to 255, because 15 × 17 = 255.
      for (int i = 0; i < 16; ++i)
        palette_[static_cast<std::size_t>(i)] = TRGB{std::uint8_t(i * 17), std::uint8_t(i * 17), std::uint8_t(i * 17)};
      break;
    }
    case pf8bit:
      palette_ = GrayRamp();
      break;
    default:
      palette_.clear();
      break;
  }
}

// Stored bottom-up, like the block storage: logical row 0 is the last row in pixels_. A bitmap
// with no pixel bytes gives nullptr for every row.
std::uint8_t* TBitmap::ScanLine(int row) {
  if (row < 0 || row >= height_ || pixels_.empty()) return nullptr;
  return pixels_.data() + static_cast<std::int64_t>(height_ - 1 - row) * rowBytes_;
}

TRGB TBitmap::PixelColor(int x, int y) {
  const std::uint8_t* row = ScanLine(y);
  if (!row || x < 0 || x >= width_) return TRGB{};
  auto fromPalette = [&](unsigned index) { return index < palette_.size() ? palette_[index] : TRGB{}; };
  switch (pixelFormat_) {
    case pf1bit:
      // Most significant bit first. Pixel 10 is bit 7 − 2 = 5 of byte 1.
      return fromPalette((row[x >> 3] >> (7 - (x & 7))) & 1u);
    case pf4bit:
      // An even x takes the high nibble and an odd x the low nibble.
      return fromPalette((x & 1) ? (row[x >> 1] & 0x0Fu) : (row[x >> 1] >> 4));
    case pf8bit:
      return fromPalette(row[x]);
    case pf15bit: {
      const unsigned v = row[2 * x] | (row[2 * x + 1] << 8);
      // Each 5-bit field is scaled by 8, so a full field of 31 reads as 248.
      return TRGB{std::uint8_t((v & 31) * 8), std::uint8_t(((v >> 5) & 31) * 8), std::uint8_t(((v >> 10) & 31) * 8)};
    }
    case pf16bit: {
      const unsigned v = row[2 * x] | (row[2 * x + 1] << 8);
      // Green has 6 bits and is scaled by 4. The other two fields have 5 bits and are scaled by 8.
      return TRGB{std::uint8_t((v & 31) * 8), std::uint8_t(((v >> 5) & 63) * 4), std::uint8_t((v >> 11) * 8)};
    }
    case pf24bit:
      return TRGB{row[3 * x], row[3 * x + 1], row[3 * x + 2]};
    case pfDevice:
    case pf32bit:
      // Only the first three bytes of each 4-byte pixel are read.
      return TRGB{row[4 * x], row[4 * x + 1], row[4 * x + 2]};
    case pfCustom:
      break;
  }
  return TRGB{};
}

void TBitmap::Relayout(int width, int height, TPixelFormat format, bool convert) {
  const int bits = BitsPerPixel(format);
  const std::int64_t rowBytes = bits ? RowBytesFor(width, bits) : 0;
  // The new buffer is allocated before any member changes. If it throws bad_alloc, the bitmap
  // stays as it was, which SetSize relies on.
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(rowBytes * height), 0);
  std::vector<TRGB> oldPalette = palette_;
  const TPixelFormat oldFormat = pixelFormat_;
  // The old state moves into a temporary bitmap, so old.ScanLine and old.PixelColor still read the
  // old layout while the new one is filled.
  TBitmap old;
  old.width_ = width_;
  old.height_ = height_;
  old.pixelFormat_ = pixelFormat_;
  old.rowBytes_ = rowBytes_;
  old.pixels_ = std::move(pixels_);
  old.palette_ = std::move(oldPalette);

  width_ = width;
  height_ = height;
  pixelFormat_ = format;
  rowBytes_ = rowBytes;
  pixels_ = std::move(pixels);
  // A format change installs the default palette for the new format. With the format unchanged,
  // the old palette is kept unless it is empty. A monochrome 1-bit bitmap always ends with black
  // then white.
  if (format != oldFormat || palette_.empty()) DefaultPalette();
  if (format == oldFormat) palette_ = old.palette_.empty() ? palette_ : old.palette_;
  if (format == pf1bit && monochrome_) palette_ = {TRGB{0, 0, 0}, TRGB{255, 255, 255}};

  // Rows and columns match by logical position. Growing leaves zeroed pixels at the right and
  // bottom, and shrinking crops there.
  const int rows = std::min(height_, old.height_), cols = std::min(width_, old.width_);
  if (rows <= 0 || cols <= 0 || bits == 0) return;
  if (format == oldFormat) {
    const auto bytes = static_cast<std::size_t>(std::min(rowBytes_, old.rowBytes_));
    // With the same format, whole rows are copied up to the shorter row length.
    for (int y = 0; y < rows; ++y) std::memcpy(ScanLine(y), old.ScanLine(y), bytes);
    return;
  }
  // Without convert, a format change leaves every pixel zero.
  if (!convert) return;
  for (int y = 0; y < rows; ++y) {
    std::uint8_t* row = ScanLine(y);
    for (int x = 0; x < cols; ++x) {
      const TRGB c = old.PixelColor(x, y);
      switch (format) {
        case pf1bit:
          // OR-ing bits in works only because the new buffer starts zeroed. Any nonzero palette
          // index sets the bit.
          if (NearestIndex(palette_, c)) row[x >> 3] |= static_cast<std::uint8_t>(0x80u >> (x & 7));
          break;
        case pf4bit: {
          const auto index = static_cast<std::uint8_t>(NearestIndex(palette_, c));
          row[x >> 1] |= (x & 1) ? index : static_cast<std::uint8_t>(index << 4);
          break;
        }
        case pf8bit:
          row[x] = static_cast<std::uint8_t>(NearestIndex(palette_, c));
          break;
        case pf15bit: {
          const unsigned v = ((c.r >> 3u) << 10) | ((c.g >> 3u) << 5) | (c.b >> 3u);
          row[2 * x] = std::uint8_t(v);
          row[2 * x + 1] = std::uint8_t(v >> 8);
          break;
        }
        case pf16bit: {
          const unsigned v = ((c.r >> 3u) << 11) | ((c.g >> 2u) << 5) | (c.b >> 3u);
          row[2 * x] = std::uint8_t(v);
          row[2 * x + 1] = std::uint8_t(v >> 8);
          break;
        }
        case pf24bit:
          std::memcpy(row + 3 * x, &c, 3);
          break;
        case pfDevice:
        case pf32bit:
          std::memcpy(row + 4 * x, &c, 3);
          break;
        case pfCustom:
          break;
      }
    }
  }
}

bool TBitmap::SetSize(int width, int height) {
  // Negative sizes are clamped to 0, which leaves an empty bitmap.
  width = std::max(width, 0);
  height = std::max(height, 0);
  const int bits = BitsPerPixel(pixelFormat_);
  // Refuses a row of 2³¹ − 64 bits or more, and any image larger than 10¹² bytes.
  if (static_cast<std::int64_t>(width) * bits >= (std::int64_t{1} << 31) - 64) return false;
  if (bits && static_cast<double>(RowBytesFor(width, bits)) * height > 1.0e12) return false;
  try {
    Relayout(width, height, pixelFormat_, true);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void TBitmap::SetPixelFormat(TPixelFormat format) {
  // Setting the current format again leaves the pixels untouched.
  if (format == pixelFormat_) return;
  Relayout(width_, height_, format, true);
}

void TBitmap::SetMonochrome(bool value) {
  monochrome_ = value;
  // Turning monochrome off only clears the flag. The format and the palette stay as they are.
  if (value) {
    if (pixelFormat_ != pf1bit) Relayout(width_, height_, pf1bit, true);
    palette_ = {TRGB{0, 0, 0}, TRGB{255, 255, 255}};
  }
}

void TBitmap::SetPalette(const std::vector<TRGB>& palette) {
  palette_ = palette;
  // For 1-bit images, the flag follows the palette. It is true only when the first two entries are
  // black and white, in that order.
  if (pixelFormat_ == pf1bit)
    monochrome_ = palette_.size() >= 2 && palette_[0] == TRGB{} && palette_[1] == TRGB{255, 255, 255};
}

bool TBitmap::PaletteIsGrayRamp() const {
  // True only for exactly 256 entries where entry i is (i, i, i).
  if (palette_.size() != 256) return false;
  for (int i = 0; i < 256; ++i) {
    if (!(palette_[static_cast<std::size_t>(i)] == TRGB{std::uint8_t(i), std::uint8_t(i), std::uint8_t(i)}))
      return false;
  }
  return true;
}
