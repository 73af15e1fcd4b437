// The strip a row consumer is handed, made from the strip as the source filled it: the page's
// layout in the page writers' terms, and the strip's rows when they are plain rows of it.
#pragma once

#include "twain/params/StripReceivedEvent.h"
#include "twain/protocol/TwainProtocol.h"

#include <cstdint>
#include <vector>

// `data`, `dataSize`: the transfer buffer. `invertBits`: the engine inverts the finished 1-bit
// page (a source that sends 0 as white); the rows are then inverted into `scratch`, which
// must outlive the use of the answer.
TOVReceivedStrip OVTW_ReceivedStrip(const TW_IMAGEINFO& info, const TW_IMAGEMEMXFER& header, const std::uint8_t* data,
                                    std::size_t dataSize, bool invertBits, bool firstOfPage,
                                    std::vector<std::uint8_t>& scratch);
