// File transfers of the virtual scanner: its chart page through the sources' file writer
// (TransferFileWriter.h).
#pragma once

#include "TestChart.h"
#include "TransferFileWriter.h"

#include <string>

namespace virtualscanner {

// Where a file transfer goes until the application names a file: the temporary folder.
std::string DefaultTransferFileName();

// Writes the page; an empty result on success, otherwise what went wrong. The file appears
// complete or not at all, and a link at `path` is replaced rather than written through.
std::string WriteImageFile(const std::string& path, TW_UINT16 format, const ChartPage& page);

}  // namespace virtualscanner
