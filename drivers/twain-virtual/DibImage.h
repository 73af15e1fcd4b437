// The virtual scanner's chart page as our sources hand pages on (SourcePage.h), and as the
// packed DIB a native transfer carries (PackedDib.h).
#pragma once

#include "SourcePage.h"
#include "TestChart.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace virtualscanner {

// A view of `page`, which must outlive it.
SourcePage AsSourcePage(const ChartPage& page);

// Total size of the packed DIB, or nothing when it would not fit in 32-bit DIB fields.
std::optional<std::size_t> DibSize(const ChartPage& page);

// Writes the packed DIB into `out`, which must hold DibSize bytes.
void WriteDib(const ChartPage& page, std::uint8_t* out);

}  // namespace virtualscanner
