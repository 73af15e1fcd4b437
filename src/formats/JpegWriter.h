// The page writer of baseline JPEG files over libjpeg, with the JFIF density set to the page's
// resolution. Grey pages become one-channel files, colour pages YCbCr; 1-bit pages are widened
// to 8-bit grey and 16-bit samples narrowed to 8 (JPEG holds 8-bit samples only). The PDF
// writer compresses its colour and grey pages with the same encoder (JpegEncoder.h).
#pragma once

#include "io/PageWriter.h"

std::unique_ptr<TOVPageWriter> CreateJpegWriter(TStream& out, const TOVWriterOptions& options);
