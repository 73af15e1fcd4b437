/*
 * Writes the JPEG and TIFF fixtures through libjpeg and libtiff, and patches the frame size of an
 * encoded JPEG. Both writers take the fixture's packed, top-row-first pixel buffer and pass it to
 * the library one row at a time, or one 16 by 16 tile at a time for tiled TIFF. Each throws
 * runtime_error when its file cannot be opened.
 */
#include "formats/FixtureWriters.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include <jpeglib.h>
#include <tiffio.h>

void WriteJpeg(const std::string& file, const JpegFixture& f) {
  FILE* out = std::fopen(file.c_str(), "wb");
  if (out == nullptr) throw std::runtime_error("cannot write " + file);
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, out);
  c.image_width = static_cast<JDIMENSION>(f.width);
  c.image_height = static_cast<JDIMENSION>(f.height);
  c.input_components = f.grey ? 1 : 3;
  c.in_color_space = f.grey ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&c);
  // Quality 100, with TRUE limiting quantization values to the baseline range.
  jpeg_set_quality(&c, 100, TRUE);
  // Set after jpeg_set_defaults, which would otherwise overwrite the header choice and the
  // density.
  c.write_JFIF_header = f.jfif ? TRUE : FALSE;
  c.density_unit = static_cast<UINT8>(f.densityUnit);
  c.X_density = static_cast<UINT16>(f.density);
  c.Y_density = static_cast<UINT16>(f.density);
  // Room for one scan per component of a colour image. The array must live until compression ends,
  // because libjpeg keeps the scan_info pointer.
  jpeg_scan_info perComponent[3];
  if (f.scans == JpegFixture::Scans::progressive) {
    jpeg_simple_progression(&c);
  } else if (f.scans == JpegFixture::Scans::perComponent) {
    // Each scan carries one component and all 64 coefficients, with no successive approximation.
    for (int i = 0; i < c.num_components; ++i) perComponent[i] = jpeg_scan_info{1, {i, 0, 0, 0}, 0, 63, 0, 0};
    c.scan_info = perComponent;
    c.num_scans = c.num_components;
  }
  jpeg_start_compress(&c, TRUE);
  // Markers can only be written after jpeg_start_compress, which has already emitted the start of
  // image.
  if (!f.jfif) {
    const JOCTET exif[] = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0};
    jpeg_write_marker(&c, JPEG_APP0 + 1, exif, sizeof exif);
  }
  const int stride = f.width * c.input_components;
  for (int y = 0; y < f.height; ++y) {
    // jpeg_write_scanlines takes non-const rows; the data is only read.
    JSAMPROW row = const_cast<JSAMPROW>(f.pixels.data() + static_cast<std::size_t>(y) * stride);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(out);
}

void WriteTiff(const std::string& file, const TiffFixture& f) {
  TIFF* t = TIFFOpen(file.c_str(), "w");
  if (t == nullptr) throw std::runtime_error("cannot write " + file);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, f.width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, f.height);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, f.samples);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, f.bits);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, f.photometric);
  TIFFSetField(t, TIFFTAG_COMPRESSION, f.compression);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_XRESOLUTION, f.resolution);
  TIFFSetField(t, TIFFTAG_YRESOLUTION, f.resolution);
  TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  const std::size_t rowBytes = (static_cast<std::size_t>(f.width) * f.samples * f.bits + 7) / 8;
  if (f.tiled) {
    TIFFSetField(t, TIFFTAG_TILEWIDTH, 16);
    TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
    // One tile's bytes, counting whole bytes per pixel. It is zeroed before each tile, so the
    // parts beyond the image's right or bottom edge stay zero.
    std::vector<std::uint8_t> tile(16 * 16 * static_cast<std::size_t>(f.samples) * f.bits / 8, 0);
    for (int ty = 0; ty < f.height; ty += 16)
      for (int tx = 0; tx < f.width; tx += 16) {
        std::fill(tile.begin(), tile.end(), 0);
        const std::size_t px = static_cast<std::size_t>(f.samples) * f.bits / 8;
        for (int y = 0; y < 16 && ty + y < f.height; ++y)
          for (int x = 0; x < 16 && tx + x < f.width; ++x)
            for (std::size_t b = 0; b < px; ++b)
              tile[(static_cast<std::size_t>(y) * 16 + x) * px + b] =
                  f.pixels[static_cast<std::size_t>(ty + y) * rowBytes + static_cast<std::size_t>(tx + x) * px + b];
        TIFFWriteTile(t, tile.data(), static_cast<std::uint32_t>(tx), static_cast<std::uint32_t>(ty), 0, 0);
      }
  } else {
    // With the default of 3 rows per strip, an 18-row image has 6 strips.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, f.rowsPerStrip);
    std::vector<std::uint8_t> row(rowBytes);
    for (int y = 0; y < f.height; ++y) {
      std::copy_n(f.pixels.begin() + static_cast<std::ptrdiff_t>(y * rowBytes), rowBytes, row.begin());
      TIFFWriteScanline(t, row.data(), static_cast<std::uint32_t>(y), 0);
    }
  }
  TIFFClose(t);
}

// Finds the first FF C0 or FF C2 marker after the start of image. It overwrites the height and
// width that follow the segment length and precision byte, at offsets 5 to 8. The bound i + 9 <
// size keeps all of those bytes inside the buffer.
bool ClaimJpegSize(std::vector<std::uint8_t>& jpeg, std::uint16_t width, std::uint16_t height) {
  for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
      jpeg[i + 5] = static_cast<std::uint8_t>(height >> 8);
      jpeg[i + 6] = static_cast<std::uint8_t>(height);
      jpeg[i + 7] = static_cast<std::uint8_t>(width >> 8);
      jpeg[i + 8] = static_cast<std::uint8_t>(width);
      return true;
    }
  }
  return false;
}
