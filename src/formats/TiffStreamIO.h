// libtiff over a stream of ours: the TIFF page writer writes files through it, the PDF writer
// encodes 1-bit pages as CCITT Group 4 into memory through it. The stream stays open when the
// TIFF is closed (its owner closes it).
#pragma once

#include <tiffio.h>

class TStream;

// nullptr when libtiff refuses.
TIFF* OpenTiffOnStream(TStream& stream, const char* mode);
