// The 8-bit alpha channel: created on demand, fully opaque at first, with the Full flag that
// lets renderers skip blending.
#include <algorithm>
#include <cstring>

#include "bitmap/Bitmap.h"
#include "bitmap/convert/Resample.h"

// Creates the channel on the first call and returns it afterwards. An alpha bitmap has no channel
// of its own and returns null. A new channel copies the owner's minimum file size and origin. It
// is filled with 255 only when the owner has a positive size and the allocation succeeds. It is
// then marked unmodified, so creating it does not count as an edit.
TOVBitmap* TOVBitmap::AlphaChannel() {
  if (fIsAlpha) return nullptr;
  if (!fAlphaChannel) {
    auto alpha = std::make_unique<TOVBitmap>();
    alpha->fIsAlpha = true;
    alpha->fLocation = ScratchLocation();
    alpha->fMinFileSize = fMinFileSize;
    alpha->fOrigin = fOrigin;
    if (fWidth > 0 && fHeight > 0 && alpha->Allocate(fWidth, fHeight, ov8g)) alpha->Fill(255);
    alpha->fModified = false;
    fAlphaChannel = std::move(alpha);
  }
  return fAlphaChannel.get();
}

std::uint8_t TOVBitmap::Alpha(int x, int y) {
  // Reading alpha creates the channel if needed. A null row reads as 255, fully opaque.
  TOVBitmap* alpha = fIsAlpha ? this : AlphaChannel();
  const std::uint8_t* row = alpha ? alpha->ScanLine(y) : nullptr;
  return row ? row[x] : 255;
}

void TOVBitmap::SetAlpha(int x, int y, std::uint8_t value) {
  TOVBitmap* alpha = fIsAlpha ? this : AlphaChannel();
  std::uint8_t* row = alpha ? alpha->ScanLine(y) : nullptr;
  if (!row) return;
  row[x] = value;
  // Only clears Full. Writing 255 back never sets Full again; SyncFull recomputes it.
  if (value != 255) alpha->fFull = false;
  Changed();
}

void TOVBitmap::RemoveAlphaChannel(bool merge, TColor backgroundColor) {
  if (fIsAlpha || !fAlphaChannel) return;
  // Only 24-bit RGB is blended; for any other format the channel is simply dropped.
  if (merge && fPixelFormat == ov24RGB) {
    const TRGB bg = ColorToRGB(backgroundColor);
    std::vector<std::uint8_t> alphaRow(static_cast<std::size_t>(fWidth));
    auto blend = [](int v, int background, int a) {
      // floor((v − bg) × a / 256), also for negative differences
      const int diff = (v - background) * a;
      // For example, v=0, bg=255, a=128: diff=-32640, q=-((32640+255)/256)=-128, so the result is
      // 127.
      const int q = diff >= 0 ? diff / 256 : -((-diff + 255) / 256);
      return static_cast<std::uint8_t>(background + q);
    };
    for (int y = 0; y < fHeight; ++y) {
      const std::uint8_t* a = fAlphaChannel->ScanLine(y);
      if (!a) continue;
      std::memcpy(alphaRow.data(), a, alphaRow.size());
      auto* px = reinterpret_cast<TRGB*>(ScanLine(y));
      if (!px) continue;
      for (int x = 0; x < fWidth; ++x) {
        const int al = alphaRow[static_cast<std::size_t>(x)];
        px[x] = TRGB{blend(px[x].b, bg.b, al), blend(px[x].g, bg.g, al), blend(px[x].r, bg.r, al)};
      }
    }
  }
  fAlphaChannel.reset();
  Changed();
}

// Takes ownership and marks the bitmap as alpha; null removes the channel. Size and format are not
// checked here; SyncAlphaChannel fits them.
void TOVBitmap::ReplaceAlphaChannel(std::unique_ptr<TOVBitmap> value) {
  fAlphaChannel = std::move(value);
  if (fAlphaChannel) fAlphaChannel->fIsAlpha = true;
}

std::unique_ptr<TOVBitmap> TOVBitmap::DetachAlphaChannel(bool createIfNotExists) {
  if (createIfNotExists) AlphaChannel();
  // The detached bitmap loses its alpha mark and so acts as an ordinary image. A later
  // AlphaChannel call builds a fresh opaque channel.
  if (fAlphaChannel) fAlphaChannel->fIsAlpha = false;
  return std::move(fAlphaChannel);
}

// With no channel, this only creates the opaque default. Otherwise it converts the channel to
// 8-bit grey, resamples it to the owner's size (bicubic when antiAlias is set, else rfNone) and
// recomputes Full.
void TOVBitmap::SyncAlphaChannel(bool antiAlias) {
  if (fIsAlpha) return;
  if (!fAlphaChannel) {
    AlphaChannel();
    return;
  }
  if (fAlphaChannel->PixelFormat() != ov8g) fAlphaChannel->SetPixelFormat(ov8g);
  if (fAlphaChannel->Width() != fWidth || fAlphaChannel->Height() != fHeight) {
    OVResample(*fAlphaChannel, fWidth, fHeight, antiAlias ? rfBicubic : rfNone);
  }
  fAlphaChannel->SyncFull();
}

void TOVBitmap::SyncFull() {
  // Bytes per row rounded up to whole bytes. For example, width 10 at 1 bit gives (10+7)/8 = 2,
  // and at 8 bits gives 10.
  const std::size_t bytes = static_cast<std::size_t>((static_cast<std::int64_t>(fWidth) * fBitCount + 7) / 8);
  // An empty bitmap never counts as full.
  bool full = !IsEmpty();
  const TOVDataAccess kept = fAccess;
  // Access is switched to read for the row scan, and the previous access is restored afterwards.
  fAccess = TOVDataAccess{ovdRead};
  for (int y = 0; y < fHeight && full; ++y) {
    const std::uint8_t* row = ScanLine(y);
    if (!row) {
      full = false;
      break;
    }
    full = std::all_of(row, row + bytes, [](std::uint8_t b) { return b == 255; });
  }
  ReleaseWorkingRow();
  fAccess = kept;
  fFull = full;
}
