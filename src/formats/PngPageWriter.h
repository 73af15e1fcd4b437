// The page writer of PNG files: the row-streaming encoder (PngRowStream.h) fed the page's rows,
// with the PNG writer's choices for a page (grey 1-bit, grey or colour 8 or 16 bits, the image
// parameters' default filter, level and background). It takes rows before the page's height is
// known, so the scan command encodes a page while its strips arrive.
#pragma once

#include "io/PageWriter.h"

std::unique_ptr<TOVPageWriter> CreatePngWriter(TStream& out, const TOVWriterOptions& options);
