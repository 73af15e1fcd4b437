// The BMP reader: headers in stages through the shared DIB header reading (file header,
// information header, masks, colour table), then the destination, then the pixels by depth.
#include "formats/BmpReader.h"

#include "bitmap/Bitmap.h"
#include "bitmap/dib/DibHeader.h"
#include "formats/BmpRleDecoder.h"
#include "formats/BmpRowSink.h"
#include "formats/DecodeLimits.h"
#include "framework/Stream.h"
#include "io/IOParams.h"
#include "io/ProgressRec.h"
#include "settings/GlobalSettings.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// What the header stages found.
struct BmpHeaders {
  std::int64_t start = 0;      // the stream position the bitmap starts at
  std::int64_t dataLimit = 0;  // the bitmap's total size in bytes; 0 when not known
  bool packed = false;         // no file header: a device-independent bitmap
  TOVBmpFileHeader file;
  TOVDibInfo info;
  std::vector<TRGB> colorMap;
};

std::vector<std::uint8_t> ReadBytes(TStream& stream, std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  if (count > 0) stream.ReadBuffer(bytes.data(), count);
  return bytes;
}

// Stage 1: the file header, or for a packed bitmap the one it stands for.
TOVDibStatus ReadFileHeader(TStream& stream, BmpHeaders& h) {
  if (h.packed) {
    if (h.dataLimit < 1) h.dataLimit = stream.Size() - h.start;
    return TOVDibStatus::ok;
  }
  const TOVDibStatus status = OVReadBmpFileHeader(ReadBytes(stream, kBmpFileHeaderSize), h.file);
  if (h.dataLimit < 1 && h.file.fileSize != 0) h.dataLimit = h.file.fileSize;
  return status;
}

TIOBMPVersion VersionOf(std::uint32_t headerSize) {
  switch (headerSize) {
    case 12:
      return ioBMP_BMOS2V1;
    case 40:
      return ioBMP_BM3;
    case 64:
      return ioBMP_BMOS2V2;
    case 108:
      return ioBMP_V4;
    case 124:
      return ioBMP_V5;
    default:
      return ioBMP_BM;
  }
}

// Stage 2: the information header. Of a header size we do not know, the first 64 bytes are
// read and the rest skipped.
TOVDibStatus ReadInfoHeader(TStream& stream, BmpHeaders& h, TIOParams& params) {
  std::uint32_t headerSize = 0;
  OVReadDibHeaderSize(ReadBytes(stream, 4), headerSize);
  stream.Seek(-4, TSeekOrigin::soCurrent);
  const bool known = headerSize == 12 || headerSize == 108 || headerSize == 124;
  const std::uint32_t toRead = known ? headerSize : std::min<std::uint32_t>(64, headerSize);
  const std::vector<std::uint8_t> bytes = ReadBytes(stream, toRead);
  if (!known && headerSize > 64) stream.Seek(static_cast<std::int64_t>(headerSize) - 64, TSeekOrigin::soCurrent);
  params.BMP_Version = VersionOf(headerSize);
  return OVReadDibInfoHeader(bytes, h.info);
}

// Stage 3: masks after the header. A packed bitmap carries three after its header; only a
// file (whose header gives the pixel offset) may hold a fourth, alpha one.
TOVDibStatus ReadMasks(TStream& stream, BmpHeaders& h) {
  const int count = OVDibMasksAfterHeader(h.info, !h.packed);
  return OVReadDibMasks(ReadBytes(stream, static_cast<std::size_t>(count) * 4), count, h.info);
}

// Stage 4: the colour table.
TOVDibStatus ReadColorTable(TStream& stream, BmpHeaders& h) {
  const std::uint32_t count = OVDibColorTableCount(h.info);
  const std::size_t entrySize = OVDibColorEntrySize(h.info);
  return OVReadDibColorTable(ReadBytes(stream, count * entrySize), count, entrySize, h.colorMap);
}

TOVDibStatus ReadHeaders(TStream& stream, BmpHeaders& h, TIOParams& params) {
  TOVDibStatus status = ReadFileHeader(stream, h);
  if (status != TOVDibStatus::ok) return status;
  params.FreeColorMap();
  if ((status = ReadInfoHeader(stream, h, params)) != TOVDibStatus::ok) return status;
  if ((status = ReadMasks(stream, h)) != TOVDibStatus::ok) return status;
  if ((status = ReadColorTable(stream, h)) != TOVDibStatus::ok) return status;
  return OVCheckDibGeometry(h.info);
}

void StoreHeaderParams(const BmpHeaders& h, TIOParams& params) {
  const TOVOlvarnGlobalSettings& settings = OVGlobalSettings();
  const TOVDibInfo& info = h.info;
  params.Width = params.OriginalWidth = static_cast<int>(info.width);
  params.Height = params.OriginalHeight = static_cast<int>(info.Rows());
  params.SetImageCount(1);
  params.BMP_Compression =
      (info.compression == BI_RLE8 || info.compression == BI_RLE4) ? ioBMP_RLE : ioBMP_UNCOMPRESSED;
  const int dpiX = info.hasResolution ? OVDpiFromPelsPerMeter(info.xPelsPerMeter) : 0;
  const int dpiY = info.hasResolution ? OVDpiFromPelsPerMeter(info.yPelsPerMeter) : 0;
  params.SetDpiX(dpiX == 0 ? settings.DefaultDPIX() : dpiX);
  params.SetDpiY(dpiY == 0 ? settings.DefaultDPIY() : dpiY);
  params.SetColorMap(h.colorMap);
  switch (info.bitCount) {
    case 1:
      params.BitsPerSample = 1;
      params.SamplesPerPixel = 1;
      break;
    case 4:
      params.BitsPerSample = 4;
      params.SamplesPerPixel = 1;
      break;
    case 8:
      params.BitsPerSample = 8;
      params.SamplesPerPixel = 1;
      break;
    case 16:
      params.BitsPerSample = 5;
      params.SamplesPerPixel = 3;
      break;
    case 24:
      params.BitsPerSample = 8;
      params.SamplesPerPixel = 3;
      break;
    case 32:
      params.BitsPerSample = 8;
      params.SamplesPerPixel = 4;
      break;
    default:
      break;
  }
}

// Where the pixel data lie and how many bytes of them the stream holds.
struct PixelData {
  std::int64_t start = 0;
  std::int64_t size = 0;
};

PixelData LocatePixels(TStream& stream, const BmpHeaders& h) {
  const std::int64_t offset = h.file.pixelOffset;
  if (offset != 0 && stream.Position() != h.start + offset) stream.Seek(h.start + offset, TSeekOrigin::soBeginning);
  PixelData data;
  data.start = stream.Position();
  data.size = h.dataLimit > 0 ? h.dataLimit + h.start - data.start : h.info.imageSize;
  // The header may promise more than the stream holds (a DIB whose limit is the whole stream).
  data.size = std::clamp<std::int64_t>(data.size, 0, std::max<std::int64_t>(0, stream.Size() - data.start));
  return data;
}

TOVPixelFormat DestinationFormat(const TOVDibInfo& info, bool native) {
  if (info.bitCount == 1) return ov1g;
  if ((info.bitCount == 4 || info.bitCount == 8) && native) return ov8p;
  // Only grey 16-bit data has a native home; colour 16-bit data is widened to 24 bits.
  const bool grey16 =
      OVMaskWidth(info.masks[0]) == 32 || OVMaskWidth(info.masks[1]) == 32 || OVMaskWidth(info.masks[2]) == 32;
  if (info.bitCount == 16 && native && grey16) return ov16g;
  return ov24RGB;
}

bool DecodedAsRows(const TOVDibInfo& info) {
  return ((info.bitCount == 1 || info.bitCount == 4 || info.bitCount == 8) && info.compression == BI_RGB) ||
         info.bitCount == 16 || info.bitCount == 24 || info.bitCount == 32;
}

// Whether the image can be allocated for what the stream holds: raw rows must all be there (a
// truncated file is a stream read error, found before allocating what it cannot fill); run-
// length data must be able to describe that many pixels; anything else is allocated without
// bytes behind its pixels. A few lying header bytes must not make us allocate gigabytes.
bool CheckDataForAllocation(TStream& stream, const BmpHeaders& h, const PixelData& data) {
  const TOVDibInfo& info = h.info;
  const auto pixels = static_cast<std::uint64_t>(info.width * info.Rows());
  if (DecodedAsRows(info) && !info.RunLength()) {
    if (OVDibRowLen(info.width, info.bitCount) * info.Rows() > stream.Size() - data.start) throw EReadError();
    return true;
  }
  if (info.RunLength() && pixels > OVRunLengthPixelBound(info.width, data.size)) return false;
  return pixels <= kMaxDecodedPixels;
}

// The run-length data the header promises: the image size field, or else what the file size
// leaves after the headers; 0 when neither says.
std::int64_t PromisedRunLengthBytes(const BmpHeaders& h, const PixelData& data) {
  if (h.info.imageSize != 0) return h.info.imageSize;
  return h.dataLimit > 0 ? h.dataLimit + h.start - data.start : 0;
}

class RowProgress {
 public:
  RowProgress(TProgressRec& progress, int height) : progress_(progress), height_(height) {
    progress_.per1 = height > 0 ? 100.0 / height : 0.0;
  }
  // Before each row: report a changed percentage; false when the operation was aborted.
  bool BeforeRow(int rowsDone) {
    const int per = static_cast<int>(static_cast<std::int64_t>(rowsDone) * 100 / height_);
    if (per != last_) {
      last_ = per;
      progress_.Report(per);
    }
    return !progress_.IsAborting();
  }
  // A row the image cannot hand out (a disk-backed image whose row buffer cannot be had) ends
  // the decoding as a failure instead of being written through.
  bool Missing(const std::uint8_t* row) {
    if (row) return false;
    progress_.Abort();
    return true;
  }

 private:
  TProgressRec& progress_;
  int height_;
  int last_ = -1;
};

void Decode16(TStream& stream, TOVBitmap& bitmap, const TOVDibInfo& info, std::int64_t fileRowLen, bool topDown,
              RowProgress& progress) {
  const std::uint32_t rm = info.masks[0], gm = info.masks[1], bm = info.masks[2];
  const int rw = OVMaskWidth(rm), gw = OVMaskWidth(gm), bw = OVMaskWidth(bm);
  const bool grey = rw == 32 || gw == 32 || bw == 32;
  const int width = bitmap.Width(), height = bitmap.Height();
  const bool native16 = bitmap.PixelFormat() == ov16g;
  std::vector<std::uint8_t> fileRow(static_cast<std::size_t>(fileRowLen));
  for (int k = 0; k < height; ++k) {
    if (!progress.BeforeRow(k)) return;
    stream.ReadBuffer(fileRow.data(), fileRow.size());
    std::uint8_t* row = bitmap.ScanLine(topDown ? k : height - 1 - k);
    if (progress.Missing(row)) return;
    if (native16) {
      // The file's little-endian words are the container's.
      std::memcpy(row, fileRow.data(), 2 * static_cast<std::size_t>(width));
      continue;
    }
    for (int x = 0; x < width; ++x) {
      const std::uint32_t v = OVReadU16(fileRow.data() + 2 * x);
      std::uint8_t* p = row + 3 * x;
      if (grey) {
        p[0] = p[1] = p[2] = static_cast<std::uint8_t>(v >> 8);
      } else {
        p[2] = OVShiftTo8(v & rm, rw + gw + bw - 8);
        p[1] = OVShiftTo8(v & gm, gw + bw - 8);
        p[0] = OVShiftTo8(v & bm, -(8 - bw));
      }
    }
  }
}

void Decode32(TStream& stream, TOVBitmap& bitmap, const TOVDibInfo& info, std::int64_t fileRowLen, bool topDown,
              TOVBitmap* alpha, RowProgress& progress) {
  const int width = bitmap.Width(), height = bitmap.Height();
  // Locals, not info's fields: the byte stores below could alias those, forcing a reload per pixel.
  const std::uint32_t rm = info.masks[0], gm = info.masks[1], bm = info.masks[2], am = info.masks[3];
  const int rs = OVMaskShift(rm), gs = OVMaskShift(gm), bs = OVMaskShift(bm), as = OVMaskShift(am);
  std::vector<std::uint8_t> fileRow(static_cast<std::size_t>(fileRowLen));
  for (int k = 0; k < height; ++k) {
    if (!progress.BeforeRow(k)) return;
    stream.ReadBuffer(fileRow.data(), fileRow.size());
    const int imageRow = topDown ? k : height - 1 - k;
    std::uint8_t* row = bitmap.ScanLine(imageRow);
    if (progress.Missing(row)) return;
    for (int x = 0; x < width; ++x) {
      const std::uint32_t v = OVReadU32(fileRow.data() + 4 * x);
      row[3 * x + 2] = static_cast<std::uint8_t>((v & rm) >> rs);
      row[3 * x + 1] = static_cast<std::uint8_t>((v & gm) >> gs);
      row[3 * x + 0] = static_cast<std::uint8_t>((v & bm) >> bs);
    }
    if (alpha != nullptr) {
      std::uint8_t* a = alpha->ScanLine(imageRow);
      if (progress.Missing(a)) return;
      for (int x = 0; x < width; ++x) a[x] = static_cast<std::uint8_t>((OVReadU32(fileRow.data() + 4 * x) & am) >> as);
    }
  }
}

// Drops the mask when it says nothing: every pixel opaque, or every pixel 0 (a 32-bit bitmap
// whose fourth byte is unused).
void DropUselessAlpha(std::unique_ptr<TOVBitmap>& mask) {
  if (!mask) return;
  bool all255 = true, all0 = true;
  const int width = mask->Width();
  for (int y = 0; y < mask->Height() && (all255 || all0); ++y) {
    const std::uint8_t* row = mask->ScanLine(y);
    for (int x = 0; x < width; ++x) {
      all255 = all255 && row[x] == 255;
      all0 = all0 && row[x] == 0;
    }
  }
  if (all255 || all0) mask.reset();
}

// Depths whose file rows are the image rows (1 and 24 bits): copied as they are.
void DecodeRawRows(TStream& stream, TOVBitmap& bitmap, const BmpHeaders& h, BmpRowSink& sink, RowProgress& progress) {
  const std::int64_t fileRowLen = OVDibRowLen(h.info.width, h.info.bitCount);
  const std::size_t imageRowLen = static_cast<std::size_t>(bitmap.RowLen());
  const std::size_t copy = std::min<std::size_t>(imageRowLen, static_cast<std::size_t>(fileRowLen));
  const std::size_t skip = static_cast<std::size_t>(fileRowLen) - copy;
  for (int k = 0; k < bitmap.Height(); ++k) {
    if (!progress.BeforeRow(k)) break;
    std::uint8_t* row = sink.Row(k);
    if (progress.Missing(row)) return;
    stream.ReadBuffer(row, copy);
    if (skip > 0) stream.Seek(static_cast<std::int64_t>(skip), TSeekOrigin::soCurrent);
  }
  // The container's 1 is white; a file whose palette says white, black is stored the other way.
  if (h.info.bitCount == 1 && h.colorMap.size() == 2 && h.colorMap[0] == MakeRGB(255, 255, 255) &&
      h.colorMap[1] == MakeRGB(0, 0, 0))
    InvertImageBits(bitmap);
}

void DecodeIndexedRows(TStream& stream, const BmpHeaders& h, BmpRowSink& sink, RowProgress& progress) {
  const bool eight = h.info.bitCount == 8;
  std::vector<std::uint8_t> fileRow(static_cast<std::size_t>(OVDibRowLen(h.info.width, h.info.bitCount)));
  for (int k = 0; k < sink.Height(); ++k) {
    if (!progress.BeforeRow(k)) break;
    stream.ReadBuffer(fileRow.data(), fileRow.size());
    std::uint8_t* row = sink.Row(k);
    if (progress.Missing(row)) return;
    for (int x = 0; x < sink.Width(); ++x) {
      const std::uint8_t b = eight ? fileRow[static_cast<std::size_t>(x)] : fileRow[static_cast<std::size_t>(x / 2)];
      sink.PutIndex(row, x, eight ? b : ((x & 1) ? (b & 0x0F) : (b >> 4)));
    }
  }
}

void DecodeRunLength(TStream& stream, TOVBitmap& bitmap, const BmpHeaders& h, const PixelData& data, BmpRowSink& sink,
                     RowProgress& progress) {
  // Pixels the data never reaches (skips, an early end) are index 0.
  for (int y = 0; y < bitmap.Height(); ++y) {
    std::uint8_t* row = bitmap.ScanLine(y);
    if (progress.Missing(row)) return;
    std::memset(row, 0, static_cast<std::size_t>(bitmap.RowLen()));
  }
  const std::vector<std::uint8_t> bytes = ReadBytes(stream, static_cast<std::size_t>(data.size));
  if (!progress.BeforeRow(0)) return;
  const int height = bitmap.Height();
  const TBmpRleEnd end = DecodeBmpRle(bytes, h.info.bitCount, sink,
                                      [&](int rowsDone) { return progress.BeforeRow(std::min(rowsDone, height)); });
  // Data that stops before the bitmap ends because the stream ended short of what the header
  // promised is a truncated file, not a picture whose rest is black.
  if (end == TBmpRleEnd::dataEnded && stream.Size() - data.start < PromisedRunLengthBytes(h, data)) throw EReadError();
}

void Decode32WithAlpha(TStream& stream, TOVBitmap& bitmap, const BmpHeaders& h, bool ignoreAlpha,
                       std::unique_ptr<TOVBitmap>& alphaMask, RowProgress& progress) {
  const int width = bitmap.Width(), height = bitmap.Height();
  TOVBitmap* alpha = nullptr;
  if (!ignoreAlpha) {
    if (!alphaMask) alphaMask = std::make_unique<TOVBitmap>();
    if (!alphaMask->Allocate(width, height, ov8g)) {
      alphaMask.reset();
    } else {
      for (int y = 0; y < height; ++y) {
        std::uint8_t* row = alphaMask->ScanLine(y);
        if (progress.Missing(row)) return;
        std::memset(row, 255, static_cast<std::size_t>(alphaMask->RowLen()));
      }
      alpha = alphaMask.get();
    }
  }
  Decode32(stream, bitmap, h.info, OVDibRowLen(h.info.width, 32), h.info.TopDown(), alpha, progress);
  DropUselessAlpha(alphaMask);
}

// Stage 5: the pixels, by depth. Compressions a depth does not support leave the image as
// allocated.
void DecodePixels(TStream& stream, TOVBitmap& bitmap, const BmpHeaders& h, const PixelData& data, bool ignoreAlpha,
                  std::unique_ptr<TOVBitmap>& alphaMask, TProgressRec& progressRec) {
  const TOVDibInfo& info = h.info;
  RowProgress progress(progressRec, bitmap.Height());
  BmpRowSink sink(bitmap, info.TopDown(), bitmap.PixelFormat() == ov8p, h.colorMap);
  if (info.RunLength()) {
    DecodeRunLength(stream, bitmap, h, data, sink, progress);
    return;
  }
  switch (info.bitCount) {
    case 1:
    case 24:
      if (info.compression != BI_RGB && info.bitCount == 1) return;
      DecodeRawRows(stream, bitmap, h, sink, progress);
      break;
    case 4:
    case 8:
      if (info.compression != BI_RGB) return;
      DecodeIndexedRows(stream, h, sink, progress);
      break;
    case 16:
      Decode16(stream, bitmap, info, OVDibRowLen(info.width, 16), info.TopDown(), progress);
      break;
    case 32:
      Decode32WithAlpha(stream, bitmap, h, ignoreAlpha, alphaMask, progress);
      break;
    default:
      break;  // allocated, not decoded
  }
}

}  // namespace

void BmpDecodeStream(TStream& Stream, TOVBitmap& Bitmap, std::int32_t DataLimit, bool IgnoreAlpha,
                     std::unique_ptr<TOVBitmap>& AlphaMask, bool NoFileHeader, bool ParamsOnly, TProgressRec& Progress,
                     TIOParams& IOParams) {
  BmpHeaders h;
  h.start = Stream.Position();
  h.dataLimit = DataLimit;
  h.packed = NoFileHeader || IOParams.IsResource;
  if (ReadHeaders(Stream, h, IOParams) != TOVDibStatus::ok) {
    Progress.Abort();
    return;
  }
  StoreHeaderParams(h, IOParams);
  const PixelData data = LocatePixels(Stream, h);
  if (h.info.width == 0 || h.info.height == 0 || ParamsOnly) return;

  // The destination.
  OVApplyDefaultDibMasks(h.info);
  const TOVPixelFormat format = DestinationFormat(h.info, IOParams.NativePixelFormat);
  if (!CheckDataForAllocation(Stream, h, data) ||
      !Bitmap.Allocate(static_cast<int>(h.info.width), static_cast<int>(h.info.Rows()), format)) {
    Progress.Abort();
    return;
  }
  if (format == ov8p) {
    for (int i = 0; i < 256; ++i)
      Bitmap.SetPalette(
          i, static_cast<std::size_t>(i) < h.colorMap.size() ? h.colorMap[static_cast<std::size_t>(i)] : TRGB{});
    Bitmap.SetPaletteUsed(h.info.bitCount == 4 ? 16 : 256);
  }
  DecodePixels(Stream, Bitmap, h, data, IgnoreAlpha, AlphaMask, Progress);
}

void BmpReadStream(TStream& Stream, TOVBitmap& Bitmap, TIOParams& IOParams, TProgressRec& Progress, bool Preview) {
  std::unique_ptr<TOVBitmap> alpha;
  BmpDecodeStream(Stream, Bitmap, 0, !IOParams.BMP_HandleTransparency, alpha, false, Preview, Progress, IOParams);
  if (alpha) {
    Bitmap.ReplaceAlphaChannel(std::move(alpha));
    Bitmap.AlphaChannel()->SetFull(false);
  }
}
