// A buffered-transfer strip handed to whoever wants to work on rows while the page is still
// arriving (the scan command encodes its PNG output this way) instead of waiting for the
// finished container. The engine describes the strip as rows of the page in the interchange
// layout of the page writers, so a consumer needs nothing of the transfer protocol.
#pragma once

#include "io/PageWriter.h"

#include <cstddef>
#include <functional>

struct TOVReceivedStrip {
  // The page as the transfer began: height 0 while the source does not tell it; channels 0
  // when its rows come in no layout a row consumer can take (compressed, planar, or a depth
  // other than 1-bit, 8-bit grey and 8-bit red-green-blue). No density: it is final only with
  // the page.
  TOVPageFormat page;
  // The strip holds whole rows of the page at full width, from row `top` on, in the page's
  // layout, 1-bit rows already as the finished page holds them (the engine inverts each strip
  // where it inverts the page). False for a strip at a column offset, narrower than the page
  // or of a page without layout: its rows are then empty.
  bool plain = false;
  std::size_t top = 0;
  TOVRowSpan rows;  // clipped to the page's known height
  bool firstOfPage = false;
};

// Must not raise: the strip loop runs it between two calls to the source.
using TOVStripReceivedEvent = std::function<void(const TOVReceivedStrip&)>;
