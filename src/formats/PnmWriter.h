// Writing a page as a portable anymap: P4 for 1-bit, P5 for grey and P6 for colour, with 8 or
// 16 bits per sample as the image has them (16-bit samples big-endian, as the format stores
// them). No library: the format is a text header and raw rows.
#pragma once

#include <ostream>

class TOVBitmap;

// Raises EOVException for a pixel format PNM cannot hold and when the stream fails.
void WritePnm(TOVBitmap& bitmap, std::ostream& out);
