// The framework bitmap stand-in, and the container's ovTBitmap location and exchange with it.
#include "bitmap/FrameworkBitmap.h"

#include <algorithm>
#include <cstring>

#include "bitmap/Bitmap.h"
#include "bitmap/FileBuffer.h"
#include "bitmap/PixelConversion.h"
#include "framework/OVException.h"

namespace {

std::int64_t RowBytesFor(int width, int bits) { return ((static_cast<std::int64_t>(width) * bits + 31) / 32) * 4; }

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

std::vector<TRGB> GrayRamp() {
  std::vector<TRGB> ramp(256);
  for (int i = 0; i < 256; ++i) ramp[static_cast<std::size_t>(i)] = TRGB{std::uint8_t(i), std::uint8_t(i), std::uint8_t(i)};
  return ramp;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TBitmap

int TBitmap::BitsPerPixel(TPixelFormat format) {
  switch (format) {
    case pf1bit: return 1;
    case pf4bit: return 4;
    case pf8bit: return 8;
    case pf15bit:
    case pf16bit: return 16;
    case pf24bit: return 24;
    case pfDevice:
    case pf32bit: return 32;
    case pfCustom: return 0;
  }
  return 0;
}

void TBitmap::DefaultPalette() {
  switch (pixelFormat_) {
    case pf1bit: palette_ = {TRGB{0, 0, 0}, TRGB{255, 255, 255}}; break;
    case pf4bit: {
      palette_.assign(16, TRGB{});
      for (int i = 0; i < 16; ++i) palette_[static_cast<std::size_t>(i)] = TRGB{std::uint8_t(i * 17), std::uint8_t(i * 17), std::uint8_t(i * 17)};
      break;
    }
    case pf8bit: palette_ = GrayRamp(); break;
    default: palette_.clear(); break;
  }
}

std::uint8_t* TBitmap::ScanLine(int row) {
  if (row < 0 || row >= height_ || pixels_.empty()) return nullptr;
  return pixels_.data() + static_cast<std::int64_t>(height_ - 1 - row) * rowBytes_;
}

TRGB TBitmap::PixelColor(int x, int y) {
  const std::uint8_t* row = ScanLine(y);
  if (!row || x < 0 || x >= width_) return TRGB{};
  auto fromPalette = [&](unsigned index) { return index < palette_.size() ? palette_[index] : TRGB{}; };
  switch (pixelFormat_) {
    case pf1bit: return fromPalette((row[x >> 3] >> (7 - (x & 7))) & 1u);
    case pf4bit: return fromPalette((x & 1) ? (row[x >> 1] & 0x0Fu) : (row[x >> 1] >> 4));
    case pf8bit: return fromPalette(row[x]);
    case pf15bit: {
      const unsigned v = row[2 * x] | (row[2 * x + 1] << 8);
      return TRGB{std::uint8_t((v & 31) * 8), std::uint8_t(((v >> 5) & 31) * 8), std::uint8_t(((v >> 10) & 31) * 8)};
    }
    case pf16bit: {
      const unsigned v = row[2 * x] | (row[2 * x + 1] << 8);
      return TRGB{std::uint8_t((v & 31) * 8), std::uint8_t(((v >> 5) & 63) * 4), std::uint8_t((v >> 11) * 8)};
    }
    case pf24bit: return TRGB{row[3 * x], row[3 * x + 1], row[3 * x + 2]};
    case pfDevice:
    case pf32bit: return TRGB{row[4 * x], row[4 * x + 1], row[4 * x + 2]};
    case pfCustom: break;
  }
  return TRGB{};
}

void TBitmap::Relayout(int width, int height, TPixelFormat format, bool convert) {
  const int bits = BitsPerPixel(format);
  const std::int64_t rowBytes = bits ? RowBytesFor(width, bits) : 0;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(rowBytes * height), 0);
  std::vector<TRGB> oldPalette = palette_;
  const TPixelFormat oldFormat = pixelFormat_;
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
  if (format != oldFormat || palette_.empty()) DefaultPalette();
  if (format == oldFormat) palette_ = old.palette_.empty() ? palette_ : old.palette_;
  if (format == pf1bit && monochrome_) palette_ = {TRGB{0, 0, 0}, TRGB{255, 255, 255}};

  const int rows = std::min(height_, old.height_), cols = std::min(width_, old.width_);
  if (rows <= 0 || cols <= 0 || bits == 0) return;
  if (format == oldFormat) {
    const auto bytes = static_cast<std::size_t>(std::min(rowBytes_, old.rowBytes_));
    for (int y = 0; y < rows; ++y) std::memcpy(ScanLine(y), old.ScanLine(y), bytes);
    return;
  }
  if (!convert) return;
  for (int y = 0; y < rows; ++y) {
    std::uint8_t* row = ScanLine(y);
    for (int x = 0; x < cols; ++x) {
      const TRGB c = old.PixelColor(x, y);
      switch (format) {
        case pf1bit:
          if (NearestIndex(palette_, c)) row[x >> 3] |= static_cast<std::uint8_t>(0x80u >> (x & 7));
          break;
        case pf4bit: {
          const auto index = static_cast<std::uint8_t>(NearestIndex(palette_, c));
          row[x >> 1] |= (x & 1) ? index : static_cast<std::uint8_t>(index << 4);
          break;
        }
        case pf8bit: row[x] = static_cast<std::uint8_t>(NearestIndex(palette_, c)); break;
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
        case pf24bit: std::memcpy(row + 3 * x, &c, 3); break;
        case pfDevice:
        case pf32bit: std::memcpy(row + 4 * x, &c, 3); break;
        case pfCustom: break;
      }
    }
  }
}

bool TBitmap::SetSize(int width, int height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  const int bits = BitsPerPixel(pixelFormat_);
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
  if (format == pixelFormat_) return;
  Relayout(width_, height_, format, true);
}

void TBitmap::SetMonochrome(bool value) {
  monochrome_ = value;
  if (value) {
    if (pixelFormat_ != pf1bit) Relayout(width_, height_, pf1bit, true);
    palette_ = {TRGB{0, 0, 0}, TRGB{255, 255, 255}};
  }
}

void TBitmap::SetPalette(const std::vector<TRGB>& palette) {
  palette_ = palette;
  if (pixelFormat_ == pf1bit) monochrome_ = palette_.size() >= 2 && palette_[0] == TRGB{} && palette_[1] == TRGB{255, 255, 255};
}

bool TBitmap::PaletteIsGrayRamp() const {
  if (palette_.size() != 256) return false;
  for (int i = 0; i < 256; ++i) {
    if (!(palette_[static_cast<std::size_t>(i)] == TRGB{std::uint8_t(i), std::uint8_t(i), std::uint8_t(i)})) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// The container's framework-bitmap location

namespace {

const char* RefusedInFrameworkBitmap(TOVPixelFormat format) {
  switch (format) {
    case ov32f: return "ov32f pixel format not allowed when Location=ovTBitmap. Please set TOlvarnView.LegacyBitmap=false.";
    case ovCMYK: return "ovCMYK pixel format not allowed when Location=ovTBitmap. Please set TOlvarnView.LegacyBitmap=false.";
    case ov48RGB: return "ovRGB48 pixel format not allowed when Location=ovTBitmap. Please set TOlvarnView.LegacyBitmap=false.";
    case ovCIELab: return "ovCIELab pixel format not allowed when Location=ovTBitmap. Please set TOlvarnView.LegacyBitmap=false.";
    default: return nullptr;
  }
}

TPixelFormat FrameworkFormatFor(TOVPixelFormat format) {
  if (const char* refused = RefusedInFrameworkBitmap(format)) throw EOVException(refused);
  switch (format) {
    case ov1g: return pf1bit;
    case ov8p:
    case ov8g: return pf8bit;
    case ov32RGB: return pf32bit;
    default: return pf24bit;
  }
}

}  // namespace

bool TOVBitmap::AllocateInFrameworkBitmap() {
  const std::int64_t size = fRowLen * fHeight;
  const auto physical = OVGetPhysicalMemory(false);
  if (physical > 0 && physical < size) return false;
  try {
    if (!fBitmap) fBitmap = new TBitmap();
    fBitmap->SetSize(1, 1);
    fBitmap->SetPixelFormat(pfDevice);
    if (fPixelFormat == ov16g) {
      fPixelFormat = ov8g;
      fBitCount = 8;
      fChannelCount = 1;
      fRowLen = ((static_cast<std::int64_t>(fWidth) * 8 + 31) >> 5) * 4;
    }
    fBitmap->SetPixelFormat(FrameworkFormatFor(fPixelFormat));
    if (fPixelFormat == ov1g) fBitmap->SetMonochrome(true);
    if (!fBitmap->SetSize(fWidth, fHeight)) return false;
  } catch (const EOVException&) {
    return false;
  }
  if (fPixelFormat == ov8g) fBitmap->SetPalette(GrayRamp());
  // The framework's rows are always 32-bit aligned.
  fRowLen = fBitmap->BytesPerRow();
  RebuildRowTable();
  return true;
}

void TOVBitmap::RebuildRowTable() {
  fBitmapScanlines.clear();
  if (!fBitmap) return;
  for (int p = 0; p < fBitmap->Height(); ++p) fBitmapScanlines.push_back(fBitmap->ScanLine(p));
}

void TOVBitmap::PushPaletteToFrameworkBitmap() {
  if (!fBitmap || fRGBPalette.empty()) return;
  fBitmap->SetPalette(fRGBPalette);
}

void TOVBitmap::ConvertFrameworkFormat(TOVPixelFormat value) {
  if (const char* refused = RefusedInFrameworkBitmap(value)) throw EOVException(refused);
  // Convert through a memory image, then lay the result back into the framework bitmap.
  TOVBitmap converted;
  converted.SetLocation(ovMemory);
  converted.SetMinFileSize(INT64_MAX);
  converted.Assign(this);
  converted.SetDefaultDitherMethod(fDefaultDitherMethod);
  converted.SetPixelFormat(value == ov16g ? ov8g : value);
  std::unique_ptr<TOVBitmap> alpha = std::move(fAlphaChannel);
  fPixelFormat = converted.PixelFormat();
  fBitCount = PixelFormatBitCount(fPixelFormat);
  fChannelCount = PixelFormatChannelCount(fPixelFormat);
  fBitmap->SetPixelFormat(FrameworkFormatFor(fPixelFormat));
  if (fPixelFormat == ov8g) fBitmap->SetPalette(GrayRamp());
  fRGBPalette.clear();
  if (fPixelFormat == ov8p) converted.CopyPaletteTo(this);
  fRowLen = fBitmap->BytesPerRow();
  RebuildRowTable();
  CopyRowsFrom(converted);
  fAlphaChannel = std::move(alpha);
}

void TOVBitmap::CopyToTBitmap(TBitmap& dest) {
  dest.SetSize(1, 1);
  switch (fPixelFormat) {
    case ovCMYK: throw EOVException("CMYK to TBitmap not supported");
    case ov48RGB: throw EOVException("RGB48 to TBitmap not supported");
    case ovCIELab: throw EOVException("CIELab to TBitmap not supported");
    case ov1g:
      dest.SetPixelFormat(pf1bit);
      dest.SetMonochrome(true);
      break;
    case ov8p:
      dest.SetPixelFormat(pf8bit);
      dest.SetPalette(fRGBPalette.size() == 256 ? fRGBPalette : GrayRamp());
      break;
    case ov8g:
    case ov16g:
    case ov32f:
      dest.SetPixelFormat(pf8bit);
      dest.SetPalette(GrayRamp());
      break;
    case ov24RGB: dest.SetPixelFormat(pf24bit); break;
    case ov32RGB: dest.SetPixelFormat(pf32bit); break;
    case ovnull: return;
  }
  if (!dest.SetSize(fWidth, fHeight)) return;
  const auto bytes = static_cast<std::size_t>(std::min(fRowLen, dest.BytesPerRow()));
  for (int y = 0; y < fHeight; ++y) {
    const std::uint8_t* s = ScanLine(y);
    std::uint8_t* d = dest.ScanLine(y);
    if (!s || !d) continue;
    if (fPixelFormat == ov16g) {
      for (int x = 0; x < fWidth; ++x) d[x] = s[2 * x + 1];  // the high byte of the little-endian word
    } else if (fPixelFormat == ov32f) {
      for (int x = 0; x < fWidth; ++x) {
        float v;
        std::memcpy(&v, s + 4 * x, 4);
        d[x] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(v * 255.0f), 0, 255));
      }
    } else {
      std::memcpy(d, s, bytes);
    }
  }
  ReleaseWorkingRow();
}

void TOVBitmap::CopyFromTBitmap(TBitmap& source) {
  if (fLocation == ovTBitmap) {
    if (!fBitmap) fBitmap = new TBitmap();
    const TPixelFormat sf = source.PixelFormat();
    const TPixelFormat target = (sf == pf1bit || sf == pf24bit || sf == pf32bit) ? sf : pf24bit;
    fBitmap->SetSize(0, 0);
    fBitmap->SetPixelFormat(target);
    fBitmap->SetSize(source.Width(), source.Height());
    if (target == pf1bit) fBitmap->SetPalette(source.Palette());
    for (int y = 0; y < source.Height(); ++y) {
      std::uint8_t* d = fBitmap->ScanLine(y);
      if (target == sf) {
        std::memcpy(d, source.ScanLine(y), static_cast<std::size_t>(source.BytesPerRow()));
      } else {
        for (int x = 0; x < source.Width(); ++x) {
          const TRGB c = source.PixelColor(x, y);
          std::memcpy(d + 3 * x, &c, 3);
        }
      }
    }
    fWidth = source.Width();
    fHeight = source.Height();
    fPixelFormat = target == pf1bit ? ov1g : target == pf32bit ? ov32RGB : ov24RGB;
    fBitCount = PixelFormatBitCount(fPixelFormat);
    fChannelCount = PixelFormatChannelCount(fPixelFormat);
    fRowLen = fBitmap->BytesPerRow();
    RebuildRowTable();
    Changed();
    return;
  }

  const int w = source.Width(), h = source.Height();
  TPixelFormat sf = source.PixelFormat();
  if (sf == pfCustom) {
    Changed();
    return;
  }
  const bool monochrome = sf == pf1bit && source.Palette().size() >= 2 && source.Palette()[0] == TRGB{} &&
                          source.Palette()[1] == TRGB{255, 255, 255};
  TOVPixelFormat format = ov24RGB;
  switch (sf) {
    case pf1bit: format = monochrome ? ov1g : ov8p; break;
    case pf4bit:
    case pf8bit: format = ov8p; break;
    case pf32bit: format = ov32RGB; break;
    default: format = ov24RGB; break;
  }
  if (!Allocate(w, h, format)) {
    Changed();
    return;
  }
  if (format == ov8p) {
    fRGBPalette.assign(256, TRGB{});
    const std::size_t entries = std::min<std::size_t>(256, source.Palette().size());
    std::copy_n(source.Palette().begin(), entries, fRGBPalette.begin());
  }
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* s = source.ScanLine(y);
    std::uint8_t* d = ScanLine(y);
    if (!s || !d) continue;
    switch (sf) {
      case pf1bit:
        if (monochrome) {
          std::memcpy(d, s, static_cast<std::size_t>(std::min(fRowLen, source.BytesPerRow())));
        } else {
          for (int x = 0; x < w; ++x) d[x] = OVRowBit(s, x);
        }
        break;
      case pf4bit:
        for (int x = 0; x < w; ++x) d[x] = (x & 1) ? (s[x >> 1] & 0x0F) : (s[x >> 1] >> 4);
        break;
      case pf8bit:
      case pf24bit:
      case pf32bit: std::memcpy(d, s, static_cast<std::size_t>(std::min(fRowLen, source.BytesPerRow()))); break;
      default:
        // pfDevice goes through 24 bits; 15 and 16 bits expand by the framework's rule.
        for (int x = 0; x < w; ++x) {
          const TRGB c = source.PixelColor(x, y);
          std::memcpy(d + 3 * x, &c, 3);
        }
        break;
    }
  }
  ReleaseWorkingRow();
  fFull = false;
  Changed();
}

void TOVBitmap::EncapsulateTBitmap(TBitmap* obj, bool doFreeImage) {
  if (doFreeImage) FreeImage(true);
  if (!obj) return;
  if (obj == fBitmap && obj->Width() == fWidth && obj->Height() == fHeight) return;
  if (!doFreeImage && obj != fBitmap) FreeImage(true);
  if (fBitmap && fBitmap != obj && !fEncapsulatedFromTBitmap) delete fBitmap;
  fBitmap = obj;
  fEncapsulatedFromTBitmap = true;
  fLocation = ovTBitmap;
  fWidth = obj->Width();
  fHeight = obj->Height();
  switch (obj->PixelFormat()) {
    case pf1bit: fPixelFormat = ov1g; break;
    case pf8bit:
      fPixelFormat = ov8p;
      fRGBPalette.assign(256, TRGB{});
      std::copy_n(obj->Palette().begin(), std::min<std::size_t>(256, obj->Palette().size()), fRGBPalette.begin());
      break;
    case pf24bit: fPixelFormat = ov24RGB; break;
    case pf32bit: fPixelFormat = ov32RGB; break;
    default: break;  // the pixel format stays as it was
  }
  fBitCount = PixelFormatBitCount(fPixelFormat);
  fChannelCount = PixelFormatChannelCount(fPixelFormat);
  fRowLen = obj->BytesPerRow();
  fFullReallocate = false;
  RebuildRowTable();
}

void TOVBitmap::UpdateFromTBitmap() {
  if (fLocation != ovTBitmap || !fBitmap) return;
  TOVPixelFormat format = ov24RGB;
  switch (fBitmap->PixelFormat()) {
    case pf1bit: format = ov1g; break;
    case pf8bit: format = (fIsAlpha || fBitmap->PaletteIsGrayRamp()) ? ov8g : ov8p; break;
    case pf32bit: format = ov32RGB; break;
    default: format = ov24RGB; break;
  }
  const bool changed = format != fPixelFormat || fBitmap->Width() != fWidth || fBitmap->Height() != fHeight ||
                       fBitmapScanlines.empty() || fBitmapScanlines.front() != fBitmap->ScanLine(0);
  fWidth = fBitmap->Width();
  fHeight = fBitmap->Height();
  fPixelFormat = format;
  fBitCount = PixelFormatBitCount(format);
  fChannelCount = PixelFormatChannelCount(format);
  fRowLen = fBitmap->BytesPerRow();
  if (fAlphaChannel && (fAlphaChannel->Width() != fWidth || fAlphaChannel->Height() != fHeight)) {
    fAlphaChannel->Allocate(fWidth, fHeight, ov8g);
    fAlphaChannel->Fill(255);
  }
  if (changed) RebuildRowTable();
  if (format == ov8p) {
    fRGBPalette.assign(256, TRGB{});
    std::copy_n(fBitmap->Palette().begin(), std::min<std::size_t>(256, fBitmap->Palette().size()), fRGBPalette.begin());
  }
}

TBitmap* TOVBitmap::VclBitmap() {
  SetLocation(ovTBitmap);
  return fLocation == ovTBitmap ? fBitmap : nullptr;
}
