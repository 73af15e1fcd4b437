/*
 * Compresses PNG image data in independent segments that join into one zlib stream.
 * PngZlibStreamHeader supplies the stream's two header bytes once. UsableDeflater and
 * LibdeflateLevelFor choose libdeflate only for zlib levels 4 to 8, falling back to zlib
 * otherwise. Each TPngSegmentDeflater keeps one compressor for reuse. Compress either resets raw
 * zlib and primes it with the preceding window, or deflates the piece whole with libdeflate; both
 * end a non-last piece at a byte boundary so the next can follow.
 */
#include "formats/PngSegmentDeflate.h"

#include "formats/DeflateStreamEnd.h"

#include <algorithm>
#include <memory>

#include <libdeflate.h>
#include <png.h>
#include <zlib.h>

namespace {

constexpr std::size_t kWindow = 32768;           // deflate's window
constexpr std::size_t kDeflateSlice = 64 << 10;  // zlib input between two looks at the stop flag

bool Stopped(const std::atomic<bool>* stop) { return stop != nullptr && stop->load(std::memory_order_relaxed); }

}  // namespace

void PngZlibStreamHeader(int zlibLevel, std::uint8_t out[2]) {
  // FLEVEL from the zlib level: 0-1 give 0, 2-5 give 1, 6 gives 2, 7-9 give 3.
  const int levelFlags = zlibLevel < 2 ? 0 : zlibLevel < 6 ? 1 : zlibLevel == 6 ? 2 : 3;
  // CMF byte: method 8 with a 2^15 window (CINFO 7), so the high byte is 0x78.
  unsigned header = (Z_DEFLATED + ((15 - 8) << 4)) << 8;
  header |= static_cast<unsigned>(levelFlags) << 6;
  // FCHECK makes the 16-bit value a multiple of 31; at level 6, 0x7880 = 30848 leaves 3, so 28 is
  // added, giving 0x789C.
  header += 31 - (header % 31);
  out[0] = static_cast<std::uint8_t>(header >> 8);
  out[1] = static_cast<std::uint8_t>(header);
}

int LibdeflateLevelFor(int zlibLevel) {
  // Measured on a noisy photograph-like page and a text page, unfiltered rows in 2 MiB pieces:
  // zlib 4-6 against libdeflate 7 (sizes 0.955 and 0.80-1.00 of zlib's), 7 against 8 (0.955,
  // 0.984), 8 against 9 (0.955, 1.008). zlib 1-3 make 10-16% smaller files of noise than
  // libdeflate's fast levels; at 9 libdeflate's text page is 2.6% larger, or ten times slower.
  switch (zlibLevel) {
    case 4:
    case 5:
    case 6:
      return 7;
    case 7:
      return 8;
    case 8:
      return 9;
    default:
      return 0;
  }
}

// A level without a libdeflate mapping falls back to zlib; level 3 maps to 0, so it becomes Zlib.
TPngDeflater UsableDeflater(TPngDeflater wanted, int zlibLevel) {
  return wanted == TPngDeflater::Libdeflate && LibdeflateLevelFor(zlibLevel) > 0 ? wanted : TPngDeflater::Zlib;
}

// Only zlib takes a dictionary, so libdeflate segments need no context rows.
std::size_t PngSegmentWindowBytes(TPngDeflater kind) { return kind == TPngDeflater::Zlib ? kWindow : 0; }

TPngSegmentDeflater::TPngSegmentDeflater(TPngDeflater kind, int zlibLevel, int filters)
    : kind_(kind), zlibLevel_(zlibLevel), strategy_(filters == PNG_FILTER_NONE ? Z_DEFAULT_STRATEGY : Z_FILTERED) {
  // libpng lets zlib look for filtered data when rows are filtered, and plain data otherwise.
  const int level = LibdeflateLevelFor(zlibLevel);
  if (kind_ == TPngDeflater::Libdeflate && level > 0) libdeflate_ = libdeflate_alloc_compressor(level);
}

TPngSegmentDeflater::~TPngSegmentDeflater() {
  libdeflate_free_compressor(libdeflate_);
  if (zlib_ != nullptr) deflateEnd(zlib_);
  delete zlib_;
}

bool TPngSegmentDeflater::Compress(const std::uint8_t* window, std::size_t windowSize, const std::uint8_t* data,
                                   std::size_t size, bool last, const std::atomic<bool>* stop,
                                   std::vector<std::uint8_t>& out) {
  if (Stopped(stop)) return false;
  try {
    if (kind_ == TPngDeflater::Libdeflate)
      return libdeflate_ != nullptr && CompressWithLibdeflate(data, size, last, out) && !Stopped(stop);
    return CompressWithZlib(window, windowSize, data, size, last, stop, out);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool TPngSegmentDeflater::CompressWithZlib(const std::uint8_t* window, std::size_t windowSize, const std::uint8_t* data,
                                           std::size_t size, bool last, const std::atomic<bool>* stop,
                                           std::vector<std::uint8_t>& out) {
  if (zlib_ == nullptr) {
    auto fresh = std::make_unique<z_stream>();
    // Negative window bits give raw deflate: the zlib header is written once elsewhere and the
    // Adler-32 is combined by the caller.
    if (deflateInit2(fresh.get(), zlibLevel_, Z_DEFLATED, -15, 8, strategy_) != Z_OK) return false;
    zlib_ = fresh.release();
  } else if (deflateReset(zlib_) != Z_OK) {
    return false;
  }
  z_stream& z = *zlib_;
  if (windowSize > 0 && deflateSetDictionary(&z, window, static_cast<uInt>(windowSize)) != Z_OK) return false;
  // Sized once so deflate never runs out; a leftover avail_in means the bound was exceeded.
  out.resize(deflateBound(&z, size) + 16);
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  std::size_t fed = 0;
  for (;;) {
    if (Stopped(stop)) return false;
    // Feeding 64 KiB slices lets the stop flag be checked between them; a 1 MiB segment takes 16
    // deflate calls, the last one flushed.
    const std::size_t slice = std::min(kDeflateSlice, size - fed);
    z.next_in = const_cast<Bytef*>(data + fed);
    z.avail_in = static_cast<uInt>(slice);
    fed += slice;
    const bool final = fed == size;
    const int flush = !final ? Z_NO_FLUSH : last ? Z_FINISH : Z_SYNC_FLUSH;
    const int status = deflate(&z, flush);
    if (z.avail_in != 0) return false;  // the bound was not enough: never expected
    if (final && last) {
      if (status != Z_STREAM_END) return false;
      break;
    }
    // Z_BUF_ERROR only means no progress was possible, as with an empty slice, so it is not a
    // failure.
    if (status != Z_OK && status != Z_BUF_ERROR) return false;
    if (final) break;
  }
  out.resize(out.size() - z.avail_out);
  return true;
}

bool TPngSegmentDeflater::CompressWithLibdeflate(const std::uint8_t* data, std::size_t size, bool last,
                                                 std::vector<std::uint8_t>& out) {
  out.resize(libdeflate_deflate_compress_bound(libdeflate_, size));
  const std::size_t written = libdeflate_deflate_compress(libdeflate_, data, size, out.data(), out.size());
  if (written == 0) return false;
  out.resize(written);
  // A non-last piece must end at a byte boundary, as zlib's sync flush does.
  return last || EndDeflatePieceWithSyncFlush(out);
}
