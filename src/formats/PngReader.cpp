/*
 * Decodes a PNG from a stream into a bitmap through libpng, choosing the target pixel layout while
 * the header is read. 1-bit grey stays 1-bit. When native formats are asked for, palette and plain
 * grey images without tRNS stay as they are. Everything else becomes 8-bit BGR or BGRA. The header
 * pass fills the image parameters, and a preview stops there. Otherwise the claimed size is
 * checked against the stream before rows are read one at a time. Rows reach the bitmap on the last
 * interlace pass, with alpha split into the bitmap's alpha channel.
 */
#include "formats/PngReader.h"

#include "bitmap/Bitmap.h"
#include "formats/LibPngGuard.h"
#include "formats/DecodeLimits.h"
#include "framework/Stream.h"
#include "io/IOParams.h"
#include "io/ProgressRec.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

void ReadFromStream(png_structp png, png_bytep data, png_size_t length) {
  auto* stream = static_cast<TStream*>(png_get_io_ptr(png));
  // png_error does not return, so a short read never reaches the decoder as partial data.
  if (stream->Read(data, length) != length) png_error(png, "truncated");
}

enum class Target { Grey1, Grey8, Grey16, Palette, BGR, BGRA };

struct Setup {
  bool native = false;
  Target target = Target::BGR;
  std::uint64_t fileRowBytes = 0;  // a row as the file's deflate data holds it, filter byte included
};

// Runs under libpng's guard: plain values only.
void Configure(png_structp png, png_infop info, void* context) {
  auto* setup = static_cast<Setup*>(context);
  const int colorType = png_get_color_type(png, info);
  const int depth = png_get_bit_depth(png, info);
  // For example, a 100-pixel RGB row at depth 8 gives (100*3*8+7)/8+1 = 301 bytes.
  setup->fileRowBytes =
      (std::uint64_t{png_get_image_width(png, info)} * png_get_channels(png, info) * static_cast<unsigned>(depth) + 7) /
          8 + 1;
  const bool trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  // A tRNS chunk sends even 1-bit grey down the generic path, where the transparency becomes an
  // alpha channel.
  if (colorType == PNG_COLOR_TYPE_GRAY && depth == 1 && !trns) {
    setup->target = Target::Grey1;
    return;
  }
  // Depths below 8 are unpacked to one byte per palette index.
  if (colorType == PNG_COLOR_TYPE_PALETTE && setup->native && !trns) {
    if (depth < 8) png_set_packing(png);
    setup->target = Target::Palette;
    return;
  }
  if (colorType == PNG_COLOR_TYPE_GRAY && setup->native && !trns) {
    if (depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (depth == 16) png_set_swap(png);  // the container keeps little-endian words
    setup->target = depth == 16 ? Target::Grey16 : Target::Grey8;
    return;
  }
  // Generic path: every image is brought to 8 bits per sample and three channels in BGR order,
  // with tRNS expanded to a fourth.
  if (depth == 16) png_set_strip_16(png);
  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  if (trns) png_set_tRNS_to_alpha(png);
  png_set_bgr(png);
  const bool alpha = trns || (colorType & PNG_COLOR_MASK_ALPHA) != 0;
  setup->target = alpha ? Target::BGRA : Target::BGR;
}

}  // namespace

void PngReadStream(TStream& Stream, TOVBitmap& Bitmap, TIOParams& IOParams, TProgressRec& Progress, bool Preview) {
  LibPngReader png;
  if (!png.Valid()) {
    Progress.Abort();
    return;
  }
  png.SetReadFunction(&Stream, ReadFromStream);
  Setup setup;
  setup.native = IOParams.NativePixelFormat;
  if (!png.ReadInfo(Configure, &setup)) {
    Progress.Abort();
    return;
  }
  png_structp p = png.Png();
  png_infop info = png.Info();
  const png_uint_32 width = png_get_image_width(p, info);
  const png_uint_32 height = png_get_image_height(p, info);
  const int fileDepth = png_get_bit_depth(p, info);

  IOParams.Width = IOParams.OriginalWidth = static_cast<int>(width);
  IOParams.Height = IOParams.OriginalHeight = static_cast<int>(height);
  IOParams.SetImageCount(1);
  IOParams.PNG_Interlaced = png_get_interlace_type(p, info) == PNG_INTERLACE_ADAM7;
  png_uint_32 resX = 0, resY = 0;
  int unit = 0;
  // Only metre-based pHYs is converted: 3780 pixels per metre gives 3780*2.54/100 = 96.012,
  // rounded to 96 dpi.
  if (png_get_pHYs(p, info, &resX, &resY, &unit) != 0 && unit == PNG_RESOLUTION_METER) {
    IOParams.SetDpiX(static_cast<int>(std::nearbyint(resX * 2.54 / 100.0)));
    IOParams.SetDpiY(static_cast<int>(std::nearbyint(resY * 2.54 / 100.0)));
  } else {
    IOParams.SetDpiX(0);  // the component's FixDefaultDPI supplies the default
    IOParams.SetDpiY(0);
  }
  TOVPixelFormat format = ov24RGB;
  switch (setup.target) {
    case Target::Grey1:
      format = ov1g;
      IOParams.BitsPerSample = 1;
      IOParams.SamplesPerPixel = 1;
      break;
    case Target::Grey8:
      format = ov8g;
      IOParams.BitsPerSample = 8;
      IOParams.SamplesPerPixel = 1;
      break;
    case Target::Grey16:
      format = ov16g;
      IOParams.BitsPerSample = 16;
      IOParams.SamplesPerPixel = 1;
      break;
    case Target::Palette:
      format = ov8p;
      // The file's depth is reported here, though the bitmap holds one byte per index.
      IOParams.BitsPerSample = fileDepth;
      IOParams.SamplesPerPixel = 1;
      break;
    case Target::BGR:
      IOParams.BitsPerSample = 8;
      IOParams.SamplesPerPixel = 3;
      break;
    case Target::BGRA:
      IOParams.BitsPerSample = 8;
      IOParams.SamplesPerPixel = 4;
      break;
  }
  // Previews and empty images stop after the parameters, leaving the bitmap untouched.
  if (Preview || width == 0 || height == 0) return;
  // Rows are decoded into the image one at a time: the only refusals are claims the file's
  // deflate data cannot fill and an interlaced file's row buffer beyond the budget.
  const std::size_t rowBytes = png_get_rowbytes(p, info);
  const int passes = png.Passes();
  // A non-interlaced file keeps only one row in memory, so only an interlaced file's full row
  // buffer is checked against the budget.
  if (!PlausibleImageSides(width, height) || !DeflateCanFill(setup.fileRowBytes * height, Stream.Size()) ||
      (passes > 1 && !FitsDecodeBudget(static_cast<std::uint64_t>(rowBytes) * height))) {
    Progress.Abort();
    return;
  }
  // Interlaced files fill every row once per pass, so all rows are kept until the last pass.
  std::vector<std::uint8_t> rows(rowBytes * (passes > 1 ? height : 1));
  // The first row is decoded before the image is touched, so a file that fails at once
  // leaves the destination as it was.
  if (!png.ReadRow(rows.data()) || !Bitmap.Allocate(static_cast<int>(width), static_cast<int>(height), format)) {
    Progress.Abort();
    return;
  }
  if (format == ov8p) {
    png_colorp palette = nullptr;
    int count = 0;
    png_get_PLTE(p, info, &palette, &count);
    // All 256 entries are set, with those beyond the file's palette set to TRGB{}.
    for (int i = 0; i < 256; ++i)
      Bitmap.SetPalette(i, i < count ? MakeRGB(palette[i].red, palette[i].green, palette[i].blue) : TRGB{});
    Bitmap.SetPaletteUsed(count);
  }
  TOVBitmap* alpha = setup.target == Target::BGRA ? Bitmap.AlphaChannel() : nullptr;

  // Progress counts every row of every pass: 1000 rows over 7 passes gives per = 100/7000, so the
  // reports reach 100 only at the end.
  const double per = 100.0 / (static_cast<double>(height) * passes);
  std::int64_t done = 0;
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 y = 0; y < height; ++y) {
      std::uint8_t* row = rows.data() + (passes > 1 ? rowBytes * y : 0);
      // Row 0 of the first pass was already read before the bitmap was allocated.
      if ((pass > 0 || y > 0) && !png.ReadRow(row)) {
        Progress.Abort();
        return;
      }
      // Earlier passes only fill the kept rows; the bitmap is written once, from the complete rows
      // of the last pass.
      if (pass == passes - 1) {
        std::uint8_t* dest = Bitmap.ScanLine(static_cast<int>(y));
        if (dest == nullptr) {
          Progress.Abort();
          return;
        }
        if (setup.target == Target::BGRA) {
          // The three colour bytes of each pixel go to the bitmap, and the fourth goes to the
          // alpha channel's row.
          for (png_uint_32 x = 0; x < width; ++x) std::memcpy(dest + 3 * x, row + 4 * x, 3);
          std::uint8_t* a = alpha->ScanLine(static_cast<int>(y));
          for (png_uint_32 x = 0; x < width; ++x) a[x] = row[4 * x + 3];
        } else {
          // The copy is capped at the bitmap's row length, so the destination row is never
          // overrun.
          std::memcpy(dest, row, std::min<std::size_t>(rowBytes, static_cast<std::size_t>(Bitmap.RowLen())));
        }
      }
      ++done;
      Progress.Report(static_cast<int>(done * per));
      // An abort raised through the progress receiver ends the read without calling ReadEnd.
      if (Progress.IsAborting()) return;
    }
  }
  if (alpha != nullptr) alpha->SyncFull();
  png.ReadEnd();
}
