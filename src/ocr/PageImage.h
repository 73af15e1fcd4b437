// A whole page held in memory in the interchange layout of the page writers, rows one after
// the other: what recognition and its preparation steps (turning, straightening) work on.
#pragma once

#include "io/PageWriter.h"

#include <cstdint>
#include <vector>

struct TOVPageImage {
  TOVPageFormat format;
  std::vector<std::uint8_t> pixels;  // format.height rows of format.RowBytes()
};
