// Writing one scanned page to a named file in the chosen format: PNG through the input/output
// component and its PNG writer, PNM, TIFF and JPEG through the page writers of the formats
// layer. The DPI the page was scanned with goes into every file.
#pragma once

#include "scan/ScanOptions.h"

#include <ostream>
#include <string>

class TOVBitmap;

// Raises EOVException when the file cannot be written.
void WritePageFile(TOVBitmap& page, int dpiX, int dpiY, TScanFormat format, int jpegQuality,
                   const std::string& fileName);
