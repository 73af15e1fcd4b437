/*
 * Reads one page from a started SANE device and hands it out as whole rows in a fixed layout.
 * Begin takes the first frame's parameters and derives the geometry, and it must come before any
 * read. ReadRows fills a raw buffer through FillRaw and converts row by row. Three-pass colour
 * (separate red, green and blue frames) is first read whole by ReadFrames and interleaved into
 * that same buffer. ReadAll loops over ReadRows. Once a read gets no answer, the reader keeps
 * reporting only that status.
 */
#include "SanePageReader.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace sanecommon {
namespace {

constexpr std::size_t kReadBytes = 256 * 1024;  // what one sane_read may deliver, at most
// One page may not exceed 4 GiB, and at most 16 MiB beyond the announced rows is drained.
constexpr std::size_t kMaxPageBytes = std::size_t{4} << 30;
constexpr std::size_t kMaxDrainBytes = 16 << 20;

int ChannelOf(SANE_Frame format) {
  switch (format) {
    case SANE_FRAME_RED:
      return 0;
    case SANE_FRAME_GREEN:
      return 1;
    case SANE_FRAME_BLUE:
      return 2;
    default:
      return -1;
  }
}

}  // namespace

SanePageReader::SanePageReader(SaneDevice& device) : device_(device) {}

SANE_Status SanePageReader::Begin() {
  const SANE_Status status = device_.Parameters(first_);
  if (status != SANE_STATUS_GOOD) return status;
  if (first_.depth != 1 && first_.depth != 8 && first_.depth != 16) return SANE_STATUS_UNSUPPORTED;
  if (first_.pixels_per_line <= 0 || first_.bytes_per_line <= 0) return SANE_STATUS_INVAL;
  multiFrame_ = ChannelOf(first_.format) >= 0;
  if (first_.format != SANE_FRAME_GRAY && first_.format != SANE_FRAME_RGB && !multiFrame_)
    return SANE_STATUS_UNSUPPORTED;
  const int frameChannels = first_.format == SANE_FRAME_RGB ? 3 : 1;
  geometry_.width = first_.pixels_per_line;
  // A negative line count means the length is unknown, stored as -1.
  geometry_.height = first_.lines >= 0 ? first_.lines : -1;
  // Separate colour frames give three output channels but carry one channel per frame. At width
  // 100 and depth 8, output rows are 300 bytes and a red frame's rows at least 100.
  geometry_.channels = first_.format == SANE_FRAME_GRAY ? 1 : 3;
  geometry_.depth = first_.depth;
  const std::size_t rowBits = static_cast<std::size_t>(geometry_.width) * geometry_.channels * geometry_.depth;
  // Bits are rounded up to whole bytes: width 10 at depth 1 is 10 bits, so 2 bytes.
  geometry_.bytesPerRow = (rowBits + 7) / 8;
  rawBytesPerRow_ = static_cast<std::size_t>(first_.bytes_per_line);
  // A backend may pad rows, never shorten them.
  const std::size_t frameRowBytes =
      (static_cast<std::size_t>(geometry_.width) * frameChannels * geometry_.depth + 7) / 8;
  if (rawBytesPerRow_ < frameRowBytes) return SANE_STATUS_INVAL;
  if (geometry_.depth == 1 && geometry_.channels == 3) return SANE_STATUS_UNSUPPORTED;
  return SANE_STATUS_GOOD;
}

SANE_Status SanePageReader::FillRaw(std::size_t wantedRows) {
  while (!endOfData_ && RawRowsAvailable() < wantedRows) {
    // The buffer is compacted only once the consumed part reaches half the filled part, which
    // keeps the memmove cost low.
    if (rawStart_ > 0 && rawStart_ >= rawEnd_ / 2) {
      std::memmove(raw_.data(), raw_.data() + rawStart_, rawEnd_ - rawStart_);
      rawEnd_ -= rawStart_;
      rawStart_ = 0;
    }
    // Asks for the bytes still missing for the wanted rows, at least 1 and at most kReadBytes.
    // With 10 rows of 300 bytes wanted and 1000 held, it asks for 2000.
    const std::size_t missing = wantedRows * rawBytesPerRow_ - (rawEnd_ - rawStart_);
    const std::size_t ask = std::clamp<std::size_t>(missing, 1, kReadBytes);
    // The buffer only grows: room once made is read into again without being cleared first.
    if (raw_.size() < rawEnd_ + ask) raw_.resize(rawEnd_ + ask);
    int got = 0;
    const SANE_Status status = device_.Read(raw_, rawEnd_, static_cast<int>(ask), got);
    if (status == kStatusNoAnswer) return NoAnswer();
    rawEnd_ += static_cast<std::size_t>(got);
    // Bytes that come with EOF are still counted before the loop ends.
    if (status == SANE_STATUS_EOF) endOfData_ = true;
    else if (status != SANE_STATUS_GOOD) return status;
  }
  return SANE_STATUS_GOOD;
}

SANE_Status SanePageReader::ReadFrames() {
  // Every frame of the page lands in its own plane, then the planes are interleaved.
  std::vector<std::uint8_t> planes[3];
  SANE_Parameters frame = first_;
  bool last = first_.last_frame != 0;  // the parameters after EOF already describe the next frame
  for (int count = 0;; ++count) {
    const int channel = ChannelOf(frame.format);
    // Every frame must be one colour channel, there may be at most three, and each must keep the
    // first frame's row size, width and depth.
    if (channel < 0 || count >= 3 || frame.bytes_per_line != first_.bytes_per_line ||
        frame.pixels_per_line != first_.pixels_per_line || frame.depth != first_.depth)
      return SANE_STATUS_INVAL;
    std::vector<std::uint8_t>& plane = planes[channel];
    for (;;) {
      const std::size_t old = plane.size();
      if (old + kReadBytes > kMaxPageBytes) return SANE_STATUS_NO_MEM;
      plane.resize(old + kReadBytes);
      int got = 0;
      const SANE_Status status = device_.Read(plane, old, static_cast<int>(kReadBytes), got);
      if (status == kStatusNoAnswer) return NoAnswer();
      plane.resize(old + static_cast<std::size_t>(got));
      if (status == SANE_STATUS_EOF) break;
      if (status != SANE_STATUS_GOOD) return status;
    }
    if (last) break;
    // The next frame of the same page needs its own start and parameters.
    SANE_Status status = device_.Start();
    if (status != SANE_STATUS_GOOD) return status;
    status = device_.Parameters(frame);
    if (status != SANE_STATUS_GOOD) return status;
    last = frame.last_frame != 0;
  }
  // Rows are capped by the shortest plane, so a channel that never arrived yields zero rows, and
  // by the announced height.
  std::size_t rows = std::numeric_limits<std::size_t>::max();
  for (const auto& plane : planes) rows = std::min(rows, plane.size() / rawBytesPerRow_);
  if (geometry_.height >= 0) rows = std::min(rows, static_cast<std::size_t>(geometry_.height));
  const std::size_t sampleBytes = geometry_.depth == 16 ? 2 : 1;
  // Interleaves the planes sample by sample: at 8 bits, pixel 2 of green lands at byte 2 × 3 + 1 =
  // 7. 16-bit samples are copied two bytes at a time.
  raw_.assign(rows * geometry_.bytesPerRow, 0);
  rawEnd_ = raw_.size();
  for (std::size_t y = 0; y < rows; ++y) {
    std::uint8_t* out = raw_.data() + y * geometry_.bytesPerRow;
    for (int c = 0; c < 3; ++c) {
      const std::uint8_t* in = planes[c].data() + y * rawBytesPerRow_;
      for (int x = 0; x < geometry_.width; ++x)
        std::memcpy(out + (static_cast<std::size_t>(x) * 3 + c) * sampleBytes, in + x * sampleBytes, sampleBytes);
    }
  }
  // From here on the assembled page is served like rows of a single-pass colour frame.
  rawBytesPerRow_ = geometry_.bytesPerRow;
  // With endOfData_ set, FillRaw returns at once and ReadRows serves rows from this buffer.
  rawStart_ = 0;
  endOfData_ = true;
  multiFrame_ = false;
  return SANE_STATUS_GOOD;
}

SANE_Status SanePageReader::NoAnswer() {
  // The buffer went with the read left behind (SaneDevice::Read): nothing of it is read again.
  noAnswer_ = true;
  raw_.clear();
  rawStart_ = rawEnd_ = 0;
  return kStatusNoAnswer;
}

// Copies one row of bytesPerRow bytes, then adjusts it in place.
void SanePageReader::ConvertRow(const std::uint8_t* raw, std::uint8_t* out) const {
  const std::size_t n = geometry_.bytesPerRow;
  std::memcpy(out, raw, n);
  if (geometry_.depth == 1) {
    // SANE's bilevel grey says 1 = black.
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(~out[i]);
    const int spare = static_cast<int>(n * 8 - static_cast<std::size_t>(geometry_.width));
    // Spare bits after the last pixel are cleared: width 10 gives n = 2 and spare 6, so the last
    // byte keeps only its top 2 bits.
    if (spare > 0) out[n - 1] = static_cast<std::uint8_t>(out[n - 1] & (0xFF << spare));
  } else if (geometry_.depth == 16 && std::endian::native == std::endian::big) {
    for (std::size_t i = 0; i + 1 < n; i += 2) std::swap(out[i], out[i + 1]);
  }
}

SanePageReader::Chunk SanePageReader::ReadRows(std::uint8_t* out, int maxRows) {
  Chunk chunk;
  if (noAnswer_) {
    chunk.status = kStatusNoAnswer;
    return chunk;
  }
  if (complete_ || maxRows <= 0) {
    chunk.last = complete_;
    return chunk;
  }
  // The first call with separate colour frames reads the whole page before anything is handed out.
  if (multiFrame_) {
    chunk.status = ReadFrames();
    if (chunk.status != SANE_STATUS_GOOD) return chunk;
  }
  std::size_t wanted = static_cast<std::size_t>(maxRows);
  // With a known height, the request never goes past the rows still due.
  if (geometry_.height >= 0)
    wanted = std::min<std::size_t>(wanted, static_cast<std::size_t>(geometry_.height - delivered_));
  else wanted += 1;  // one row more tells whether the page goes on
  chunk.status = FillRaw(wanted);
  if (chunk.status != SANE_STATUS_GOOD) return chunk;
  const std::size_t available = RawRowsAvailable();
  // Hands out the fewest of the rows held, the rows asked for and the rows still due.
  const int rows = static_cast<int>(std::min<std::size_t>(
      {available, static_cast<std::size_t>(maxRows),
       geometry_.height >= 0 ? static_cast<std::size_t>(geometry_.height - delivered_) : available}));
  for (int r = 0; r < rows; ++r) {
    ConvertRow(raw_.data() + rawStart_, out + static_cast<std::size_t>(r) * geometry_.bytesPerRow);
    rawStart_ += rawBytesPerRow_;
  }
  delivered_ += rows;
  chunk.rows = rows;
  const bool allRows = geometry_.height >= 0 && delivered_ >= geometry_.height;
  // A page that ends before its announced length ends with the rows it had.
  chunk.last = allRows || (endOfData_ && RawRowsAvailable() == 0);
  if (allRows && !endOfData_) {
    // SANE expects a page read to its end before the next sane_start; whatever the backend
    // still sends beyond the announced rows is dropped.
    std::uint8_t spill[4096];
    for (std::size_t total = 0; total < kMaxDrainBytes;) {
      int got = 0;
      const SANE_Status status = device_.Read(spill, sizeof spill, got);
      // EOF or any error ends the drain, which is also capped at kMaxDrainBytes.
      if (status != SANE_STATUS_GOOD) break;
      total += static_cast<std::size_t>(got);
    }
    endOfData_ = true;
  }
  if (chunk.last) {
    complete_ = true;
    // The height becomes what was actually delivered, so a short page or one of unknown length
    // reports its true height.
    geometry_.height = delivered_;
  }
  return chunk;
}

// Grows `rows` by 256 rows per round and trims it back to what arrived. carryOn receives the rows
// delivered so far, and false stops the read with SANE_STATUS_CANCELLED. Rows already read stay in
// `rows` on every early return.
SANE_Status SanePageReader::ReadAll(std::vector<std::uint8_t>& rows, const std::function<bool(int)>& carryOn) {
  constexpr int kRowsPerRound = 256;
  while (!complete_) {
    const std::size_t old = rows.size();
    if (old + kRowsPerRound * geometry_.bytesPerRow > kMaxPageBytes) return SANE_STATUS_NO_MEM;
    rows.resize(old + kRowsPerRound * geometry_.bytesPerRow);
    const Chunk chunk = ReadRows(rows.data() + old, kRowsPerRound);
    rows.resize(old + static_cast<std::size_t>(chunk.rows) * geometry_.bytesPerRow);
    if (chunk.status != SANE_STATUS_GOOD) return chunk.status;
    if (carryOn && !complete_ && !carryOn(delivered_)) return SANE_STATUS_CANCELLED;
  }
  return SANE_STATUS_GOOD;
}

}  // namespace sanecommon
