// A buffered-transfer strip as it comes from the source, handed to whoever wants to work on
// rows while the page is still arriving (the scan command encodes its PNG output this way)
// instead of waiting for the finished container.
#pragma once

#include "twain/protocol/TwainProtocol.h"

#include <cstddef>
#include <cstdint>
#include <functional>

struct TOVReceivedStrip {
  // The page's information as the transfer began: ImageLength (or ImageWidth) is -1 while the
  // source does not know it yet.
  const TW_IMAGEINFO& info;
  // The strip as the source filled it, except that YOffset counts from the page's first strip
  // in a multi-image transfer (as the engine files it). Nothing in it is checked yet.
  const TW_IMAGEMEMXFER& header;
  const std::uint8_t* data;  // the transfer buffer
  std::size_t dataSize;      // readable bytes at data that the strip's rows occupy
  bool firstOfPage;
};

// Must not raise: the strip loop runs it between two calls to the source.
using TOVStripReceivedEvent = std::function<void(const TOVReceivedStrip&)>;
