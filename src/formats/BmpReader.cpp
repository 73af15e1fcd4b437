#include "formats/BmpReader.h"

#include "bitmap/Bitmap.h"
#include "formats/BmpRleDecoder.h"
#include "formats/BmpRowSink.h"
#include "formats/DecodeLimits.h"
#include "framework/Stream.h"
#include "io/IOParams.h"
#include "io/ProgressRec.h"
#include "settings/GlobalSettings.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr std::uint16_t kBitmapType = 19778;  // "BM"
constexpr std::uint32_t BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3;

std::uint16_t U16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t U32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::int32_t I32(const std::uint8_t* p) { return static_cast<std::int32_t>(U32(p)); }

struct BmpInfo {
  std::int64_t width = 0;
  std::int64_t height = 0;  // signed as stored; negative = top-down
  int bitCount = 0;
  std::uint32_t compression = BI_RGB;
  std::uint32_t imageSize = 0;
  std::int32_t xPelsPerMeter = 0;
  std::int32_t yPelsPerMeter = 0;
  std::uint32_t colorsUsed = 0;
  std::uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
  bool hasResolution = true;
};

void ParseInfoFields(const std::uint8_t* h, BmpInfo& info) {
  info.width = I32(h + 4);
  info.height = I32(h + 8);
  info.bitCount = U16(h + 14);
  info.compression = U32(h + 16);
  info.imageSize = U32(h + 20);
  info.xPelsPerMeter = I32(h + 24);
  info.yPelsPerMeter = I32(h + 28);
  info.colorsUsed = U32(h + 32);
}

int DpiFromPelsPerMeter(std::int32_t pelsPerMeter, int fallback) {
  // Nearest, halves to even (the default rounding mode).
  const int dpi = static_cast<int>(std::nearbyint(pelsPerMeter / 100.0 * 2.54));
  return dpi == 0 ? fallback : dpi;
}

// Width of the lowest run of one bits, and the position of the lowest set bit.
int MaskWidth(std::uint32_t mask) {
  if (mask == 0) return 0;
  return std::countr_one(mask >> std::countr_zero(mask));
}
int MaskShift(std::uint32_t mask) { return mask == 0 ? 0 : std::countr_zero(mask); }

// A right shift by a count that may be negative (then a left shift), kept to 8 bits.
std::uint8_t ShiftTo8(std::uint32_t value, int rightShift) {
  if (rightShift >= 32 || rightShift <= -32) return 0;
  return static_cast<std::uint8_t>(rightShift >= 0 ? value >> rightShift : value << -rightShift);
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

 private:
  TProgressRec& progress_;
  int height_;
  int last_ = -1;
};

void Decode16(TStream& stream, TOVBitmap& bitmap, const BmpInfo& info, std::int64_t fileRowLen,
              bool topDown, RowProgress& progress) {
  const std::uint32_t rm = info.masks[0], gm = info.masks[1], bm = info.masks[2];
  const int rw = MaskWidth(rm), gw = MaskWidth(gm), bw = MaskWidth(bm);
  const bool grey = rw == 32 || gw == 32 || bw == 32;
  const int width = bitmap.Width(), height = bitmap.Height();
  const bool native16 = bitmap.PixelFormat() == ov16g;
  std::vector<std::uint8_t> fileRow(static_cast<std::size_t>(fileRowLen));
  for (int k = 0; k < height; ++k) {
    if (!progress.BeforeRow(k)) return;
    stream.ReadBuffer(fileRow.data(), fileRow.size());
    std::uint8_t* row = bitmap.ScanLine(topDown ? k : height - 1 - k);
    if (native16) {
      // The file's little-endian words are the container's.
      std::memcpy(row, fileRow.data(), 2 * static_cast<std::size_t>(width));
      continue;
    }
    for (int x = 0; x < width; ++x) {
      const std::uint32_t v = U16(fileRow.data() + 2 * x);
      std::uint8_t* p = row + 3 * x;
      if (grey) {
        p[0] = p[1] = p[2] = static_cast<std::uint8_t>(v >> 8);
      } else {
        p[2] = ShiftTo8(v & rm, rw + gw + bw - 8);
        p[1] = ShiftTo8(v & gm, gw + bw - 8);
        p[0] = ShiftTo8(v & bm, -(8 - bw));
      }
    }
  }
}

void Decode32(TStream& stream, TOVBitmap& bitmap, const BmpInfo& info, std::int64_t fileRowLen,
              bool topDown, TOVBitmap* alpha, RowProgress& progress) {
  const int width = bitmap.Width(), height = bitmap.Height();
  // Locals, not info's fields: the byte stores below could alias those, forcing a reload per pixel.
  const std::uint32_t rm = info.masks[0], gm = info.masks[1], bm = info.masks[2], am = info.masks[3];
  const int rs = MaskShift(rm), gs = MaskShift(gm), bs = MaskShift(bm), as = MaskShift(am);
  std::vector<std::uint8_t> fileRow(static_cast<std::size_t>(fileRowLen));
  for (int k = 0; k < height; ++k) {
    if (!progress.BeforeRow(k)) return;
    stream.ReadBuffer(fileRow.data(), fileRow.size());
    const int imageRow = topDown ? k : height - 1 - k;
    std::uint8_t* row = bitmap.ScanLine(imageRow);
    for (int x = 0; x < width; ++x) {
      const std::uint32_t v = U32(fileRow.data() + 4 * x);
      row[3 * x + 2] = static_cast<std::uint8_t>((v & rm) >> rs);
      row[3 * x + 1] = static_cast<std::uint8_t>((v & gm) >> gs);
      row[3 * x + 0] = static_cast<std::uint8_t>((v & bm) >> bs);
    }
    if (alpha != nullptr) {
      std::uint8_t* a = alpha->ScanLine(imageRow);
      for (int x = 0; x < width; ++x) a[x] = static_cast<std::uint8_t>((U32(fileRow.data() + 4 * x) & am) >> as);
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

}  // namespace

void BmpDecodeStream(TStream& Stream, TOVBitmap& Bitmap, std::int32_t DataLimit, bool IgnoreAlpha,
                     std::unique_ptr<TOVBitmap>& AlphaMask, bool NoFileHeader, bool ParamsOnly,
                     TProgressRec& Progress, TIOParams& IOParams) {
  const TOVOlvarnGlobalSettings& settings = OVGlobalSettings();
  const std::int64_t p0 = Stream.Position();

  // --- file header ---
  std::uint16_t type = kBitmapType;
  std::uint32_t pixelOffset = 0;
  std::int64_t dataLimit = DataLimit;
  if (NoFileHeader || IOParams.IsResource) {
    if (dataLimit < 1) dataLimit = Stream.Size() - p0;
  } else {
    std::uint8_t fh[14];
    Stream.ReadBuffer(fh, sizeof fh);
    type = U16(fh);
    const std::uint32_t fileSize = U32(fh + 2);
    pixelOffset = U32(fh + 10);
    if (dataLimit < 1 && fileSize != 0) dataLimit = fileSize;
  }
  if (type != kBitmapType) {
    Progress.Abort();
    return;
  }

  // --- information header ---
  std::uint8_t sizeBytes[4];
  Stream.ReadBuffer(sizeBytes, 4);
  Stream.Seek(-4, TSeekOrigin::soCurrent);
  const std::uint32_t headerSize = U32(sizeBytes);
  IOParams.FreeColorMap();
  BmpInfo info;
  std::vector<TRGB> colorMap;

  if (headerSize == 12) {
    std::uint8_t h[12];
    Stream.ReadBuffer(h, sizeof h);
    IOParams.BMP_Version = ioBMP_BMOS2V1;
    info.width = U16(h + 4);
    info.height = U16(h + 6);
    info.bitCount = U16(h + 10);
    info.hasResolution = false;
    if (info.bitCount <= 8) {
      const std::size_t count = std::size_t{1} << info.bitCount;
      std::vector<std::uint8_t> triples(count * 3);
      Stream.ReadBuffer(triples.data(), triples.size());
      colorMap.resize(count);
      for (std::size_t i = 0; i < count; ++i)
        colorMap[i] = TRGB{triples[3 * i], triples[3 * i + 1], triples[3 * i + 2]};
    }
  } else {
    std::uint8_t h[124] = {};
    if (headerSize == 108 || headerSize == 124) {
      Stream.ReadBuffer(h, headerSize);
      IOParams.BMP_Version = headerSize == 108 ? ioBMP_V4 : ioBMP_V5;
      ParseInfoFields(h, info);
      if (info.compression == BI_BITFIELDS)
        for (int i = 0; i < 4; ++i) info.masks[i] = U32(h + 40 + 4 * i);
    } else {
      const std::uint32_t toRead = std::min<std::uint32_t>(64, headerSize);
      Stream.ReadBuffer(h, toRead);
      if (headerSize > 64) Stream.Seek(static_cast<std::int64_t>(headerSize) - 64, TSeekOrigin::soCurrent);
      IOParams.BMP_Version = headerSize == 64 ? ioBMP_BMOS2V2 : headerSize == 40 ? ioBMP_BM3 : ioBMP_BM;
      ParseInfoFields(h, info);
      if (info.compression == BI_BITFIELDS) {
        // A packed device-independent bitmap carries three masks after its 40-byte header;
        // only a file (whose header gives the pixel offset) may hold a fourth, alpha one.
        const int count = info.bitCount == 32 && !(NoFileHeader || IOParams.IsResource) ? 4 : 3;
        std::uint8_t m[16];
        Stream.ReadBuffer(m, 4 * count);
        for (int i = 0; i < count; ++i) info.masks[i] = U32(m + 4 * i);
      }
    }
    std::uint32_t count = info.colorsUsed > 256 ? 0 : info.colorsUsed;
    if (count == 0 && info.bitCount <= 8) count = 1u << info.bitCount;
    if (info.bitCount <= 8 && count > 0) {
      std::vector<std::uint8_t> quads(count * 4);
      Stream.ReadBuffer(quads.data(), quads.size());
      colorMap.resize(count);
      for (std::uint32_t i = 0; i < count; ++i)
        colorMap[i] = TRGB{quads[4 * i], quads[4 * i + 1], quads[4 * i + 2]};
    }
  }

  // Sizes that no bitmap can have: INT32_MIN rows, negative widths, rows longer than 2^31 bits.
  if (info.width < 0 || info.height == std::numeric_limits<std::int32_t>::min() ||
      info.width * std::max(info.bitCount, 24) >= (std::int64_t{1} << 31) || info.bitCount > 64) {
    Progress.Abort();
    return;
  }
  const bool topDown = info.height < 0;
  const int width = static_cast<int>(info.width);
  const int height = static_cast<int>(topDown ? -info.height : info.height);
  IOParams.Width = IOParams.OriginalWidth = width;
  IOParams.Height = IOParams.OriginalHeight = height;
  IOParams.SetImageCount(1);
  IOParams.BMP_Compression =
      (info.compression == BI_RLE8 || info.compression == BI_RLE4) ? ioBMP_RLE : ioBMP_UNCOMPRESSED;
  IOParams.SetDpiX(info.hasResolution ? DpiFromPelsPerMeter(info.xPelsPerMeter, settings.DefaultDPIX())
                                      : settings.DefaultDPIX());
  IOParams.SetDpiY(info.hasResolution ? DpiFromPelsPerMeter(info.yPelsPerMeter, settings.DefaultDPIY())
                                      : settings.DefaultDPIY());
  IOParams.SetColorMap(colorMap);

  if (pixelOffset != 0 && Stream.Position() != p0 + pixelOffset)
    Stream.Seek(p0 + pixelOffset, TSeekOrigin::soBeginning);
  const std::int64_t dataStart = Stream.Position();
  std::int64_t compressedSize = dataLimit > 0 ? dataLimit + p0 - dataStart : info.imageSize;
  // The header may promise more than the stream holds (a DIB whose limit is the whole stream).
  compressedSize = std::clamp<std::int64_t>(compressedSize, 0, std::max<std::int64_t>(0, Stream.Size() - dataStart));

  // --- sample layout and destination ---
  switch (info.bitCount) {
    case 1: IOParams.BitsPerSample = 1; IOParams.SamplesPerPixel = 1; break;
    case 4: IOParams.BitsPerSample = 4; IOParams.SamplesPerPixel = 1; break;
    case 8: IOParams.BitsPerSample = 8; IOParams.SamplesPerPixel = 1; break;
    case 16: IOParams.BitsPerSample = 5; IOParams.SamplesPerPixel = 3; break;
    case 24: IOParams.BitsPerSample = 8; IOParams.SamplesPerPixel = 3; break;
    case 32: IOParams.BitsPerSample = 8; IOParams.SamplesPerPixel = 4; break;
    default: break;
  }
  if (width == 0 || height == 0 || ParamsOnly) return;

  if (info.bitCount == 16 && info.compression != BI_BITFIELDS) {
    info.masks[0] = 0x7C00;
    info.masks[1] = 0x03E0;
    info.masks[2] = 0x001F;
  }
  if (info.bitCount == 32 && info.compression != BI_BITFIELDS) {
    info.masks[0] = 0x00FF0000;
    info.masks[1] = 0x0000FF00;
    info.masks[2] = 0x000000FF;
    info.masks[3] = 0xFF000000;
  }
  const bool native = IOParams.NativePixelFormat;
  const bool grey16 = MaskWidth(info.masks[0]) == 32 || MaskWidth(info.masks[1]) == 32 ||
                      MaskWidth(info.masks[2]) == 32;
  TOVPixelFormat format = ov24RGB;
  if (info.bitCount == 1) format = ov1g;
  else if ((info.bitCount == 4 || info.bitCount == 8) && native) format = ov8p;
  // Only grey 16-bit data has a native home; colour 16-bit data is widened to 24 bits.
  else if (info.bitCount == 16 && native && grey16) format = ov16g;

  const std::int64_t fileRowLen = ((info.width * info.bitCount + 31) >> 5) * 4;
  const std::int64_t pixels = info.width * height;
  const bool rle = (info.bitCount == 8 && info.compression == BI_RLE8) ||
                   (info.bitCount == 4 && info.compression == BI_RLE4);
  const bool decoded = rle || ((info.bitCount == 1 || info.bitCount == 4 || info.bitCount == 8) &&
                               info.compression == BI_RGB) ||
                       info.bitCount == 16 || info.bitCount == 24 || info.bitCount == 32;
  if (decoded && !rle) {
    // A truncated file is a stream read error; find it before allocating what it cannot fill.
    if (fileRowLen * height > Stream.Size() - dataStart) throw EReadError();
  } else if (static_cast<std::uint64_t>(pixels) > kMaxDecodedPixels) {
    // Allocated without as many bytes behind the pixels (run-length data, unsupported depths):
    // a few lying header bytes must not make us allocate gigabytes.
    Progress.Abort();
    return;
  }
  if (!Bitmap.Allocate(width, height, format)) {
    Progress.Abort();
    return;
  }

  const int paletteUsed = info.bitCount == 4 ? 16 : 256;
  if (format == ov8p) {
    for (int i = 0; i < 256; ++i)
      Bitmap.SetPalette(i, static_cast<std::size_t>(i) < colorMap.size() ? colorMap[static_cast<std::size_t>(i)] : TRGB{});
    Bitmap.SetPaletteUsed(paletteUsed);
  }

  RowProgress progress(Progress, height);
  BmpRowSink sink(Bitmap, topDown, format == ov8p, colorMap);

  if (rle) {
    for (int y = 0; y < height; ++y) std::memset(Bitmap.ScanLine(y), 0, static_cast<std::size_t>(Bitmap.RowLen()));
    std::vector<std::uint8_t> data(static_cast<std::size_t>(compressedSize));
    if (!data.empty()) Stream.ReadBuffer(data.data(), data.size());
    if (!progress.BeforeRow(0)) return;
    DecodeBmpRle(data, info.bitCount, sink, [&](int rowsDone) { return progress.BeforeRow(std::min(rowsDone, height)); });
    return;
  }

  switch (info.bitCount) {
    case 1:
    case 24: {
      if (info.compression != BI_RGB && info.bitCount == 1) return;
      const std::size_t imageRowLen = static_cast<std::size_t>(Bitmap.RowLen());
      const std::size_t copy = std::min<std::size_t>(imageRowLen, static_cast<std::size_t>(fileRowLen));
      const std::size_t skip = static_cast<std::size_t>(fileRowLen) - copy;
      for (int k = 0; k < height; ++k) {
        if (!progress.BeforeRow(k)) break;
        Stream.ReadBuffer(sink.Row(k), copy);
        if (skip > 0) Stream.Seek(static_cast<std::int64_t>(skip), TSeekOrigin::soCurrent);
      }
      if (info.bitCount == 1 && colorMap.size() == 2 && colorMap[0] == MakeRGB(255, 255, 255) &&
          colorMap[1] == MakeRGB(0, 0, 0))
        InvertImageBits(Bitmap);
      break;
    }
    case 4:
    case 8: {
      if (info.compression != BI_RGB) return;
      const bool eight = info.bitCount == 8;
      std::vector<std::uint8_t> fileRow(static_cast<std::size_t>(fileRowLen));
      for (int k = 0; k < height; ++k) {
        if (!progress.BeforeRow(k)) break;
        Stream.ReadBuffer(fileRow.data(), fileRow.size());
        std::uint8_t* row = sink.Row(k);
        for (int x = 0; x < width; ++x) {
          const std::uint8_t b = eight ? fileRow[static_cast<std::size_t>(x)] : fileRow[static_cast<std::size_t>(x / 2)];
          sink.PutIndex(row, x, eight ? b : ((x & 1) ? (b & 0x0F) : (b >> 4)));
        }
      }
      break;
    }
    case 16:
      Decode16(Stream, Bitmap, info, fileRowLen, topDown, progress);
      break;
    case 32: {
      TOVBitmap* alpha = nullptr;
      if (!IgnoreAlpha) {
        if (!AlphaMask) AlphaMask = std::make_unique<TOVBitmap>();
        if (!AlphaMask->Allocate(width, height, ov8g)) {
          AlphaMask.reset();
        } else {
          for (int y = 0; y < height; ++y)
            std::memset(AlphaMask->ScanLine(y), 255, static_cast<std::size_t>(AlphaMask->RowLen()));
          alpha = AlphaMask.get();
        }
      }
      Decode32(Stream, Bitmap, info, fileRowLen, topDown, alpha, progress);
      DropUselessAlpha(AlphaMask);
      break;
    }
    default:
      break;  // allocated, not decoded
  }
}

void BmpReadStream(TStream& Stream, TOVBitmap& Bitmap, TIOParams& IOParams, TProgressRec& Progress,
                   bool Preview) {
  std::unique_ptr<TOVBitmap> alpha;
  BmpDecodeStream(Stream, Bitmap, 0, !IOParams.BMP_HandleTransparency, alpha, false, Preview, Progress,
                  IOParams);
  if (alpha) {
    Bitmap.ReplaceAlphaChannel(std::move(alpha));
    Bitmap.AlphaChannel()->SetFull(false);
  }
}
