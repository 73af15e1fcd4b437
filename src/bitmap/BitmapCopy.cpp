// Whole-image and rectangle copies, the hand-over of storage between containers, cropping and
// adopting or copying outside memory.
#include <algorithm>
#include <cstring>
#include <utility>

#include "bitmap/Bitmap.h"
#include "bitmap/FileBuffer.h"
#include "bitmap/convert/PixelConversion.h"
#include "bitmap/internal/PixelStorage.h"
#include "bitmap/internal/RowStorage.h"

// Moves the pixels, palette, alpha channel, virtual-row sources and event handlers into `target`
// and leaves this image empty: zero size, ovnull format, bottom-left origin, and a forced full
// reallocation next time. Location, alignment, allocator, grey stretch, dither method and the
// other settings are copied, so this image keeps them too. fIsAlpha, the parameters, the filename
// and the saved states do not move.
void TOVBitmap::SwitchTo(TOVBitmap& target) {
  if (&target == this) return;
  // Freeing first releases the target's old storage and deallocates its file store, so the store
  // swapped back to this image is an empty one.
  target.FreeImage(true);

  std::swap(target.fmemmap, fmemmap);     // this keeps the target's fresh, unallocated store
  target.fStorage = std::move(fStorage);  // a disk storage goes with the store it writes through
  target.fRGBPalette = std::move(fRGBPalette);
  fRGBPalette.clear();
  target.fPaletteUsed = fPaletteUsed;
  target.fAlphaChannel = std::move(fAlphaChannel);
  target.fOrigin = std::exchange(fOrigin, ovboBOTTOMLEFT);
  target.fWidth = std::exchange(fWidth, 0);
  target.fHeight = std::exchange(fHeight, 0);
  target.fBitCount = std::exchange(fBitCount, 0);
  target.fChannelCount = std::exchange(fChannelCount, 0);
  target.fRowLen = std::exchange(fRowLen, 0);
  target.fPixelFormat = std::exchange(fPixelFormat, ovnull);
  target.fLocation = fLocation;
  target.fFull = std::exchange(fFull, false);
  target.fMinFileSize = fMinFileSize;
  target.fDefaultDitherMethod = fDefaultDitherMethod;
  target.fBlackValue = fBlackValue;
  target.fWhiteValue = fWhiteValue;
  target.fChannelOffset = fChannelOffset;
  target.fEnableChannelOffset = fEnableChannelOffset;
  target.fContrast = fContrast;
  target.fBitAlignment = fBitAlignment;
  target.fMemoryAllocator = fMemoryAllocator;
  target.fFullReallocate = std::exchange(fFullReallocate, true);
  target.fOnRenderVirtualPixel = std::move(fOnRenderVirtualPixel);
  fOnRenderVirtualPixel = nullptr;
  target.fVirtualBitmapProvider = std::move(fVirtualBitmapProvider);
  target.fVirtualBitmapRowBuffer = std::move(fVirtualBitmapRowBuffer);
  fVirtualBitmapRowBuffer.clear();
  target.OnChanged = std::move(OnChanged);
  OnChanged = nullptr;
  target.OnProgress = std::move(OnProgress);
  OnProgress = nullptr;
  target.fModified = fModified;
}

// Pushes a duplicate of the current image onto the saved-state stack. The pixels first move into
// `copy`, this image takes its settings back, and Assign then copies the pixels back into fresh
// storage, because SwitchTo set fFullReallocate. Both images end up with the same handlers.
void TOVBitmap::SaveState() {
  auto copy = std::make_unique<TOVBitmap>();
  SwitchTo(*copy);
  CopyNonPixelStateFrom(*copy);
  fLocation = copy->fLocation;
  Assign(copy.get());
  fSavedBitmaps.push_back(std::move(copy));
}

// Pops the most recent saved image and swaps it into this one; SwitchTo frees the current pixels
// first. Returns false with nothing changed when the stack is empty.
bool TOVBitmap::RestoreState() {
  if (fSavedBitmaps.empty()) return false;
  std::unique_ptr<TOVBitmap> saved = std::move(fSavedBitmaps.back());
  fSavedBitmaps.pop_back();
  auto onChanged = OnChanged;
  auto onProgress = OnProgress;
  saved->SwitchTo(*this);
  // A saved image without handlers would clear them, so the handlers this image had before the
  // restore are put back in that case.
  if (!OnChanged) OnChanged = std::move(onChanged);
  if (!OnProgress) OnProgress = std::move(onProgress);
  Changed();
  return true;
}

void TOVBitmap::Assign(TOVBaseBitmap* source) { AssignEx(source, true); }

void TOVBitmap::AssignEx(TOVBaseBitmap* source, bool assignParams) {
  auto* src = dynamic_cast<TOVBitmap*>(source);
  if (!src || src == this) return;
  // An empty source empties this image but keeps the source's format for a later Allocate, unless
  // the storage kind asks to be kept, in which case nothing changes at all.
  if (src->IsEmpty()) {
    if (fStorage && fStorage->KeptWhenAssignedEmpty()) return;
    FreeImage(true);
    fPixelFormat = src->fPixelFormat;
    fFullReallocate = true;
    Changed();
    return;
  }
  // Alignment and origin are set before allocating because they fix the row layout, and
  // CopyRowsFrom only takes its whole-block copy when the origins match. If allocation fails, the
  // rows are skipped but the settings below are still copied.
  fBitAlignment = src->fBitAlignment;
  fOrigin = src->fOrigin;
  fFullReallocate = true;
  if (Allocate(src->fWidth, src->fHeight, src->fPixelFormat)) CopyRowsFrom(*src);
  fFullReallocate = true;  // the next Allocate lays the pixels out anew
  fFull = src->fFull;
  // An image that is itself an alpha channel does not get an alpha channel of its own.
  if (!fIsAlpha) {
    if (src->fAlphaChannel) {
      AlphaChannel()->Assign(src->fAlphaChannel.get());
    } else {
      fAlphaChannel.reset();
    }
  }
  src->CopyPaletteTo(this);
  fDefaultDitherMethod = src->fDefaultDitherMethod;
  fBlackValue = src->fBlackValue;
  fWhiteValue = src->fWhiteValue;
  fChannelOffset = src->fChannelOffset;
  fEnableChannelOffset = src->fEnableChannelOffset;
  fContrast = src->fContrast;
  if (assignParams && fIOParams && src->fIOParams) fIOParams->Assign(*src->fIOParams);
  Changed();
}

// Copies only pixels and palette. This image's own alpha channel, grey stretch, dither method and
// parameters stay. An empty or non-TOVBitmap source is ignored.
void TOVBitmap::AssignImage(TOVBaseBitmap* source) {
  auto* src = dynamic_cast<TOVBitmap*>(source);
  if (!src || src == this || src->IsEmpty()) return;
  fBitAlignment = src->fBitAlignment;
  fOrigin = src->fOrigin;
  fFullReallocate = true;
  // Allocate drops the alpha channel when it reallocates, so it is held aside and put back
  // afterwards.
  std::unique_ptr<TOVBitmap> keptAlpha = std::move(fAlphaChannel);
  if (Allocate(src->fWidth, src->fHeight, src->fPixelFormat)) CopyRowsFrom(*src);
  fFullReallocate = true;
  fAlphaChannel = std::move(keptAlpha);
  src->CopyPaletteTo(this);
  fFull = false;
  Changed();
}

void TOVBitmap::CopyRectTo(TOVBitmap& dest, int srcX, int srcY, int dstX, int dstY, int rectWidth, int rectHeight,
                           bool copyAlpha) {
  // A negative destination position moves the source origin instead.
  if (dstX < 0) {
    srcX -= dstX;
    rectWidth += dstX;
    dstX = 0;
  }
  if (dstY < 0) {
    srcY -= dstY;
    rectHeight += dstY;
    dstY = 0;
  }
  if (srcX < 0) {
    dstX -= srcX;
    rectWidth += srcX;
    srcX = 0;
  }
  if (srcY < 0) {
    dstY -= srcY;
    rectHeight += srcY;
    srcY = 0;
  }
  rectWidth = std::min({rectWidth, fWidth - srcX, dest.fWidth - dstX});
  rectHeight = std::min({rectHeight, fHeight - srcY, dest.fHeight - dstY});
  if (rectWidth <= 0 || rectHeight <= 0 || &dest == this) return;

  const TOVPixelFormat from = fPixelFormat, to = dest.fPixelFormat;
  // ov1g has fBitCount / 8 == 0, so a 1-bit source always takes the per-bit path. The only
  // supported pairs are equal formats and ov1g into ov1g or ov24RGB; any other pair returns
  // without copying.
  const bool sameBytes = from == to && from != ov1g;
  if (!sameBytes && !(from == ov1g && (to == ov1g || to == ov24RGB))) return;
  std::vector<std::uint8_t> line(static_cast<std::size_t>(fRowLen));
  const int bytesPerPixel = fBitCount / 8;
  for (int y = 0; y < rectHeight; ++y) {
    const std::uint8_t* s = ScanLine(srcY + y);
    if (!s) continue;
    std::memcpy(line.data(), s, line.size());  // file rows: the next ScanLine may release it
    std::uint8_t* d = dest.ScanLine(dstY + y);
    if (!d) continue;
    if (sameBytes) {
      std::memcpy(d + static_cast<std::int64_t>(dstX) * bytesPerPixel,
                  line.data() + static_cast<std::int64_t>(srcX) * bytesPerPixel,
                  static_cast<std::size_t>(rectWidth) * static_cast<std::size_t>(bytesPerPixel));
    } else if (to == ov1g) {
      for (int x = 0; x < rectWidth; ++x) OVSetRowBit(d, dstX + x, OVRowBit(line.data(), srcX + x));
    } else {
      auto* px = reinterpret_cast<TRGB*>(d) + dstX;
      for (int x = 0; x < rectWidth; ++x) {
        // A set 1-bit pixel becomes white (255, 255, 255) and a clear one black.
        const std::uint8_t v = OVRowBit(line.data(), srcX + x) ? 255 : 0;
        px[x] = TRGB{v, v, v};
      }
    }
  }
  if (copyAlpha && fAlphaChannel) {
    TOVBitmap* destAlpha = dest.AlphaChannel();
    // Read before the copy: the destination alpha counts as full afterwards only if both alpha
    // channels were full before it.
    const bool bothFull = fAlphaChannel->fFull && destAlpha->fFull;
    fAlphaChannel->CopyRectTo(*destAlpha, srcX, srcY, dstX, dstY, rectWidth, rectHeight, false);
    destAlpha->fFull = bothFull;
  }
  dest.Changed();
}

// x2 and y2 are inclusive. A rectangle covering the whole image is a no-op. Edges outside the
// image are clipped by CopyRectTo, and the allocated size is kept.
void TOVBitmap::Crop(int x1, int y1, int x2, int y2) {
  if (x2 < x1 || y2 < y1) return;
  if (x1 == 0 && y1 == 0 && x2 == fWidth - 1 && y2 == fHeight - 1) return;
  TOVBitmap cropped;
  cropped.fLocation = ScratchLocation();
  cropped.fMinFileSize = fMinFileSize;
  cropped.fOrigin = fOrigin;
  if (!cropped.Allocate(x2 - x1 + 1, y2 - y1 + 1, fPixelFormat)) return;
  CopyRectTo(cropped, x1, y1, 0, 0, cropped.fWidth, cropped.fHeight, false);
  if (fPixelFormat == ov8p) CopyPaletteTo(&cropped);
  std::unique_ptr<TOVBitmap> alpha;
  // The alpha channel is cropped with the same rectangle and reattached after AssignImage has
  // replaced the pixels.
  if (fAlphaChannel) {
    fAlphaChannel->Crop(x1, y1, x2, y2);
    alpha = std::move(fAlphaChannel);
  }
  AssignImage(&cropped);
  if (alpha) ReplaceAlphaChannel(std::move(alpha));
}

void TOVBitmap::EncapsulateMemory(void* mem, int bmpWidth, int bmpHeight, TOVPixelFormat bmpPixelFormat,
                                  bool doFreeImage, TOVBitmapOrigin origin) {
  // With doFreeImage the image is emptied even when the arguments are rejected. Without it, an
  // invalid call leaves the current image untouched.
  if (doFreeImage) FreeImage(true);
  if (!mem || bmpWidth <= 0 || bmpHeight <= 0 || bmpPixelFormat == ovnull || bmpPixelFormat >= kPixelFormatCount) {
    return;
  }
  if (!doFreeImage) FreeImage(true);  // the old storage cannot coexist with the adopted block
  fOrigin = origin;
  fWidth = bmpWidth;
  fHeight = bmpHeight;
  fPixelFormat = bmpPixelFormat;
  fBitCount = PixelFormatBitCount(bmpPixelFormat);
  fChannelCount = PixelFormatChannelCount(bmpPixelFormat);
  // The row stride comes from this image's current bit alignment, so `mem` must already be laid
  // out with that stride; the block is borrowed, not copied.
  fRowLen = OVRowLenFor(bmpWidth, fBitCount, fBitAlignment);
  if (fRowLen < 0) {
    fWidth = fHeight = fBitCount = fChannelCount = 0;
    fRowLen = 0;
    return;
  }
  if (bmpPixelFormat == ov8p) fRGBPalette.assign(256, TRGB{});
  AdoptStorage(OVBorrowMemory(static_cast<std::uint8_t*>(mem), fRowLen, fHeight), ovMemory);
  fFullReallocate = true;
  fFull = false;
  Changed();
}

void TOVBitmap::CopyFromMemory(const void* srcBuffer, int srcWidth, int srcHeight, TOVPixelFormat srcPixelFormat,
                               TOVBitmapOrigin srcOrigin, std::int64_t srcRowLen) {
  // srcRowLen is the source's stride in bytes. Each row copies the smaller of that and this
  // image's row length, so padding differences are tolerated.
  if (!srcBuffer || srcRowLen <= 0) return;
  if (!Allocate(srcWidth, srcHeight, srcPixelFormat)) return;
  const auto* base = static_cast<const std::uint8_t*>(srcBuffer);
  const std::size_t bytes = static_cast<std::size_t>(std::min(srcRowLen, fRowLen));
  for (int y = 0; y < fHeight; ++y) {
    // ScanLine rows count from the top. For a bottom-left source of height 4, row y = 0 is read
    // from stored row 3.
    const int stored = srcOrigin == ovboTOPLEFT ? y : fHeight - 1 - y;
    std::uint8_t* row = ScanLine(y);
    if (row) std::memcpy(row, base + static_cast<std::int64_t>(stored) * srcRowLen, bytes);
  }
  fFull = false;
  Changed();
}
