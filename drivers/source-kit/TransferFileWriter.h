// File transfers of our sources: a page written as BMP, TIFF (libtiff), PNG (libpng) or JFIF
// (libjpeg). TIFF and PNG keep the full depth; JFIF carries 8 bits per sample (bilevel pages
// become grey); BMP carries what a DIB can. TIFF keeps a vanilla page's values and says so in
// its photometric tag; the other formats get the page as it looks.
#pragma once

#include "SourcePage.h"
#include "twain/protocol/TwainProtocol.h"

#include <string>

namespace virtualscanner {

// `fileName` in the temporary folder: where a file transfer goes until the application names
// a file.
std::string TransferFileInTempFolder(const std::string& fileName);

bool IsWritableFormat(TW_UINT16 format);  // TWFF_TIFF, TWFF_BMP, TWFF_JFIF, TWFF_PNG

// Writes the page; an empty result on success, otherwise what went wrong. The file appears
// complete or not at all, and a link at `path` is replaced rather than written through.
std::string WriteTransferFile(const std::string& path, TW_UINT16 format, const SourcePage& page);

}  // namespace virtualscanner
