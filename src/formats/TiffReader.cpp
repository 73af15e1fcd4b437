#include "formats/TiffReader.h"

#include "bitmap/Bitmap.h"
#include "formats/DecodeLimits.h"
#include "framework/Stream.h"
#include "io/IOParams.h"
#include "io/ProgressRec.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <tiffio.h>

namespace {

// The most libtiff may take in one allocation. Raw strips and tiles of real files are far
// smaller (scanners write strips of a few kilobytes; one compressed strip cannot exceed the
// file); a directory that needs more is refused by libtiff instead of being believed.
constexpr tmsize_t kMaxSingleAllocation = tmsize_t{512} << 20;

// libtiff reaches the stream through these; the stream must outlive the TIFF handle.
struct StreamClient {
  TStream* stream;
  std::int64_t start;
};

tmsize_t ReadProc(thandle_t h, void* buffer, tmsize_t size) {
  auto* c = static_cast<StreamClient*>(h);
  return static_cast<tmsize_t>(c->stream->Read(buffer, static_cast<std::size_t>(size)));
}
tmsize_t WriteProc(thandle_t, void*, tmsize_t) { return 0; }
toff_t SeekProc(thandle_t h, toff_t offset, int whence) {
  auto* c = static_cast<StreamClient*>(h);
  std::int64_t target = 0;
  if (whence == SEEK_SET) target = c->start + static_cast<std::int64_t>(offset);
  else if (whence == SEEK_CUR) target = c->stream->Position() + static_cast<std::int64_t>(offset);
  else target = c->stream->Size() + static_cast<std::int64_t>(offset);
  const std::int64_t at = c->stream->Seek(target, TSeekOrigin::soBeginning);
  return at < 0 ? static_cast<toff_t>(-1) : static_cast<toff_t>(at - c->start);
}
int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t h) {
  auto* c = static_cast<StreamClient*>(h);
  return static_cast<toff_t>(c->stream->Size() - c->start);
}
int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

int SilentHandler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};

int Dpi(TIFF* tif, ttag_t tag) {
  float value = 0;
  std::uint16_t unit = RESUNIT_INCH;
  if (!TIFFGetField(tif, tag, &value)) return 0;
  TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
  if (unit == RESUNIT_CENTIMETER) value *= 2.54f;
  if (!std::isfinite(value) || value < 0 || value > 1e6f) return 0;
  return static_cast<int>(std::lround(value));
}

// Rows of libtiff's RGBA rendering, decoded one strip or one row of tiles at a time, so the
// memory held is a band of rows whatever the image's height.
class RgbaBands {
 public:
  RgbaBands(TIFF* tif, std::uint32_t width, std::uint32_t height) : tif_(tif), width_(width), height_(height) {}

  // Sizes the band from the directory; false when a band or tile needs more memory than the
  // decoding budget.
  bool Prepare() {
    tiled_ = TIFFIsTiled(tif_) != 0;
    if (tiled_) {
      if (!TIFFGetField(tif_, TIFFTAG_TILEWIDTH, &tileWidth_) || !TIFFGetField(tif_, TIFFTAG_TILELENGTH, &band_))
        return false;
      if (!PlausibleImageSides(tileWidth_, band_) || !FitsDecodeBudget(std::uint64_t{tileWidth_} * band_ * 4))
        return false;
      tile_.resize(static_cast<std::size_t>(tileWidth_) * band_);
    } else {
      std::uint32_t rowsPerStrip = 0;
      TIFFGetFieldDefaulted(tif_, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
      band_ = std::clamp<std::uint32_t>(rowsPerStrip, 1, height_);
    }
    if (band_ == 0 || !FitsDecodeBudget(std::uint64_t{width_} * band_ * 4)) return false;
    rows_.resize(static_cast<std::size_t>(width_) * band_);
    return true;
  }

  // Image row y (top first), or nullptr when its strip or tiles could not be decoded.
  const std::uint32_t* Row(std::uint32_t y) {
    const std::uint32_t first = y / band_ * band_;
    if (!loaded_ || first != first_) {
      loaded_ = tiled_ ? LoadTileRow(first) : LoadStrip(first);
      first_ = first;
      if (!loaded_) return nullptr;
    }
    return rows_.data() + static_cast<std::size_t>(y - first_) * width_;
  }

 private:
  // libtiff renders a strip bottom row first; rows_ keeps the top row first.
  bool LoadStrip(std::uint32_t first) {
    if (!TIFFReadRGBAStripExt(tif_, first, rows_.data(), 1)) return false;
    const std::uint32_t count = std::min(band_, height_ - first);
    for (std::uint32_t i = 0; i < count / 2; ++i)
      std::swap_ranges(rows_.data() + static_cast<std::size_t>(i) * width_,
                       rows_.data() + static_cast<std::size_t>(i + 1) * width_,
                       rows_.data() + static_cast<std::size_t>(count - 1 - i) * width_);
    return true;
  }

  // A rendered tile holds tile row i at raster row (tile length - 1 - i), also at the edges.
  bool LoadTileRow(std::uint32_t first) {
    const std::uint32_t count = std::min(band_, height_ - first);
    for (std::uint32_t x0 = 0; x0 < width_; x0 += tileWidth_) {
      if (!TIFFReadRGBATileExt(tif_, x0, first, tile_.data(), 1)) return false;
      const std::uint32_t columns = std::min(tileWidth_, width_ - x0);
      for (std::uint32_t i = 0; i < count; ++i)
        std::copy_n(tile_.data() + static_cast<std::size_t>(band_ - 1 - i) * tileWidth_, columns,
                    rows_.data() + static_cast<std::size_t>(i) * width_ + x0);
    }
    return true;
  }

  TIFF* tif_;
  std::uint32_t width_, height_;
  bool tiled_ = false;
  std::uint32_t tileWidth_ = 0;
  std::uint32_t band_ = 1;
  std::uint32_t first_ = 0;
  bool loaded_ = false;
  std::vector<std::uint32_t> tile_;
  std::vector<std::uint32_t> rows_;
};

struct Layout {
  std::uint32_t width = 0, height = 0;
  std::uint16_t bps = 1, spp = 1, photometric = PHOTOMETRIC_MINISWHITE, planar = PLANARCONFIG_CONTIG;
  std::uint16_t compression = COMPRESSION_NONE;
  bool stripped = true;
};

// Whether the file can hold the image it claims. The image is decoded row by row into the
// container, so no ratio limit is needed where the codec's expansion is bounded and a short
// strip is a read error: raw, PackBits, LZW and deflate data. Fax and JPEG decoders pad a short
// strip with white or grey to the claimed size instead, so those keep the ratio rule.
bool PlausibleImage(const Layout& l, std::int64_t fileBytes) {
  if (!PlausibleSampleLayout(l.spp, l.bps)) return false;
  const std::uint64_t rawBytes = (std::uint64_t{l.width} * l.spp * l.bps + 7) / 8 * l.height;
  switch (l.compression) {
    case COMPRESSION_NONE:
      return PlausibleStreamedSides(l.width, l.height);
    case COMPRESSION_PACKBITS:
      return PlausibleStreamedSides(l.width, l.height) && PackBitsCanFill(rawBytes, fileBytes);
    case COMPRESSION_LZW:
      return PlausibleStreamedSides(l.width, l.height) && LzwCanFill(rawBytes, fileBytes);
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
      return PlausibleStreamedSides(l.width, l.height) && DeflateCanFill(rawBytes, fileBytes);
    default:
      return PlausiblePixelCount(l.width, l.height, fileBytes, l.spp * l.bps);
  }
}

// Formats read a scanline at a time; everything else goes through libtiff's RGBA rendering.
TOVPixelFormat ScanlineFormat(const Layout& l, bool native) {
  const bool contiguous = l.planar == PLANARCONFIG_CONTIG && l.stripped;
  if (!contiguous) return ovnull;
  const bool grey = (l.photometric == PHOTOMETRIC_MINISBLACK || l.photometric == PHOTOMETRIC_MINISWHITE) && l.spp == 1;
  if (grey && l.bps == 1) return ov1g;
  if (grey && native && l.bps == 8) return ov8g;
  if (grey && native && l.bps == 16) return ov16g;
  const bool plainRgb = l.photometric == PHOTOMETRIC_RGB && l.spp == 3 && l.bps == 8 &&
                        l.compression != COMPRESSION_OJPEG && l.compression != COMPRESSION_JPEG;
  return plainRgb ? ov24RGB : ovnull;
}

bool ReadByScanlines(TIFF* tif, const Layout& l, TOVPixelFormat format, TOVBitmap& bitmap, TProgressRec& progress) {
  const tmsize_t lineSize = TIFFScanlineSize(tif);
  const std::size_t used = (static_cast<std::size_t>(l.width) * l.spp * l.bps + 7) / 8;
  if (lineSize <= 0 || static_cast<std::size_t>(lineSize) < used) return false;
  std::vector<std::uint8_t> line(static_cast<std::size_t>(lineSize));
  // The first row is decoded before the image is touched, so a file that fails at once
  // leaves the destination as it was.
  if (TIFFReadScanline(tif, line.data(), 0, 0) < 0) return false;
  if (!bitmap.Allocate(static_cast<int>(l.width), static_cast<int>(l.height), format)) return false;
  const double per = 100.0 / l.height;
  for (std::uint32_t y = 0; y < l.height; ++y) {
    if (y > 0 && TIFFReadScanline(tif, line.data(), y, 0) < 0) return false;
    std::uint8_t* dest = bitmap.ScanLine(static_cast<int>(y));
    if (dest == nullptr) return false;
    if (format == ov24RGB) {
      for (std::uint32_t x = 0; x < l.width; ++x) {
        dest[3 * x] = line[3 * x + 2];
        dest[3 * x + 1] = line[3 * x + 1];
        dest[3 * x + 2] = line[3 * x];
      }
    } else {
      // libtiff hands 16-bit samples in the machine's order, which is the container's.
      std::memcpy(dest, line.data(), used);
      // The container's 1 (and high values) mean white; white-is-zero files say the opposite.
      if (l.photometric == PHOTOMETRIC_MINISWHITE)
        for (std::size_t i = 0; i < used; ++i) dest[i] = static_cast<std::uint8_t>(~dest[i]);
    }
    progress.Report(static_cast<int>((y + 1) * per));
    if (progress.IsAborting()) return true;
  }
  return true;
}

bool ReadByRgbaBands(TIFF* tif, const Layout& l, TOVBitmap& bitmap, TProgressRec& progress) {
  RgbaBands bands(tif, l.width, l.height);
  if (!bands.Prepare() || bands.Row(0) == nullptr) return false;
  if (!bitmap.Allocate(static_cast<int>(l.width), static_cast<int>(l.height), ov24RGB)) return false;
  std::uint16_t extraCount = 0;
  std::uint16_t* extra = nullptr;
  const bool hasAlpha = TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) && extraCount > 0;
  TOVBitmap* alpha = hasAlpha ? bitmap.AlphaChannel() : nullptr;
  const double per = 100.0 / l.height;
  for (std::uint32_t y = 0; y < l.height; ++y) {
    const std::uint32_t* src = bands.Row(y);
    std::uint8_t* dest = bitmap.ScanLine(static_cast<int>(y));
    if (src == nullptr || dest == nullptr) return false;
    for (std::uint32_t x = 0; x < l.width; ++x) {
      dest[3 * x] = static_cast<std::uint8_t>(TIFFGetB(src[x]));
      dest[3 * x + 1] = static_cast<std::uint8_t>(TIFFGetG(src[x]));
      dest[3 * x + 2] = static_cast<std::uint8_t>(TIFFGetR(src[x]));
    }
    if (alpha != nullptr) {
      std::uint8_t* a = alpha->ScanLine(static_cast<int>(y));
      if (a == nullptr) return false;
      for (std::uint32_t x = 0; x < l.width; ++x) a[x] = static_cast<std::uint8_t>(TIFFGetA(src[x]));
    }
    progress.Report(static_cast<int>((y + 1) * per));
    if (progress.IsAborting()) break;
  }
  if (alpha != nullptr) alpha->SyncFull();
  return true;
}

}  // namespace

void TiffReadStream(TStream& Stream, TOVBitmap& Bitmap, TIOParams& IOParams, TProgressRec& Progress, bool Preview) {
  StreamClient client{&Stream, Stream.Position()};
  const std::int64_t fileBytes = Stream.Size() - client.start;
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options, SilentHandler, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, SilentHandler, nullptr);
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxSingleAllocation);
  std::unique_ptr<TIFF, TiffCloser> tif(TIFFClientOpenExt("stream", "rm", &client, ReadProc, WriteProc, SeekProc,
                                                          CloseProc, SizeProc, MapProc, UnmapProc, options));
  TIFFOpenOptionsFree(options);
  if (!tif) {
    Progress.Abort();
    return;
  }
  const int pages = TIFFNumberOfDirectories(tif.get());
  IOParams.SetImageCount(pages);
  IOParams.TIFF_ImageCount = pages;
  if (IOParams.TIFF_ImageIndex > 0 && !TIFFSetDirectory(tif.get(), static_cast<tdir_t>(IOParams.TIFF_ImageIndex))) {
    Progress.Abort();
    return;
  }
  Layout l;
  TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &l.width);
  TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &l.height);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &l.bps);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &l.spp);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_COMPRESSION, &l.compression);
  if (!TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &l.photometric))
    l.photometric = l.spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PLANARCONFIG, &l.planar);
  l.stripped = !TIFFIsTiled(tif.get());

  IOParams.Width = IOParams.OriginalWidth = static_cast<int>(l.width);
  IOParams.Height = IOParams.OriginalHeight = static_cast<int>(l.height);
  IOParams.BitsPerSample = l.bps;
  IOParams.SamplesPerPixel = l.spp;
  IOParams.SetDpiX(Dpi(tif.get(), TIFFTAG_XRESOLUTION));
  IOParams.SetDpiY(Dpi(tif.get(), TIFFTAG_YRESOLUTION));
  if (Preview || l.width == 0 || l.height == 0) return;
  if (!PlausibleImage(l, fileBytes)) {
    Progress.Abort();
    return;
  }
  const TOVPixelFormat format = ScanlineFormat(l, IOParams.NativePixelFormat);
  const bool ok = format != ovnull ? ReadByScanlines(tif.get(), l, format, Bitmap, Progress)
                                   : ReadByRgbaBands(tif.get(), l, Bitmap, Progress);
  if (!ok) Progress.Abort();
}
