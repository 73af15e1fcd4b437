// File transfers of our sources: a page written as BMP, TIFF (libtiff), PNG (libpng) or JFIF
// (libjpeg). TIFF and PNG keep the full depth; JFIF carries 8 bits per sample (bilevel pages
// become grey); BMP carries the packed DIB the source makes of the page. Each source describes
// its page with a row reader, so the chart of the virtual scanner and the stored rows of a SANE
// scan are written by the same code.
#pragma once

#include "twain/protocol/TwainProtocol.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace virtualscanner {

struct PageForFile {
  int width = 0, height = 0;
  int channels = 1;  // 1 or 3
  int depth = 8;     // bits per sample: 1, 8 or 16 (16-bit samples little-endian)
  double xDpi = 0, yDpi = 0;
  // Grey or bilevel rows in which zero is white: TIFF records that, PNG and JFIF get the
  // samples turned round so the picture looks the same.
  bool minIsWhite = false;
  // Writes row y (0 is the top) into `row`, which holds BytesPerRow() bytes.
  std::function<void(int y, std::span<std::uint8_t> row)> readRow;
  // The page as a packed DIB for a BMP file; nothing when it is too large for one.
  std::function<std::optional<std::vector<std::uint8_t>>()> packedDib;

  std::size_t BytesPerRow() const;
};

// `fileName` in the temporary folder: where a file transfer goes until the application names
// a file.
std::string TransferFileInTempFolder(const std::string& fileName);

bool IsWritableFormat(TW_UINT16 format);  // TWFF_TIFF, TWFF_BMP, TWFF_JFIF, TWFF_PNG

// Writes the page; an empty result on success, otherwise what went wrong. The file appears
// complete or not at all, and a link at `path` is replaced rather than written through.
std::string WriteTransferFile(const std::string& path, TW_UINT16 format, const PageForFile& page);

}  // namespace virtualscanner
