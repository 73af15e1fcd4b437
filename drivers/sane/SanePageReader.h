// One page read from a started SANE device as whole rows in one plain layout: samples
// interleaved (R, G, B), 16-bit samples little-endian, bilevel rows with 0 = black and the
// most significant bit leftmost, no padding at the end of a row. Rows split across reads are
// joined, and a three-pass scanner's separate red, green and blue frames are assembled before
// the first row is handed out. A page of unknown length (SANE's `lines` of -1) reads ahead one
// row, so the call that hands out the last rows already says so.
#pragma once

#include "SaneDevice.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace sanecommon {

struct PageGeometry {
  int width = 0;     // pixels
  int height = -1;   // rows; -1 until the end of a page of unknown length
  int channels = 1;  // 1: grey or bilevel, 3: colour
  int depth = 8;     // bits per sample: 1, 8 or 16
  std::size_t bytesPerRow = 0;
};

class SanePageReader {
 public:
  // `device` has just started the page (SaneDevice::Start returned GOOD).
  explicit SanePageReader(SaneDevice& device);

  // SANE_STATUS_GOOD when the parameters describe a page this reader can deliver.
  SANE_Status Begin();
  const PageGeometry& Geometry() const { return geometry_; }

  struct Chunk {
    SANE_Status status = SANE_STATUS_GOOD;  // anything but GOOD: the device failed, rows is 0
    int rows = 0;
    bool last = false;  // no row follows
  };
  // Writes at most `maxRows` rows of Geometry().bytesPerRow bytes into `out`.
  Chunk ReadRows(std::uint8_t* out, int maxRows);
  // Reads what is left of the page into `rows` (appended). `carryOn`, when given, hears the rows
  // delivered so far after each band; false stops the page with SANE_STATUS_CANCELLED.
  SANE_Status ReadAll(std::vector<std::uint8_t>& rows, const std::function<bool(int rowsDone)>& carryOn = {});

  int RowsDelivered() const { return delivered_; }
  bool Complete() const { return complete_; }

 private:
  SANE_Status FillRaw(std::size_t wantedRows);
  SANE_Status ReadFrames();
  SANE_Status NoAnswer();
  void ConvertRow(const std::uint8_t* raw, std::uint8_t* out) const;
  std::size_t RawRowsAvailable() const { return (rawEnd_ - rawStart_) / rawBytesPerRow_; }

  SaneDevice& device_;
  SANE_Parameters first_{};
  PageGeometry geometry_;
  std::size_t rawBytesPerRow_ = 0;
  bool multiFrame_ = false;
  std::vector<std::uint8_t> raw_;  // received, not yet handed out (single-frame) or the whole page
  std::size_t rawStart_ = 0;
  std::size_t rawEnd_ = 0;  // the received bytes are raw_[rawStart_, rawEnd_)
  bool endOfData_ = false;
  int delivered_ = 0;
  bool complete_ = false;
  bool noAnswer_ = false;  // the device stopped answering: every later read fails so
};

}  // namespace sanecommon
