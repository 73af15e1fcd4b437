// A scanned page as a packed device-independent bitmap (header, colour table, bottom-up
// rows padded to four bytes), as native transfers and BMP files carry it. A DIB holds no
// 16-bit grey or 48-bit colour, so those pages keep their eight most significant bits.
#pragma once

#include "TestChart.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace virtualscanner {

// Total size of the packed DIB, or nothing when it would not fit in 32-bit DIB fields.
std::optional<std::size_t> DibSize(const ChartPage& page);

// Writes the packed DIB into `out`, which must hold DibSize bytes.
void WriteDib(const ChartPage& page, std::uint8_t* out);

}  // namespace virtualscanner
