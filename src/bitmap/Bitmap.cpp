// Shape, rows and state of the image container. Where the pixels live is a storage kind
// (internal/PixelStorage.h); pixel conversion lives in convert/, copies in BitmapCopy.cpp,
// the alpha channel in AlphaChannel.cpp.
#include "bitmap/Bitmap.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "bitmap/FileBuffer.h"
#include "bitmap/internal/PixelStorage.h"
#include "bitmap/internal/RowStorage.h"

TOVBitmap::TOVBitmap() : fmemmap(std::make_unique<TOVFileBuffer>()), fMinFileSize(OVDefaultMinFileSize()) {}

TOVBitmap::TOVBitmap(int imageWidth, int imageHeight, TOVPixelFormat imagePixelFormat) : TOVBitmap() {
  Allocate(imageWidth, imageHeight, imagePixelFormat);
  fModified = false;
}

TOVBitmap::TOVBitmap(TOVBitmap& image) : TOVBitmap() {
  Assign(&image);
  fModified = false;
}

TOVBitmap::TOVBitmap(TOVBitmap& image, const TOVRect& rect) : TOVBitmap() {
  if (Allocate(rect.Right - rect.Left + 1, rect.Bottom - rect.Top + 1, image.PixelFormat())) {
    image.CopyPaletteTo(this);
    image.CopyRectTo(*this, rect.Left, rect.Top, 0, 0, fWidth, fHeight);
  }
  fModified = false;
}

TOVBitmap::TOVBitmap(TBitmap& image) : TOVBitmap() {
  CopyFromTBitmap(image);
  fModified = false;
}

TOVBitmap::~TOVBitmap() { FreeImage(true); }

// ---------------------------------------------------------------------------------------------
// Allocation

bool TOVBitmap::Allocate(int imageWidth, int imageHeight, TOVPixelFormat imagePixelFormat) {
  bool ok = true;
  if (fFullReallocate || imageWidth != fWidth || imageHeight != fHeight || imagePixelFormat != fPixelFormat) {
    std::unique_ptr<TOVPixelStorage> kept;
    if (fStorage && fStorage->KeptAcrossAllocation()) {
      fAlphaChannel.reset();
      kept = std::move(fStorage);
    } else {
      FreeImage(true);
    }
    fWidth = imageWidth;
    fHeight = imageHeight;
    fPixelFormat = imagePixelFormat;
    ok = AllocateImage(std::move(kept));
    if (!ok) {
      fWidth = 0;
      fHeight = 0;
      fRowLen = 0;
    }
    fFullReallocate = false;
  }
  Changed();
  return ok;
}

bool TOVBitmap::Allocate(int imageWidth, int imageHeight, TColor fillColor, int alpha) {
  const bool ok = Allocate(imageWidth, imageHeight, ov24RGB);
  if (!ok) return false;
  Fill(static_cast<double>(fillColor));
  if (alpha < 255) AlphaChannel()->Fill(std::clamp(alpha, 0, 255));
  return ok;
}

bool TOVBitmap::AllocateImage(std::unique_ptr<TOVPixelStorage> kept) {
  if (fWidth <= 0 || fHeight <= 0 || fPixelFormat == ovnull || fPixelFormat >= kPixelFormatCount) return false;
  if (fPixelFormat == ov8p) fRGBPalette.assign(256, TRGB{});
  fBitCount = PixelFormatBitCount(fPixelFormat);
  fChannelCount = PixelFormatChannelCount(fPixelFormat);
  fRowLen = OVRowLenFor(fWidth, fBitCount, fBitAlignment);
  if (fRowLen <= 0) return false;  // the row length does not fit: refuse rather than allocate short
  if (IsVirtual()) return true;

  TOVStorageRequest request;
  request.width = fWidth;
  request.height = fHeight;
  request.format = fPixelFormat;
  request.rowLen = fRowLen;
  request.location = fLocation;
  request.minFileSize = fMinFileSize;
  request.allocator = fMemoryAllocator;
  request.fileStore = fmemmap.get();
  fStorage = OVAllocateStorage(request, std::move(kept));
  fLocation = request.location;
  if (!fStorage) return false;
  fPixelFormat = request.format;
  fBitCount = PixelFormatBitCount(fPixelFormat);
  fChannelCount = PixelFormatChannelCount(fPixelFormat);
  fRowLen = request.rowLen;
  fFull = false;
  return true;
}

// Takes pixels that already exist (a caller's memory or framework bitmap) as the storage.
void TOVBitmap::AdoptStorage(std::unique_ptr<TOVPixelStorage> storage, TOVLocation location) {
  fStorage = std::move(storage);
  fLocation = location;
}

TOVLocation TOVBitmap::ScratchLocation() const { return OVScratchLocationFor(fLocation); }

int TOVBitmap::FragmentsCount() const { return fStorage ? fStorage->FragmentsCount() : 0; }
int TOVBitmap::RowsPerFragment() const { return fStorage ? fStorage->RowsPerFragment() : 0; }
bool TOVBitmap::EncapsulatedFromTBitmap() const {
  return fStorage && fStorage->Borrowed() && fStorage->FrameworkBitmap();
}
bool TOVBitmap::EncapsulatedFromMemory() const {
  return fStorage && fStorage->Borrowed() && !fStorage->FrameworkBitmap();
}
TBitmap* TOVBitmap::FrameworkBitmap() { return fStorage ? fStorage->FrameworkBitmap() : nullptr; }

void TOVBitmap::FreeImage(bool freeAlpha) {
  if (freeAlpha) fAlphaChannel.reset();
  fRGBPalette.clear();
  fStorage.reset();       // a disk storage unmaps the working row and every held row first
  fmemmap->DeAllocate();  // also a store whose allocation failed half-way
  fWidth = fHeight = fBitCount = fChannelCount = 0;
  fRowLen = 0;
  fFull = false;
  fVirtualBitmapRowBuffer.clear();
}

void TOVBitmap::Clear() {
  SetWidth(0);
  SetHeight(0);
}

bool TOVBitmap::IsEmpty() const { return fWidth == 0 || fHeight == 0 || fRowLen == 0 || fBitCount == 0; }

// Outside code may have changed a framework bitmap the image lives in.
int TOVBitmap::BitCount() {
  UpdateFromTBitmap();
  return fBitCount;
}

int TOVBitmap::ChannelCount() {
  UpdateFromTBitmap();
  return fChannelCount;
}

// ---------------------------------------------------------------------------------------------
// Rows

// True when the top row has the highest address: a bottom-up block or a framework bitmap.
// Loops whose rows are independent then run from the bottom row, walking up through memory,
// which processors stream far faster than a walk down.
bool TOVBitmap::RowsRunUpward() const { return fStorage && fStorage->FirstRowHighest() && fOrigin == ovboBOTTOMLEFT; }

// False for disk rows: such a row is valid only until the next ScanLine of its image.
bool TOVBitmap::RowsOutliveNextScanLine() const { return !fStorage || fStorage->RowsStayValid(); }

void TOVBitmap::ReleaseWorkingRow() {
  if (fStorage) fStorage->ReleaseRows();
}

std::uint8_t* TOVBitmap::ScanLine(int row) {
  if (IsVirtual()) return VirtualRow(row);
  return fStorage ? fStorage->Row(PhysicalRow(row), fAccess) : nullptr;
}

std::uint8_t* TOVBitmap::GetRow(int row) {
  if (IsVirtual()) return VirtualRow(row);
  return fStorage ? fStorage->HoldRow(PhysicalRow(row), fAccess) : nullptr;
}

void TOVBitmap::FreeRow(int row) {
  if (fStorage && !IsVirtual()) fStorage->FreeHeldRow(PhysicalRow(row));
}

std::uint8_t* TOVBitmap::GetSegment(int row, int col, int width) {
  const std::int64_t offset = (fBitCount / 8) * static_cast<std::int64_t>(col);
  if (IsVirtual()) {
    std::uint8_t* rowBuffer = VirtualRow(row);  // renders the whole row; the segment is part of it
    return rowBuffer ? rowBuffer + offset : nullptr;
  }
  if (!fStorage) return nullptr;
  const std::int64_t bytes = (static_cast<std::int64_t>(width) * fBitCount + 7) / 8;
  return fStorage->Segment(PhysicalRow(row), offset, bytes, fAccess);
}

std::uint8_t* TOVBitmap::Memory() { return fStorage ? fStorage->Memory() : nullptr; }

std::uint8_t* TOVBitmap::VirtualRow(int row) {
  if (fRowLen <= 0) return nullptr;
  if (fVirtualBitmapRowBuffer.size() != static_cast<std::size_t>(fRowLen)) {
    fVirtualBitmapRowBuffer.assign(static_cast<std::size_t>(fRowLen), 0);
  }
  std::uint8_t* buffer = fVirtualBitmapRowBuffer.data();
  if (fVirtualBitmapProvider) {
    fVirtualBitmapProvider->GetRow(*this, row, buffer);
  } else if (fOnRenderVirtualPixel) {
    const int bytesPerPixel = std::max(1, fBitCount / 8);
    for (int x = 0; x < fWidth; ++x) {
      // A 1-bit row hands the handler the byte that holds the pixel.
      std::uint8_t* dest = fBitCount == 1 ? buffer + x / 8 : buffer + static_cast<std::int64_t>(x) * bytesPerPixel;
      fOnRenderVirtualPixel(*this, x, row, dest);
    }
  }
  return buffer;
}

void TOVBitmap::SetVirtualBitmapProvider(std::unique_ptr<TOVVirtualBitmapProvider> provider) {
  fVirtualBitmapProvider = std::move(provider);
}

// ---------------------------------------------------------------------------------------------
// Shape, format and storage setters

void TOVBitmap::CopyRowsFrom(TOVBitmap& source) {
  const int rows = std::min(fHeight, source.fHeight);
  const std::int64_t bytes = std::min(fRowLen, source.fRowLen);
  if (rows <= 0 || bytes <= 0) return;
  const TOVDataAccess sourceAccess = source.fAccess, ownAccess = fAccess;
  source.fAccess = TOVDataAccess{ovdRead};
  fAccess = TOVDataAccess{ovdWrite};
  const bool sameLayout = fStorage && source.fStorage && fRowLen == source.fRowLen && fHeight == source.fHeight &&
                          fOrigin == source.fOrigin;
  if (!sameLayout || !source.fStorage->CopyOutTo(*fStorage, fRowLen * fHeight)) {
    const bool bottomFirst = RowsRunUpward();
    for (int i = 0; i < rows; ++i) {
      const int y = bottomFirst ? rows - 1 - i : i;
      const std::uint8_t* from = source.ScanLine(y);
      std::uint8_t* to = ScanLine(y);
      if (from && to) std::memcpy(to, from, static_cast<std::size_t>(bytes));
    }
  }
  ReleaseWorkingRow();
  source.ReleaseWorkingRow();
  source.fAccess = sourceAccess;
  fAccess = ownAccess;
}

void TOVBitmap::SetWidth(int value) { ChangeSize(value, fHeight); }
void TOVBitmap::SetHeight(int value) { ChangeSize(fWidth, value); }

// The Width and Height setters: keep the content of the area both sizes share.
void TOVBitmap::ChangeSize(int newWidth, int newHeight) {
  if (IsVirtual()) {
    fWidth = newWidth;
    fHeight = newHeight;
    if (fPixelFormat != ovnull) fRowLen = std::max<std::int64_t>(0, OVRowLenFor(fWidth, fBitCount, fBitAlignment));
    Changed();
    return;
  }
  if (fStorage && newWidth > 0 && newHeight > 0 && fStorage->ResizeInPlace(newWidth, newHeight)) {
    UpdateFromTBitmap();
    Changed();
    return;
  }
  if (fPixelFormat == ovnull || newWidth <= 0 || newHeight <= 0) {
    // Nothing to keep: an image without a format only stores the value, a zero size empties it.
    if (newWidth <= 0 || newHeight <= 0) {
      FreeImage(true);
      fFullReallocate = true;
    }
    fWidth = std::max(newWidth, 0);
    fHeight = std::max(newHeight, 0);
    Changed();
    return;
  }
  TOVBitmap temp;
  SwitchTo(temp);
  CopyNonPixelStateFrom(temp);
  if (!Allocate(newWidth, newHeight, temp.fPixelFormat)) {
    TakeBackPixelsFrom(temp);
    return;
  }
  if (!temp.IsEmpty()) {
    // Rows are matched from the top, whatever the origin.
    CopyRowsFrom(temp);
    temp.CopyPaletteTo(this);
    if (auto alpha = temp.DetachAlphaChannel(false)) {
      alpha->ChangeSize(newWidth, newHeight);
      ReplaceAlphaChannel(std::move(alpha));
    }
  }
  fFull = false;
  Changed();
}

// Settings that a move of the pixels to a temporary must not lose.
void TOVBitmap::CopyNonPixelStateFrom(const TOVBitmap& source) {
  fOrigin = source.fOrigin;
  fBitAlignment = source.fBitAlignment;
  fMemoryAllocator = source.fMemoryAllocator;
  fDefaultDitherMethod = source.fDefaultDitherMethod;
  fBlackValue = source.fBlackValue;
  fWhiteValue = source.fWhiteValue;
  fPaletteUsed = source.fPaletteUsed;
  fMinFileSize = source.fMinFileSize;
  OnChanged = source.OnChanged;
  OnProgress = source.OnProgress;
  fModified = source.fModified;
}

void TOVBitmap::SetPixelFormat(TOVPixelFormat value) {
  if (value == fPixelFormat) return;
  if (IsVirtual() || IsEmpty()) {
    fPixelFormat = value;
    Changed();
    return;
  }
  if (fStorage && fStorage->ReformatsInPlace()) {
    ConvertInPlace(value);
    Changed();
    return;
  }
  TOVBitmap temp;
  SwitchTo(temp);
  CopyNonPixelStateFrom(temp);
  if (!Allocate(temp.fWidth, temp.fHeight, value)) {
    TakeBackPixelsFrom(temp);
    return;
  }
  if (value == ov8p) fPaletteUsed = temp.fPaletteUsed;
  CopyAndConvertFormat(temp);
  // The temporary took the grey stretch with it; it was consumed by the conversion.
  fBlackValue = temp.fBlackValue;
  fWhiteValue = temp.fWhiteValue;
  if (auto alpha = temp.DetachAlphaChannel(false)) ReplaceAlphaChannel(std::move(alpha));
  Changed();
}

void TOVBitmap::SetLocation(TOVLocation value) {
  if (value == fLocation) return;
  if (IsEmpty() || IsVirtual()) {
    fLocation = value;
    fFullReallocate = true;
    return;
  }
  TOVBitmap temp;
  SwitchTo(temp);
  CopyNonPixelStateFrom(temp);
  fLocation = value;
  const bool allocated = Allocate(temp.fWidth, temp.fHeight, temp.fPixelFormat);
  if (!allocated || fLocation == temp.fLocation) {
    // The new place cannot hold the image, or the allocator settled where it already was:
    // take the original pixels back rather than copying them over themselves.
    TakeBackPixelsFrom(temp);
    return;
  }
  CopyRowsFrom(temp);
  temp.CopyPaletteTo(this);
  if (auto alpha = temp.DetachAlphaChannel(false)) ReplaceAlphaChannel(std::move(alpha));
  Changed();
}

void TOVBitmap::SetOrigin(TOVBitmapOrigin value) {
  if (value == fOrigin) return;
  if (!IsEmpty() && !IsVirtual()) {
    // Swap stored rows so the picture stays where callers see it.
    std::vector<std::uint8_t> upper(static_cast<std::size_t>(fRowLen));
    for (int y = 0; y < fHeight / 2; ++y) {
      std::uint8_t* a = GetRow(y);
      std::uint8_t* b = GetRow(fHeight - 1 - y);
      if (a && b) {
        std::memcpy(upper.data(), a, upper.size());
        std::memcpy(a, b, upper.size());
        std::memcpy(b, upper.data(), upper.size());
      }
      FreeRow(y);
      FreeRow(fHeight - 1 - y);
    }
  }
  fOrigin = value;
  if (fAlphaChannel) fAlphaChannel->SetOrigin(value);
  Changed();
}

void TOVBitmap::SetBitAlignment(int value) {
  if (value == fBitAlignment) return;
  if (value != 8 && value != 16 && value != 32 && value != 64) return;  // only whole-byte units
  if (IsVirtual() || IsEmpty()) {
    fBitAlignment = value;
    if (IsVirtual() && fPixelFormat != ovnull) fRowLen = OVRowLenFor(fWidth, fBitCount, fBitAlignment);
    fFullReallocate = true;
    return;
  }
  if (!fStorage || !fStorage->FollowsAlignment()) {  // takes effect at the next allocation
    fFullReallocate = true;
    return;
  }
  TOVBitmap temp;
  SwitchTo(temp);
  CopyNonPixelStateFrom(temp);
  fBitAlignment = value;
  if (!Allocate(temp.fWidth, temp.fHeight, temp.fPixelFormat)) {
    TakeBackPixelsFrom(temp);
    return;
  }
  CopyRowsFrom(temp);
  temp.CopyPaletteTo(this);
  if (auto alpha = temp.DetachAlphaChannel(false)) ReplaceAlphaChannel(std::move(alpha));
  Changed();
}

// A setter whose new storage cannot be allocated leaves the image as it was, old size, format
// and alignment included, rather than empty: the caller sees the setting unchanged.
void TOVBitmap::TakeBackPixelsFrom(TOVBitmap& temp) {
  FreeImage(true);
  temp.SwitchTo(*this);
  fFullReallocate = false;
}

void TOVBitmap::SetMemoryAllocator(TOVMemoryAllocator value) {
  FreeImage(true);
  fFullReallocate = true;
  fMemoryAllocator = value;
}

// ---------------------------------------------------------------------------------------------
// Palette

TRGB TOVBitmap::GetPalette(int index) const {
  if (index < 0 || index >= PaletteLength()) return TRGB{};
  return fRGBPalette[static_cast<std::size_t>(index)];
}

void TOVBitmap::SetPalette(int index, TRGB value) {
  if (index < 0 || index >= PaletteLength()) return;
  fRGBPalette[static_cast<std::size_t>(index)] = value;
  PaletteChanged();
  Changed();
}

void TOVBitmap::CopyPaletteTo(TOVBaseBitmap* dest) {
  auto* target = dynamic_cast<TOVBitmap*>(dest);
  if (!target || target == this) return;
  target->fRGBPalette.clear();
  target->fPaletteUsed = 256;
  if (!fRGBPalette.empty()) {
    target->fRGBPalette = fRGBPalette;
    target->fPaletteUsed = fPaletteUsed;
    target->PaletteChanged();
  }
}

// A storage that keeps a palette of its own (a framework bitmap) follows the image's.
void TOVBitmap::PaletteChanged() {
  if (fStorage) fStorage->PaletteChanged(fRGBPalette);
}

// ---------------------------------------------------------------------------------------------
// State

void TOVBitmap::Changed() {
  fModified = true;
  if (OnChanged) OnChanged(this);
}

void TOVBitmap::SetModified(bool value) {
  if (value) {
    Changed();
  } else {
    fModified = false;
  }
}

void TOVBitmap::SetParamsEnabled(bool value) {
  if (value == ParamsEnabled()) return;
  fIOParams = value ? OVCreateImageParams() : nullptr;
}

void InvertImageBits(TOVBitmap& bitmap) {
  const std::int64_t words = bitmap.RowLen() / 2;
  for (int y = 0; y < bitmap.Height(); ++y) {
    std::uint8_t* row = bitmap.ScanLine(y);
    if (!row) continue;
    for (std::int64_t i = 0; i < words * 2; ++i) row[i] = static_cast<std::uint8_t>(~row[i]);
  }
}
