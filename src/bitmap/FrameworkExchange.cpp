// The container's exchange with framework bitmaps: copies both ways, adopting a caller's
// framework bitmap as the storage, and following outside changes to it.
#include <algorithm>
#include <cstring>

#include "bitmap/Bitmap.h"
#include "bitmap/FrameworkBitmap.h"
#include "bitmap/convert/PixelConversion.h"
#include "bitmap/internal/PixelStorage.h"
#include "framework/OVException.h"

// A framework bitmap that others may hold on to keeps its identity: the pixels are converted
// through a memory image and laid back into it.
void TOVBitmap::ConvertInPlace(TOVPixelFormat value) {
  const TOVPixelFormat held = fStorage->HeldFormat(value);  // raises when it cannot be held at all
  // The memory copy has MinFileSize INT64_MAX, so the allocation rule keeps it in memory instead
  // of on disk.
  TOVBitmap converted;
  converted.SetLocation(ovMemory);
  converted.SetMinFileSize(INT64_MAX);
  converted.Assign(this);
  converted.SetDefaultDitherMethod(fDefaultDitherMethod);
  converted.SetPixelFormat(held);
  // The alpha channel is taken aside while format and rows change and put back unchanged at the
  // end.
  std::unique_ptr<TOVBitmap> alpha = std::move(fAlphaChannel);
  fPixelFormat = converted.PixelFormat();
  fBitCount = PixelFormatBitCount(fPixelFormat);
  fChannelCount = PixelFormatChannelCount(fPixelFormat);
  // Reformat also converts the framework bitmap's own pixels, but CopyRowsFrom then overwrites
  // them with the converted rows.
  fRowLen = fStorage->Reformat(fPixelFormat);
  fRGBPalette.clear();
  if (fPixelFormat == ov8p) converted.CopyPaletteTo(this);
  CopyRowsFrom(converted);
  fAlphaChannel = std::move(alpha);
}

void TOVBitmap::CopyToTBitmap(TBitmap& dest) {
  // Shrinking to 1x1 before the format change makes that change convert a single pixel.
  dest.SetSize(1, 1);
  switch (fPixelFormat) {
    case ovCMYK:
      throw EOVException("CMYK to TBitmap not supported");
    case ov48RGB:
      throw EOVException("RGB48 to TBitmap not supported");
    case ovCIELab:
      throw EOVException("CIELab to TBitmap not supported");
    case ov1g:
      dest.SetPixelFormat(pf1bit);
      dest.SetMonochrome(true);
      break;
    case ov8p:
      dest.SetPixelFormat(pf8bit);
      // A palette of any size other than 256 entries is replaced by the grey ramp.
      dest.SetPalette(fRGBPalette.size() == 256 ? fRGBPalette : TBitmap::GrayRamp());
      break;
    case ov8g:
    // These greys are reduced to one byte per pixel in the row loop below.
    case ov16g:
    case ov32f:
      dest.SetPixelFormat(pf8bit);
      dest.SetPalette(TBitmap::GrayRamp());
      break;
    case ov24RGB:
      dest.SetPixelFormat(pf24bit);
      break;
    case ov32RGB:
      dest.SetPixelFormat(pf32bit);
      break;
    case ovnull:
      return;
  }
  // When the size cannot be held, dest is left at 1x1 in the new format.
  if (!dest.SetSize(fWidth, fHeight)) return;
  // Copying the shorter of the two row lengths keeps either row from being overrun.
  const auto bytes = static_cast<std::size_t>(std::min(fRowLen, dest.BytesPerRow()));
  for (int y = 0; y < fHeight; ++y) {
    const std::uint8_t* s = ScanLine(y);
    std::uint8_t* d = dest.ScanLine(y);
    if (!s || !d) continue;
    if (fPixelFormat == ov16g) {
      // Example: the value 0x1234 lies as 34 12, and the pixel becomes 0x12.
      for (int x = 0; x < fWidth; ++x) d[x] = s[2 * x + 1];  // the high byte of the little-endian word
    } else if (fPixelFormat == ov32f) {
      for (int x = 0; x < fWidth; ++x) {
        float v;
        std::memcpy(&v, s + 4 * x, 4);
        // The scaled value is truncated and then clamped: 0.5 gives 127, -0.2 gives 0 and 1.5
        // gives 255.
        d[x] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(v * 255.0f), 0, 255));
      }
    } else {
      std::memcpy(d, s, bytes);
    }
  }
  ReleaseWorkingRow();
}

void TOVBitmap::CopyFromTBitmap(TBitmap& source) {
  // An image asked to keep its pixels in a framework bitmap takes the source's layout there.
  if (fLocation == ovTBitmap) {
    CopyIntoFrameworkBitmap(source);
    return;
  }

  const int w = source.Width(), h = source.Height();
  TPixelFormat sf = source.PixelFormat();
  // pfCustom holds no pixels, so the image is left as it was and only notified.
  if (sf == pfCustom) {
    Changed();
    return;
  }
  // Only a black-then-white palette matches ov1g, where 1 is white; any other 1-bit palette
  // expands to ov8p indices.
  const bool monochrome = sf == pf1bit && source.Palette().size() >= 2 && source.Palette()[0] == TRGB{} &&
                          source.Palette()[1] == TRGB{255, 255, 255};
  TOVPixelFormat format = ov24RGB;
  switch (sf) {
    case pf1bit:
      format = monochrome ? ov1g : ov8p;
      break;
    case pf4bit:
    case pf8bit:
      format = ov8p;
      break;
    case pf32bit:
      format = ov32RGB;
      break;
    default:
      format = ov24RGB;
      break;
  }
  if (!Allocate(w, h, format)) {
    Changed();
    return;
  }
  if (format == ov8p) {
    // The palette is padded to 256 entries with black, so a 16-entry 4-bit palette fills the first
    // 16.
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
          // Each bit becomes a palette index of 0 or 1.
          for (int x = 0; x < w; ++x) d[x] = OVRowBit(s, x);
        }
        break;
      case pf4bit:
        // The high nibble comes first: the byte 0xAB gives 0xA for the even pixel and 0xB for the
        // odd one.
        for (int x = 0; x < w; ++x) d[x] = (x & 1) ? (s[x >> 1] & 0x0F) : (s[x >> 1] >> 4);
        break;
      case pf8bit:
      case pf24bit:
      case pf32bit:
        // These formats lie the same way in both rasters, so rows copy byte for byte.
        std::memcpy(d, s, static_cast<std::size_t>(std::min(fRowLen, source.BytesPerRow())));
        break;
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

void TOVBitmap::CopyIntoFrameworkBitmap(TBitmap& source) {
  // Without a framework bitmap yet, an owned one is created and adopted as the storage.
  if (!FrameworkBitmap()) AdoptStorage(OVFrameworkBitmapStorage(nullptr, true), ovTBitmap);
  TBitmap& own = *FrameworkBitmap();
  const TPixelFormat sf = source.PixelFormat();
  // Only 1, 24 and 32 bits are copied as they are; every other format goes through colours into 24
  // bits.
  const TPixelFormat target = (sf == pf1bit || sf == pf24bit || sf == pf32bit) ? sf : pf24bit;
  // Emptying first means the format change converts no pixels.
  own.SetSize(0, 0);
  own.SetPixelFormat(target);
  own.SetSize(source.Width(), source.Height());
  if (target == pf1bit) own.SetPalette(source.Palette());
  for (int y = 0; y < source.Height(); ++y) {
    std::uint8_t* d = own.ScanLine(y);
    if (target == sf) {
      // Same format and same width give equal row lengths, so the source's whole row fits.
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
  fRowLen = own.BytesPerRow();
  Changed();
}

void TOVBitmap::EncapsulateTBitmap(TBitmap* obj, bool doFreeImage) {
  if (doFreeImage) FreeImage(true);
  if (!obj) return;
  TBitmap* current = FrameworkBitmap();
  // The same bitmap at the same size needs nothing.
  if (obj == current && obj->Width() == fWidth && obj->Height() == fHeight) return;
  if (obj != current) {
    if (!doFreeImage) FreeImage(true);
    // The bitmap is adopted as borrowed, so it is not deleted with the storage.
    AdoptStorage(OVFrameworkBitmapStorage(obj, false), ovTBitmap);
  }
  fWidth = obj->Width();
  fHeight = obj->Height();
  switch (obj->PixelFormat()) {
    case pf1bit:
      fPixelFormat = ov1g;
      break;
    case pf8bit:
      fPixelFormat = ov8p;
      fRGBPalette.assign(256, TRGB{});
      std::copy_n(obj->Palette().begin(), std::min<std::size_t>(256, obj->Palette().size()), fRGBPalette.begin());
      break;
    case pf24bit:
      fPixelFormat = ov24RGB;
      break;
    case pf32bit:
      fPixelFormat = ov32RGB;
      break;
    default:
      break;  // the pixel format stays as it was
  }
  fBitCount = PixelFormatBitCount(fPixelFormat);
  fChannelCount = PixelFormatChannelCount(fPixelFormat);
  fRowLen = obj->BytesPerRow();
  fFullReallocate = false;
}

// Re-reads size, format, row length and palette from the framework bitmap after outside code has
// changed it.
void TOVBitmap::UpdateFromTBitmap() {
  TBitmap* own = FrameworkBitmap();
  if (!own) return;
  TOVPixelFormat format = ov24RGB;
  switch (own->PixelFormat()) {
    case pf1bit:
      format = ov1g;
      break;
    case pf8bit:
      // A grey-ramp palette, or any 8-bit alpha channel, is read as ov8g and otherwise as ov8p.
      format = (fIsAlpha || own->PaletteIsGrayRamp()) ? ov8g : ov8p;
      break;
    case pf32bit:
      format = ov32RGB;
      break;
    default:
      format = ov24RGB;
      break;
  }
  fWidth = own->Width();
  fHeight = own->Height();
  fPixelFormat = format;
  fBitCount = PixelFormatBitCount(format);
  fChannelCount = PixelFormatChannelCount(format);
  fRowLen = own->BytesPerRow();
  // An alpha channel whose size no longer matches is reallocated and made fully opaque (255).
  if (fAlphaChannel && (fAlphaChannel->Width() != fWidth || fAlphaChannel->Height() != fHeight)) {
    fAlphaChannel->Allocate(fWidth, fHeight, ov8g);
    fAlphaChannel->Fill(255);
  }
  if (format == ov8p) {
    fRGBPalette.assign(256, TRGB{});
    std::copy_n(own->Palette().begin(), std::min<std::size_t>(256, own->Palette().size()), fRGBPalette.begin());
  }
}

TBitmap* TOVBitmap::VclBitmap() {
  // Moving the image to the ovTBitmap location first ensures a framework bitmap exists to return.
  SetLocation(ovTBitmap);
  return FrameworkBitmap();
}
