// The camera's pictures as JFIF bytes in memory (libjpeg), with the density set to the
// picture's resolution. Takes 8-bit plain rows, grey or colour.
#pragma once

#include "pages/DibPage.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace wiaservice {

// `row(y, out)` writes plain row y into `out` (PlainBytesPerRow bytes). Empty on failure.
std::vector<std::uint8_t> EncodeJpeg(const PageFormat& format, int quality,
                                     const std::function<void(int, std::uint8_t*)>& row);

}  // namespace wiaservice
