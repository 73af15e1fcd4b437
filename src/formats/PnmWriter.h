// The page writer of portable anymaps: P4 for 1-bit, P5 for grey and P6 for colour, with 8 or
// 16 bits per sample as the page has them (16-bit samples big-endian, as the format stores
// them). No library: the format is a text header and raw rows, gathered in a buffer so the
// file is written in large pieces rather than a system call per row.
#pragma once

#include "io/PageWriter.h"

std::unique_ptr<TOVPageWriter> CreatePnmWriter(TStream& out, const TOVWriterOptions& options);
