// The page writer of TIFF files over libtiff, one directory per page, so a feeder batch becomes
// one multi-page file. Samples are stored as the page has them (1, 8 or 16 bits, grey or RGB),
// LZW-compressed, with the resolution tags set. A page under way when the file is closed is
// left out: the file ends with the last finished page.
#pragma once

#include "io/PageWriter.h"

std::unique_ptr<TOVPageWriter> CreateTiffWriter(TStream& out, const TOVWriterOptions& options);
