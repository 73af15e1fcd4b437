// The PNG row filters (None, Sub, Up, Average, Paeth) and the choice among the filters a
// writer allows: the smallest sum of the filtered bytes read as signed values, the heuristic
// libpng applies, so rows filtered here compress like rows filtered by libpng.
#pragma once

#include <cstddef>
#include <cstdint>

// The filters of `requested` (a mask of libpng's PNG_FILTER_* bits) that an image of this
// size can use, as libpng reduces them: one row has no row above, one column no pixel to
// the left. None when nothing is left.
int UsablePngFilters(int requested, std::uint32_t width, std::uint32_t height);

// Filters one row of `rowBytes` bytes into out[0] (the filter type) and out[1..rowBytes].
// `previous` is the unfiltered row above (all zeros for the first row).
void FilterPngRow(const std::uint8_t* row, const std::uint8_t* previous, std::size_t rowBytes,
                  std::size_t bytesPerPixel, int usableFilters, std::uint8_t* out);
