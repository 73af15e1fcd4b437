// A source's page as a packed device-independent bitmap (header, colour table, bottom-up rows
// padded to four bytes), as native transfers and BMP files carry it. A DIB holds no 16-bit
// grey or 48-bit colour, so those pages keep their eight most significant bits. The rows keep
// the device's value meaning; the colour table says what a value looks like, so a vanilla page
// gets a table that runs from white to black.
#pragma once

#include "SourcePage.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace virtualscanner {

// Total size of the packed DIB, or nothing when it would not fit in 32-bit DIB fields.
std::optional<std::size_t> PackedDibSize(const SourcePage& page);

// Writes the packed DIB into `out`, which must hold PackedDibSize bytes.
void WritePackedDib(const SourcePage& page, std::uint8_t* out);

}  // namespace virtualscanner
