// File transfers of the SANE source: the scanned page through the sources' file writer
// (TransferFileWriter.h). TIFF and PNG keep the full depth; JFIF carries 8 bits per sample
// (bilevel pages become grey); BMP carries what a DIB can.
#pragma once

#include "ScannedPage.h"
#include "TransferFileWriter.h"

#include <string>

namespace sanesource {

using virtualscanner::IsWritableFormat;

// Where a file transfer goes until the application names a file: the temporary folder.
std::string DefaultTransferFileName();

// Writes the page; an empty result on success, otherwise what went wrong. The file appears
// complete or not at all, and a link at `path` is replaced rather than written through.
std::string WriteImageFile(const std::string& path, TW_UINT16 format, const ScannedPage& page);

}  // namespace sanesource
