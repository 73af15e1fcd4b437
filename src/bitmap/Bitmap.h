// TOVBitmap: the image of the whole library. One raster in one of eleven pixel formats, with
// an optional palette and 8-bit alpha channel, stored in one memory block, in memory
// fragments, in a temporary-file store or inside a framework bitmap. Callers reach pixels
// only through rows (ScanLine, GetRow, GetSegment) and the pixel accessors.
//
// Painting without a copy: for an ovMemory image in one block, Memory() is the lowest
// address and rows are RowLen() bytes apart; with ovboTOPLEFT the block is top-down (a QImage
// can wrap Memory() with stride RowLen() directly), with the default origin it is bottom-up
// (wrap it the same way and paint with a vertical flip). Fragments and file rows go a row at
// a time through ScanLine.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/BaseBitmap.h"
#include "bitmap/ImageParams.h"
#include "bitmap/PixelFormat.h"
#include "bitmap/Pixels.h"
#include "framework/Events.h"
#include "settings/ResampleFilter.h"

class TOVFileBuffer;
class TOVPixelStorage;
class TBitmap;
class TOVDibbitmap;
class TOVBitmap;

// Produces the rows of a virtual image: `dest` holds RowLen bytes of row `row` (from the top).
class TOVVirtualBitmapProvider {
 public:
  virtual ~TOVVirtualBitmapProvider() = default;
  virtual void GetRow(TOVBitmap& bitmap, int row, std::uint8_t* dest) = 0;
};
// Called once per pixel of a virtual image; `dest` points at the pixel's bytes in the row buffer.
using TOVRenderVirtualPixel = std::function<void(TOVBitmap& sender, int x, int y, std::uint8_t* dest)>;

struct TOVRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;  // Right and Bottom inclusive where documented
};

class TOVBitmap : public TOVBaseBitmap {
 public:
  TOVBitmap();
  TOVBitmap(int imageWidth, int imageHeight, TOVPixelFormat imagePixelFormat);
  explicit TOVBitmap(TOVBitmap& image);
  TOVBitmap(TOVBitmap& image, const TOVRect& rect);  // Right and Bottom inclusive
  explicit TOVBitmap(TBitmap& image);
  ~TOVBitmap() override;
  TOVBitmap(const TOVBitmap&) = delete;
  TOVBitmap& operator=(const TOVBitmap&) = delete;

  // --- the base interface ---
  std::uint8_t* GetScanLine(int row) override { return ScanLine(row); }
  int BitCount() override;
  int Height() const override { return fHeight; }
  int Width() const override { return fWidth; }
  void SetWidth(int value) override;
  void SetHeight(int value) override;
  TOVPixelFormat PixelFormat() const override { return fPixelFormat; }
  std::int64_t RowLen() const override { return fRowLen; }
  TRGB* PaletteBuffer() override { return fRGBPalette.empty() ? nullptr : fRGBPalette.data(); }
  TRGB GetPalette(int index) const override;
  void SetPalette(int index, TRGB value) override;
  int PaletteLength() const override { return static_cast<int>(fRGBPalette.size()); }
  int PaletteUsed() const override { return fPaletteUsed; }
  void SetPaletteUsed(int value) override { fPaletteUsed = value; }
  bool Allocate(int imageWidth, int imageHeight, TOVPixelFormat imagePixelFormat) override;
  bool Allocate(int imageWidth, int imageHeight, TColor fillColor, int alpha) override;
  void Assign(TOVBaseBitmap* source) override;
  void AssignImage(TOVBaseBitmap* source) override;
  void CopyPaletteTo(TOVBaseBitmap* dest) override;

  // --- release and shape ---
  void FreeImage(bool freeAlpha);
  void Clear();
  bool IsEmpty() const;
  int ChannelCount();
  void SetPixelFormat(TOVPixelFormat value);
  TOVLocation Location() const { return fLocation; }
  void SetLocation(TOVLocation value);
  // Where a temporary copy of this image lives: a location that holds every pixel format.
  TOVLocation ScratchLocation() const;
  TOVBitmapOrigin Origin() const { return fOrigin; }
  void SetOrigin(TOVBitmapOrigin value);
  int BitAlignment() const { return fBitAlignment; }
  void SetBitAlignment(int value);
  TOVMemoryAllocator MemoryAllocator() const { return fMemoryAllocator; }
  void SetMemoryAllocator(TOVMemoryAllocator value);
  std::int64_t MinFileSize() const { return fMinFileSize; }
  void SetMinFileSize(std::int64_t value) { fMinFileSize = value; }

  // --- rows ---
  std::uint8_t* ScanLine(int row);
  std::uint8_t* GetRow(int row);
  void FreeRow(int row);
  std::uint8_t* GetSegment(int row, int col, int width);
  std::uint8_t* Memory();  // nullptr when fragmented or not in memory
  int FragmentsCount() const;
  int RowsPerFragment() const;
  TOVFileBuffer& FileStore() { return *fmemmap; }

  // --- pixels (x, y from the top-left; no bounds checks) ---
  TRGB Pixels(int x, int y);
  void SetPixels(int x, int y, TRGB value);
  bool Pixels_ov1g(int x, int y);
  void SetPixels_ov1g(int x, int y, bool value);
  std::uint8_t Pixels_ov8(int x, int y);
  void SetPixels_ov8(int x, int y, std::uint8_t value);
  std::uint16_t Pixels_ov16g(int x, int y);
  void SetPixels_ov16g(int x, int y, std::uint16_t value);
  TRGB Pixels_ov24RGB(int x, int y) { return *PPixels_ov24RGB(x, y); }
  void SetPixels_ov24RGB(int x, int y, TRGB value);
  TRGBA Pixels_ov32RGB(int x, int y) { return *PPixels_ov32RGB(x, y); }
  void SetPixels_ov32RGB(int x, int y, TRGBA value);
  float Pixels_ov32f(int x, int y);
  void SetPixels_ov32f(int x, int y, float value);
  TCMYK Pixels_ovCMYK(int x, int y);
  void SetPixels_ovCMYK(int x, int y, TCMYK value);
  TCIELab Pixels_ovCIELab(int x, int y);
  void SetPixels_ovCIELab(int x, int y, TCIELab value);
  TRGB48 Pixels_ov48RGB(int x, int y) { return *PPixels_ov48RGB(x, y); }
  void SetPixels_ov48RGB(int x, int y, TRGB48 value) { *PPixels_ov48RGB(x, y) = value; }
  TRGB* PPixels_ov24RGB(int x, int y);
  TRGBA* PPixels_ov32RGB(int x, int y);
  TRGB48* PPixels_ov48RGB(int x, int y);
  std::uint8_t Alpha(int x, int y);
  void SetAlpha(int x, int y, std::uint8_t value);

  // --- alpha channel ---
  TOVBitmap* AlphaChannel();
  TOVBitmap* AlphaChannelOpt() { return fAlphaChannel.get(); }
  bool HasAlphaChannel() const { return fAlphaChannel != nullptr; }
  void RemoveAlphaChannel(bool merge, TColor backgroundColor = clWhite);
  void ReplaceAlphaChannel(std::unique_ptr<TOVBitmap> value);
  std::unique_ptr<TOVBitmap> DetachAlphaChannel(bool createIfNotExists);
  void SyncAlphaChannel(bool antiAlias = false);
  void SyncFull();
  bool IsAlpha() const { return fIsAlpha; }
  bool Full() const { return fFull; }
  void SetFull(bool value) { fFull = value; }

  // --- copying ---
  void Assign(TBitmap& source) { CopyFromTBitmap(source); }
  void AssignEx(TOVBaseBitmap* source, bool assignParams);
  void SwitchTo(TOVBitmap& target);
  void SaveState();
  bool RestoreState();
  void CopyAndConvertFormat(TOVBitmap& source);
  void CopyRectTo(TOVBitmap& dest, int srcX, int srcY, int dstX, int dstY, int rectWidth, int rectHeight,
                  bool copyAlpha = false);
  void Crop(int x1, int y1, int x2, int y2);
  void Crop(const TOVRect& rect) { Crop(rect.Left, rect.Top, rect.Right, rect.Bottom); }
  void EncapsulateMemory(void* mem, int bmpWidth, int bmpHeight, TOVPixelFormat bmpPixelFormat, bool doFreeImage,
                         TOVBitmapOrigin origin);
  void CopyFromMemory(const void* srcBuffer, int srcWidth, int srcHeight, TOVPixelFormat srcPixelFormat,
                      TOVBitmapOrigin srcOrigin, std::int64_t srcRowLen);
  bool EncapsulatedFromTBitmap() const;
  bool EncapsulatedFromMemory() const;

  // --- filling and format choice ---
  void Fill(double value);
  bool CheckFormat(TOVPixelFormatSet allowedFormats, bool autoConvert);

  // --- geometry ---
  // New size without a filter (nearest pixel) or resampled with a kernel; see Resample.h.
  bool Resample(int newWidth, int newHeight, TOVResampleFilter filter);

  // --- DIB and framework bitmap interchange (DibImport.cpp, DibExport.cpp, FrameworkBitmap.cpp) ---
  int CopyFromDIB(void* handle);
  int CopyFromDIB(const void* bitmapInfo, const void* pixels);
  // The same with the block's size known, so a lying header cannot lead past the block.
  int CopyFromDIB(const void* block, std::size_t blockSize, const void* pixels, std::size_t pixelsSize);
  void* CreateDIB();
  void* CreateDIB(int x1, int y1, int x2, int y2);
  void CopyToTBitmap(TBitmap& dest);
  void CopyFromTBitmap(TBitmap& source);
  void EncapsulateTBitmap(TBitmap* obj, bool doFreeImage);
  void UpdateFromTBitmap();
  TBitmap* VclBitmap();
  TBitmap* FrameworkBitmap();
  void CopyFromTDibBitmap(TOVDibbitmap* source);
  void CopyToTDibBitmap(TOVDibbitmap& dest, int sourceX, int sourceY, int sourceWidth, int sourceHeight);
  void MergeFromTDibBitmap(TOVDibbitmap& source, int x, int y);

  // --- state and events ---
  void Changed();
  bool Modified() const { return fModified; }
  void SetModified(bool value);
  TNotifyEvent OnChanged;
  TOVProgressEvent OnProgress;
  bool ParamsEnabled() const { return fIOParams != nullptr; }
  void SetParamsEnabled(bool value);
  TOVImageParams* Params() { return fIOParams.get(); }
  TOVDitherMethod DefaultDitherMethod() const { return fDefaultDitherMethod; }
  void SetDefaultDitherMethod(TOVDitherMethod value) { fDefaultDitherMethod = value; }
  double BlackValue() const { return fBlackValue; }
  void SetBlackValue(double value) { fBlackValue = value; }
  double WhiteValue() const { return fWhiteValue; }
  void SetWhiteValue(double value) { fWhiteValue = value; }
  int Contrast() const { return fContrast; }
  void SetContrast(int value) { fContrast = value; }
  int ChannelOffset(int i) const { return fChannelOffset[static_cast<std::size_t>(i)]; }
  void SetChannelOffset(int i, int value) { fChannelOffset[static_cast<std::size_t>(i)] = value; }
  const std::string& Filename() const { return fFilename; }
  void SetFilename(const std::string& value) { fFilename = value; }
  int FileType() const { return fFileType; }
  void SetFileType(int value) { fFileType = value; }
  int CanvasCurrentAlpha() const { return fCanvasCurrentAlpha; }

  // --- virtual images ---
  bool IsVirtual() const { return fOnRenderVirtualPixel || fVirtualBitmapProvider; }
  void SetOnRenderVirtualPixel(TOVRenderVirtualPixel handler) { fOnRenderVirtualPixel = std::move(handler); }
  void SetVirtualBitmapProvider(std::unique_ptr<TOVVirtualBitmapProvider> provider);
  TOVVirtualBitmapProvider* VirtualBitmapProvider() { return fVirtualBitmapProvider.get(); }

  void* fOwner = nullptr;  // the component that owns the container; nullptr when free-standing

 private:
  friend class TOVBitmapStorageAccess;
  bool AllocateImage(std::unique_ptr<TOVPixelStorage> kept);
  void ReleaseWorkingRow();
  bool RowsRunUpward() const;
  bool RowsOutliveNextScanLine() const;
  int PhysicalRow(int row) const { return fOrigin == ovboBOTTOMLEFT ? row : fHeight - 1 - row; }
  std::uint8_t* VirtualRow(int row);
  void ChangeSize(int newWidth, int newHeight);
  void CopyRowsFrom(TOVBitmap& source);
  void TakeBackPixelsFrom(TOVBitmap& temp);
  void ConvertInPlace(TOVPixelFormat value);
  void PaletteChanged();
  void CopyIntoFrameworkBitmap(TBitmap& source);
  void AdoptStorage(std::unique_ptr<TOVPixelStorage> storage, TOVLocation location);
  void CopyNonPixelStateFrom(const TOVBitmap& source);

  std::unique_ptr<TOVFileBuffer> fmemmap;
  // The pixels, wherever they live; nullptr while the image is empty. Declared after fmemmap,
  // which a disk storage writes through, so it goes first.
  std::unique_ptr<TOVPixelStorage> fStorage;
  std::vector<TRGB> fRGBPalette;
  int fPaletteUsed = 256;
  std::unique_ptr<TOVBitmap> fAlphaChannel;
  TOVBitmapOrigin fOrigin = ovboBOTTOMLEFT;
  std::string fFilename;
  int fFileType = 0;
  int fWidth = 0, fHeight = 0, fBitCount = 0, fChannelCount = 0;
  std::int64_t fRowLen = 0;
  TOVPixelFormat fPixelFormat = ovnull;
  bool fIsAlpha = false;
  TOVLocation fLocation = ovFile;
  bool fFull = false;
  std::int64_t fMinFileSize = 0;
  TOVDitherMethod fDefaultDitherMethod = ovThreshold;
  double fBlackValue = 0, fWhiteValue = 0;
  std::array<int, 4> fChannelOffset{};
  bool fEnableChannelOffset = false;
  int fContrast = 0;
  int fBitAlignment = 32;
  TOVMemoryAllocator fMemoryAllocator = ovmaAuto;
  bool fFullReallocate = true;
  int fCanvasCurrentAlpha = -1;
  bool fModified = false;
  TOVRenderVirtualPixel fOnRenderVirtualPixel;
  std::unique_ptr<TOVVirtualBitmapProvider> fVirtualBitmapProvider;
  std::vector<std::uint8_t> fVirtualBitmapRowBuffer;
  std::vector<std::unique_ptr<TOVBitmap>> fSavedBitmaps;
  std::unique_ptr<TOVImageParams> fIOParams;
};

// Complements every row in place, RowLen div 2 whole 16-bit words a row. Does not run Changed.
void InvertImageBits(TOVBitmap& bitmap);

// Blocks tagged with the allocator that made them: the framework memory manager below 1 MiB
// (system global memory as fallback), system global memory from 1 MiB or when forced.
void* OVAutoAlloc(bool forceSystem, std::size_t size);
void OVAutoFree(void* block);
