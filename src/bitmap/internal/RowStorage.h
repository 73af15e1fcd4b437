// Row layout and fragmented storage, shared by the container and the scratch raster so that
// both lay out and split their rows by one rule.
#pragma once

#include <cstdint>
#include <vector>

// Row length for a width, bit count and alignment in bits (32 when 0 or less); -1 when
// width × bitCount does not fit the 32-bit arithmetic the row formula is defined in (such an
// image cannot be allocated).
std::int64_t OVRowLenFor(int width, int bitCount, int bitAlignment);

// Spreads `height` rows of rowLen bytes over 4, 8, 16 ... system blocks, the first split whose
// blocks can all be had; past the first split no block is made smaller than 10 MiB. Fills
// `fragments` and returns the rows per fragment, or returns 0 with `fragments` empty.
int OVAllocateFragments(int height, std::int64_t rowLen, std::vector<std::uint8_t*>& fragments);
