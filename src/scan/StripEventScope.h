// The parameter set's strip event and page storage for the length of one scan: strips go to
// the event as the engine receives them, and pages larger than kPagesInMemoryUpTo wait for
// their writer in the container's disk store. Every output is written row by row or streamed
// from the strips, so a 1200 dpi page never sits whole in memory, while a 300 dpi colour page of
// the whole bed (16 MiB) stays in memory, where it is fastest.
#pragma once

#include "twain/params/TwainParams.h"

#include <cstdint>
#include <utility>

inline constexpr std::int64_t kPagesInMemoryUpTo = 32 * 1024 * 1024;

class TStripEventScope {
 public:
  TStripEventScope(TOVTwainParams& twain, TOVStripReceivedEvent event) : fTwain(twain) {
    fTwain.OnStripReceived = std::move(event);
    fTwain.PagesInMemoryUpTo = kPagesInMemoryUpTo;
  }
  ~TStripEventScope() {
    fTwain.OnStripReceived = nullptr;
    fTwain.PagesInMemoryUpTo = 0;
  }
  TStripEventScope(const TStripEventScope&) = delete;
  TStripEventScope& operator=(const TStripEventScope&) = delete;

 private:
  TOVTwainParams& fTwain;
};
