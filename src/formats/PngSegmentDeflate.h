// One segment of a PNG's filtered image data compressed as a piece of a single raw deflate
// stream: by zlib, primed with the window before it and ended with a sync flush, or by
// libdeflate, which neither takes a dictionary nor flushes, so its piece is started afresh
// and its final block reopened and brought to a byte boundary afterwards. Pieces in order,
// the last one compressed as the last, make one valid stream.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

struct libdeflate_compressor;
struct z_stream_s;

enum class TPngDeflater { Zlib, Libdeflate };

// The libdeflate level that compresses the pages we measured no worse than zlib at `level`
// (files within 1% or smaller) and faster; 0 for the levels where zlib stays (fastest levels,
// where zlib's files are smaller, the highest, where libdeflate's are larger, and 0).
int LibdeflateLevelFor(int zlibLevel);
// The deflater that compresses at `zlibLevel`: libdeflate only where it has a level for it.
TPngDeflater UsableDeflater(TPngDeflater wanted, int zlibLevel);
// The two bytes that open the zlib stream the pieces make (a 32 KiB window; the level is
// informational).
void PngZlibStreamHeader(int zlibLevel, std::uint8_t out[2]);
// How many bytes before a segment its compression looks back at (the dictionary).
std::size_t PngSegmentWindowBytes(TPngDeflater kind);

// Compresses segments one after another on one thread; holds its compressor between them, so
// pages of many segments do not pay for fresh compressor memory (and its page faults) on every
// one.
class TPngSegmentDeflater {
 public:
  // `kind` as UsableDeflater gives it; `filters`: libpng's PNG_FILTER_* mask, which picks
  // zlib's strategy as libpng does.
  TPngSegmentDeflater(TPngDeflater kind, int zlibLevel, int filters);
  ~TPngSegmentDeflater();
  TPngSegmentDeflater(const TPngSegmentDeflater&) = delete;
  TPngSegmentDeflater& operator=(const TPngSegmentDeflater&) = delete;

  // `data` follows `window` (PngSegmentWindowBytes or fewer bytes, as many as exist);
  // `last` ends the stream. The piece replaces `out`. False on a failure of the compressor or
  // of memory, and when `stop` was raised.
  bool Compress(const std::uint8_t* window, std::size_t windowSize, const std::uint8_t* data, std::size_t size,
                bool last, const std::atomic<bool>* stop, std::vector<std::uint8_t>& out);

 private:
  bool CompressWithZlib(const std::uint8_t* window, std::size_t windowSize, const std::uint8_t* data, std::size_t size,
                        bool last, const std::atomic<bool>* stop, std::vector<std::uint8_t>& out);
  bool CompressWithLibdeflate(const std::uint8_t* data, std::size_t size, bool last, std::vector<std::uint8_t>& out);

  TPngDeflater kind_;
  int zlibLevel_;
  int strategy_;
  libdeflate_compressor* libdeflate_ = nullptr;
  z_stream_s* zlib_ = nullptr;  // set up on first use, reset for each segment
};
