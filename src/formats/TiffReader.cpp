#include "formats/TiffReader.h"

#include "bitmap/Bitmap.h"
#include "formats/DecodeLimits.h"
#include "framework/Stream.h"
#include "io/IOParams.h"
#include "io/ProgressRec.h"

#include <cmath>
#include <cstring>
#include <vector>

#include <tiffio.h>

namespace {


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

}  // namespace

void TiffReadStream(TStream& Stream, TOVBitmap& Bitmap, TIOParams& IOParams, TProgressRec& Progress,
                    bool Preview) {
  StreamClient client{&Stream, Stream.Position()};
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options, SilentHandler, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, SilentHandler, nullptr);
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
  std::uint32_t width = 0, height = 0;
  std::uint16_t bps = 1, spp = 1, photometric = PHOTOMETRIC_MINISWHITE, compression = COMPRESSION_NONE;
  TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_COMPRESSION, &compression);
  if (!TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric))
    photometric = spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
  std::uint16_t planar = PLANARCONFIG_CONTIG;
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PLANARCONFIG, &planar);

  IOParams.Width = IOParams.OriginalWidth = static_cast<int>(width);
  IOParams.Height = IOParams.OriginalHeight = static_cast<int>(height);
  IOParams.BitsPerSample = bps;
  IOParams.SamplesPerPixel = spp;
  IOParams.SetDpiX(Dpi(tif.get(), TIFFTAG_XRESOLUTION));
  IOParams.SetDpiY(Dpi(tif.get(), TIFFTAG_YRESOLUTION));
  if (Preview || width == 0 || height == 0) return;
  if (!PlausiblePixelCount(width, height, Stream.Size() - client.start)) {
    Progress.Abort();
    return;
  }

  const bool grey = (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE) && spp == 1 &&
                    planar == PLANARCONFIG_CONTIG;
  const bool stripped = !TIFFIsTiled(tif.get());
  TOVPixelFormat format = ov24RGB;
  if (grey && bps == 1 && stripped) format = ov1g;
  else if (grey && IOParams.NativePixelFormat && bps == 8 && stripped) format = ov8g;
  else if (grey && IOParams.NativePixelFormat && bps == 16 && stripped) format = ov16g;
  const double per = 100.0 / height;

  if (format != ov24RGB) {
    const tmsize_t lineSize = TIFFScanlineSize(tif.get());
    const std::size_t expected = (static_cast<std::size_t>(width) * bps + 7) / 8;
    if (lineSize <= 0 || static_cast<std::size_t>(lineSize) < expected ||
        !Bitmap.Allocate(static_cast<int>(width), static_cast<int>(height), format)) {
      Progress.Abort();
      return;
    }
    std::vector<std::uint8_t> line(static_cast<std::size_t>(lineSize));
    for (std::uint32_t y = 0; y < height; ++y) {
      if (TIFFReadScanline(tif.get(), line.data(), y, 0) < 0) {
        Progress.Abort();
        return;
      }
      // libtiff hands 16-bit samples in the machine's order, which is the container's.
      std::uint8_t* dest = Bitmap.ScanLine(static_cast<int>(y));
      std::memcpy(dest, line.data(), expected);
      // The container's 1 (and high values) mean white; white-is-zero files say the opposite.
      if (photometric == PHOTOMETRIC_MINISWHITE)
        for (std::size_t i = 0; i < expected; ++i) dest[i] = static_cast<std::uint8_t>(~dest[i]);
      Progress.Report(static_cast<int>((y + 1) * per));
      if (Progress.IsAborting()) return;
    }
    return;
  }

  if (!Bitmap.Allocate(static_cast<int>(width), static_cast<int>(height), ov24RGB)) {
    Progress.Abort();
    return;
  }
  // Every other layout (palette, CMYK, YCbCr, tiles, planes, any compression) through
  // libtiff's RGBA reader, which knows them all.
  std::vector<std::uint32_t> raster(static_cast<std::size_t>(width) * height);
  if (!TIFFReadRGBAImageOriented(tif.get(), width, height, raster.data(), ORIENTATION_TOPLEFT, 0)) {
    Progress.Abort();
    return;
  }
  std::uint16_t extraCount = 0;
  std::uint16_t* extra = nullptr;
  const bool hasAlpha = TIFFGetField(tif.get(), TIFFTAG_EXTRASAMPLES, &extraCount, &extra) && extraCount > 0;
  TOVBitmap* alpha = hasAlpha ? Bitmap.AlphaChannel() : nullptr;
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint32_t* src = raster.data() + static_cast<std::size_t>(y) * width;
    std::uint8_t* dest = Bitmap.ScanLine(static_cast<int>(y));
    for (std::uint32_t x = 0; x < width; ++x) {
      dest[3 * x] = static_cast<std::uint8_t>(TIFFGetB(src[x]));
      dest[3 * x + 1] = static_cast<std::uint8_t>(TIFFGetG(src[x]));
      dest[3 * x + 2] = static_cast<std::uint8_t>(TIFFGetR(src[x]));
    }
    if (alpha != nullptr) {
      std::uint8_t* a = alpha->ScanLine(static_cast<int>(y));
      for (std::uint32_t x = 0; x < width; ++x) a[x] = static_cast<std::uint8_t>(TIFFGetA(src[x]));
    }
    Progress.Report(static_cast<int>((y + 1) * per));
    if (Progress.IsAborting()) return;
  }
  if (alpha != nullptr) alpha->SyncFull();
}
