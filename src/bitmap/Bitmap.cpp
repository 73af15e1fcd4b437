// Storage, rows, shape and state of the image container. Pixel conversion lives in
// PixelConversion.cpp, copies in BitmapCopy.cpp, the alpha channel in AlphaChannel.cpp.
#include "bitmap/Bitmap.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "bitmap/FileBuffer.h"
#include "bitmap/FrameworkBitmap.h"
#include "bitmap/internal/AllocationLimit.h"
#include "bitmap/internal/RowStorage.h"
#include "settings/GlobalSettings.h"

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

TOVBitmap::~TOVBitmap() {
  FreeImage(true);
  if (fBitmap && !fEncapsulatedFromTBitmap) delete fBitmap;
  fBitmap = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Allocation

bool TOVBitmap::Allocate(int imageWidth, int imageHeight, TOVPixelFormat imagePixelFormat) {
  bool ok = true;
  if (fFullReallocate || imageWidth != fWidth || imageHeight != fHeight || imagePixelFormat != fPixelFormat) {
    if (fEncapsulatedFromTBitmap) {
      fAlphaChannel.reset();
    } else {
      FreeImage(true);
    }
    fWidth = imageWidth;
    fHeight = imageHeight;
    fPixelFormat = imagePixelFormat;
    ok = AllocateImage();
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

bool TOVBitmap::AllocateImage() {
  if (fWidth <= 0 || fHeight <= 0 || fPixelFormat == ovnull || fPixelFormat >= kPixelFormatCount) return false;
  if (fPixelFormat == ov8p) fRGBPalette.assign(256, TRGB{});
  fBitCount = PixelFormatBitCount(fPixelFormat);
  fChannelCount = PixelFormatChannelCount(fPixelFormat);
  fRowLen = OVRowLenFor(fWidth, fBitCount, fBitAlignment);
  if (fRowLen <= 0) return false;  // the row length does not fit: refuse rather than allocate short
  if (IsVirtual()) return true;

  const std::int64_t size = fRowLen * fHeight;
  if (fLocation == ovFile && size <= fMinFileSize) fLocation = ovMemory;
  if (fLocation == ovMemory && size > fMinFileSize) fLocation = ovFile;

  if (fLocation == ovFile && !AllocateFileStore()) fLocation = ovMemory;
  if (fLocation == ovMemory) {
    if (!AllocateBlock() && !AllocateFragments()) {
      if (!OVGlobalSettings().AutoLocateOnDisk()) return false;
      fLocation = ovFile;
      if (!AllocateFileStore()) return false;
    }
  }
  if (fLocation == ovTBitmap && !AllocateInFrameworkBitmap()) return false;
  fFull = false;
  return true;
}

bool TOVBitmap::AllocateFileStore() {
  return fmemmap->AllocateFile(fRowLen * fHeight, "IMG", true);
}

bool TOVBitmap::AllocateBlock() {
  const std::int64_t size = fRowLen * fHeight + 128;
  if (size <= 0 || static_cast<std::uint64_t>(size) > SIZE_MAX / 2) return false;
  void* block = nullptr;
  if (fMemoryAllocator == ovmaVCL) {
    if (OVBlockAllowed(static_cast<std::size_t>(size))) block = ::operator new(static_cast<std::size_t>(size), std::nothrow);
  } else {
    block = OVAutoAlloc(fMemoryAllocator == ovmaSystem, static_cast<std::size_t>(size));
  }
  if (!block) return false;
  fRealMemoryAllocator = fMemoryAllocator == ovmaVCL ? ovmaVCL : ovmaAuto;
  fRealMemory = static_cast<std::uint8_t*>(block);
  const auto address = reinterpret_cast<std::uintptr_t>(fRealMemory);
  fMemory = fRealMemory + ((64 - address % 64) % 64);
  return true;
}

bool TOVBitmap::AllocateFragments() {
  FreeFragments();
  if (!OVGlobalSettings().AutoFragmentBitmap()) return false;
  fRowsPerFragment = OVAllocateFragments(fHeight, fRowLen, fFragments);
  fFragmentsCount = static_cast<int>(fFragments.size());
  return fRowsPerFragment > 0;
}

void TOVBitmap::FreeFragments() {
  for (auto* fragment : fFragments) OVAutoFree(fragment);
  fFragments.clear();
  fFragmentsCount = 0;
  fRowsPerFragment = 0;
}

void TOVBitmap::FreeImage(bool freeAlpha) {
  if (freeAlpha) fAlphaChannel.reset();
  fRGBPalette.clear();
  fWorkingMap = nullptr;
  fScanlinesToUnMapPtr.clear();
  fScanlinesToUnMapRow.clear();
  fmemmap->DeAllocate();  // unmaps the working row and every held row first
  if (fRealMemory && !fEncapsulatedFromMemory) {
    if (fRealMemoryAllocator == ovmaVCL) {
      ::operator delete(fRealMemory);
    } else {
      OVAutoFree(fRealMemory);
    }
  }
  fRealMemory = nullptr;
  fMemory = nullptr;
  if (fBitmap && !fEncapsulatedFromTBitmap) delete fBitmap;
  fBitmap = nullptr;
  fBitmapScanlines.clear();
  FreeFragments();
  fWidth = fHeight = fBitCount = fChannelCount = 0;
  fRowLen = 0;
  fFull = false;
  fEncapsulatedFromTBitmap = false;
  fEncapsulatedFromMemory = false;
  fVirtualBitmapRowBuffer.clear();
}

void TOVBitmap::Clear() {
  SetWidth(0);
  SetHeight(0);
}

bool TOVBitmap::IsEmpty() const { return fWidth == 0 || fHeight == 0 || fRowLen == 0 || fBitCount == 0; }

int TOVBitmap::BitCount() {
  if (fLocation == ovTBitmap && fBitmap) UpdateFromTBitmap();
  return fBitCount;
}

int TOVBitmap::ChannelCount() {
  if (fLocation == ovTBitmap && fBitmap) UpdateFromTBitmap();
  return fChannelCount;
}

// ---------------------------------------------------------------------------------------------
// Rows

std::uint8_t* TOVBitmap::RowAddress(int physicalRow) {
  switch (fLocation) {
    case ovMemory:
      if (fMemory) return fMemory + static_cast<std::int64_t>(fHeight - 1 - physicalRow) * fRowLen;
      if (fFragmentsCount > 0) {
        return fFragments[static_cast<std::size_t>(physicalRow / fRowsPerFragment)] +
               static_cast<std::int64_t>(physicalRow % fRowsPerFragment) * fRowLen;
      }
      return nullptr;
    case ovTBitmap:
      if (physicalRow < 0 || static_cast<std::size_t>(physicalRow) >= fBitmapScanlines.size()) return nullptr;
      return fBitmapScanlines[static_cast<std::size_t>(physicalRow)];
    case ovFile:
      break;
  }
  return nullptr;
}

// True when the top row has the highest address: a bottom-up block or a framework bitmap.
// Loops whose rows are independent then run from the bottom row, walking up through memory,
// which processors stream far faster than a walk down.
bool TOVBitmap::RowsRunUpward() const {
  if (fLocation == ovTBitmap) return fOrigin == ovboBOTTOMLEFT;
  return fLocation == ovMemory && fMemory != nullptr && fOrigin == ovboBOTTOMLEFT;
}

void TOVBitmap::ReleaseWorkingRow() {
  if (fWorkingMap) {
    fmemmap->UnMap(fWorkingMap);
    fWorkingMap = nullptr;
  }
}

std::uint8_t* TOVBitmap::ScanLine(int row) {
  if (IsVirtual()) return VirtualRow(row);
  const int p = PhysicalRow(row);
  if (fLocation != ovFile) return RowAddress(p);
  ReleaseWorkingRow();
  if (!fmemmap->IsAllocated()) return nullptr;
  fWorkingMap = fmemmap->Map(static_cast<std::int64_t>(p) * fRowLen, fRowLen, fAccess);
  return fWorkingMap;
}

std::uint8_t* TOVBitmap::GetRow(int row) {
  if (IsVirtual() || fLocation != ovFile) return ScanLine(row);
  if (!fmemmap->IsAllocated()) return nullptr;
  // A held row must not be overwritten later by a stale copy in the working row.
  ReleaseWorkingRow();
  const int p = PhysicalRow(row);
  std::uint8_t* mapped = fmemmap->Map(static_cast<std::int64_t>(p) * fRowLen, fRowLen, fAccess);
  if (mapped) {
    fScanlinesToUnMapPtr.push_back(mapped);
    fScanlinesToUnMapRow.push_back(p);
  }
  return mapped;
}

void TOVBitmap::FreeRow(int row) {
  if (fLocation != ovFile) return;
  const int p = PhysicalRow(row);
  for (std::size_t i = fScanlinesToUnMapRow.size(); i-- > 0;) {
    if (fScanlinesToUnMapRow[i] == p) {
      fmemmap->UnMap(fScanlinesToUnMapPtr[i]);
      fScanlinesToUnMapPtr.erase(fScanlinesToUnMapPtr.begin() + static_cast<std::ptrdiff_t>(i));
      fScanlinesToUnMapRow.erase(fScanlinesToUnMapRow.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
}

std::uint8_t* TOVBitmap::GetSegment(int row, int col, int width) {
  if (IsVirtual()) {
    std::uint8_t* rowBuffer = VirtualRow(row);  // renders the whole row; the segment is part of it
    (void)width;
    return rowBuffer ? rowBuffer + (fBitCount / 8) * col : nullptr;
  }
  std::uint8_t* line = ScanLine(row);
  return line ? line + (fBitCount / 8) * static_cast<std::int64_t>(col) : nullptr;
}

std::uint8_t* TOVBitmap::Memory() {
  if (fLocation == ovMemory) return fMemory;
  if (fLocation == ovTBitmap && !fBitmapScanlines.empty()) {
    return *std::min_element(fBitmapScanlines.begin(), fBitmapScanlines.end());
  }
  return nullptr;
}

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
  if (fLocation == ovFile && source.fLocation == ovFile && fRowLen == source.fRowLen &&
      fHeight == source.fHeight && fOrigin == source.fOrigin && fmemmap->IsAllocated() &&
      source.fmemmap->IsAllocated()) {
    ReleaseWorkingRow();
    source.ReleaseWorkingRow();
    source.fmemmap->CopyTo(*fmemmap, 0, fRowLen * fHeight);
  } else {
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
  if (fLocation == ovTBitmap) {
    if (fBitmap && newWidth > 0 && newHeight > 0) {
      fBitmap->SetSize(newWidth, newHeight);
      UpdateFromTBitmap();
    } else if (newWidth <= 0 || newHeight <= 0) {
      FreeImage(true);
      fFullReallocate = true;
    } else {
      fWidth = newWidth;
      fHeight = newHeight;
    }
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
  if (fLocation == ovTBitmap) {
    ConvertFrameworkFormat(value);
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
  if (fLocation != ovMemory) {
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
  if (fLocation == ovTBitmap) PushPaletteToFrameworkBitmap();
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
    if (target->fLocation == ovTBitmap) target->PushPaletteToFrameworkBitmap();
  }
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
