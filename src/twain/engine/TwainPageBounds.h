// How far one page of a buffered transfer may go. A source that never ends a page must not
// hold the transfer, nor fill the memory with strips kept aside, for ever: a page receives at
// most what one image holds, never a row past its known length, never more rows than the
// device can scan when its length is unknown, and never goes long without a new row.
// Internal to the engine.
#pragma once

#include "twain/protocol/TwainProtocol.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

class TOVPageBounds {
 public:
  using Clock = std::chrono::steady_clock;

  // `physicalInches` is the length the source says it can scan (0 when it does not say);
  // with the page's vertical resolution it bounds a page of unknown length.
  TOVPageBounds(const TW_IMAGEINFO& info, double physicalInches);

  // Counts a strip (or an answer without rows, as one row) against what one image holds;
  // false once the page has received more than that.
  bool Receive(const TW_IMAGEINFO& info, const TW_IMAGEMEMXFER& strip, std::uint64_t rows);
  // Counts bytes kept aside while the length is unknown; false past what one image holds.
  bool Store(std::size_t bytes);

  // Why rows [first, first + rows) may not belong to the page, or empty when they may: a
  // strip starting past a known length, or reaching past the rows a page of unknown length
  // can have.
  std::string RowsRefused(std::uint64_t first, std::uint64_t rows) const;

  // The idle clock: a strip that brought rows never seen before restarts it; otherwise the
  // text of the failure once the page has waited longer than the library allows, else empty.
  void RowsArrived(Clock::time_point now) { fLastRows = now; }
  std::string IdleFailure(Clock::time_point now) const;

 private:
  std::uint64_t fPixels = 0;
  std::uint64_t fStoredBytes = 0;
  std::uint64_t fPixelLimit = 0;
  std::uint64_t fByteLimit = 0;
  std::int64_t fKnownLength = 0;  // 0 when unknown
  std::uint64_t fMaxRows = 0;
  Clock::time_point fLastRows;
  std::chrono::milliseconds fIdleLimit;
};
