// Writing a page as a baseline JPEG over libjpeg, with the JFIF density set to the page's
// resolution. Grey pages become one-channel files, colour pages YCbCr; 1-bit pages are
// widened to 8-bit grey and 16-bit samples narrowed to 8 (JPEG holds 8-bit samples only).
#pragma once

#include <string>

class TOVBitmap;

// Raises EOVException when the file cannot be created or written.
void WriteJpegFile(TOVBitmap& bitmap, int dpiX, int dpiY, int quality, const std::string& fileName);
