#include "formats/TiffWriter.h"

#include "formats/PageRows.h"
#include "framework/OVException.h"

#include <tiffio.h>

#include <cstdint>
#include <vector>

void TTiffPageWriter::Closer::operator()(tiff* file) const { TIFFClose(file); }

TTiffPageWriter::TTiffPageWriter(const std::string& fileName) : fFile(TIFFOpen(fileName.c_str(), "w")) {
  if (!fFile) throw EOVException("Cannot create " + fileName);
}

TTiffPageWriter::~TTiffPageWriter() = default;

void TTiffPageWriter::AddPage(TOVBitmap& bitmap, int dpiX, int dpiY) {
  if (!fFile) throw EOVException("The TIFF file is closed");
  const TPageLayout layout = PageLayoutOf(bitmap);
  TIFF* file = fFile.get();
  TIFFSetField(file, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(layout.width));
  TIFFSetField(file, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(layout.height));
  TIFFSetField(file, TIFFTAG_SAMPLESPERPIXEL, static_cast<std::uint16_t>(layout.channels));
  TIFFSetField(file, TIFFTAG_BITSPERSAMPLE, static_cast<std::uint16_t>(layout.bitsPerSample));
  TIFFSetField(file, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  // 1-bit rows hold 1 for white, which is what min-is-black means for one bit.
  TIFFSetField(file, TIFFTAG_PHOTOMETRIC, layout.channels == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
  TIFFSetField(file, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFSetField(file, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(file, 0));
  TIFFSetField(file, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  TIFFSetField(file, TIFFTAG_XRESOLUTION, static_cast<float>(dpiX));
  TIFFSetField(file, TIFFTAG_YRESOLUTION, static_cast<float>(dpiY));
  TIFFSetField(file, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
  std::vector<std::uint8_t> row;
  for (int y = 0; y < layout.height; ++y) {
    ReadPageRow(bitmap, layout, y, row);
    if (TIFFWriteScanline(file, row.data(), static_cast<std::uint32_t>(y), 0) < 0)
      throw EOVException("Cannot write the TIFF image");
  }
  if (!TIFFWriteDirectory(file)) throw EOVException("Cannot write the TIFF image");
  ++fPages;
}

void TTiffPageWriter::Close() {
  if (!fFile) return;
  const bool flushed = TIFFFlush(fFile.get()) != 0;
  fFile.reset();
  if (!flushed) throw EOVException("Cannot write the TIFF image");
}
