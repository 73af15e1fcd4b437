#include "formats/PngParallelDeflate.h"

#include "formats/PngRowFilters.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include <png.h>
#include <zlib.h>

namespace {

constexpr std::size_t kWindow = 32768;           // deflate's window: the dictionary of a segment
constexpr std::size_t kDeflateSlice = 64 << 10;  // input between two looks at the stop flag

bool Stopped(const std::atomic<bool>* stop) { return stop != nullptr && stop->load(std::memory_order_relaxed); }

// The unfiltered rows of one batch of segments, kept from the row before the first one any
// segment needs (its filters look one row up).
struct RawRows {
  std::uint32_t first = 0;  // row number of rows[0]
  std::uint32_t count = 0;
  std::size_t rowBytes = 0;
  std::vector<std::uint8_t> bytes;
  const std::uint8_t* Row(std::uint32_t y) const {
    return bytes.data() + static_cast<std::size_t>(y - first) * rowBytes;
  }
};

struct Segment {
  std::size_t start = 0, end = 0;  // byte range in the stream of filtered rows
  bool last = false;
  std::vector<std::uint8_t> output;
  uLong adler = 1;
  bool failed = false;
};

// libpng lets zlib look for filtered data when rows are filtered, and plain data otherwise.
int Strategy(int filters) { return filters == PNG_FILTER_NONE ? Z_DEFAULT_STRATEGY : Z_FILTERED; }

// Filters the rows under [dictionary start, end) and deflates [start, end) as raw deflate.
void CompressSegment(const TPngImageData& image, const RawRows& raw, const TPngParallelOptions& options,
                     Segment& segment) {
  try {
    const std::size_t stride = image.rowBytes + 1;
    const std::size_t dictionaryStart = segment.start > kWindow ? segment.start - kWindow : 0;
    const auto firstRow = static_cast<std::uint32_t>(dictionaryStart / stride);
    const auto lastRow = static_cast<std::uint32_t>((segment.end - 1) / stride);
    std::vector<std::uint8_t> filtered(static_cast<std::size_t>(lastRow - firstRow + 1) * stride);
    const std::vector<std::uint8_t> zeros(image.rowBytes, 0);
    const int filters = UsablePngFilters(image.filters, image.width, image.rows);
    for (std::uint32_t y = firstRow; y <= lastRow; ++y) {
      if (Stopped(options.stop)) return;
      const std::uint8_t* up = y == 0 ? zeros.data() : raw.Row(y - 1);
      FilterPngRow(raw.Row(y), up, image.rowBytes, image.bytesPerPixel, filters,
                   filtered.data() + static_cast<std::size_t>(y - firstRow) * stride);
    }
    const std::uint8_t* base = filtered.data() - static_cast<std::size_t>(firstRow) * stride;
    const std::uint8_t* data = base + segment.start;
    const std::size_t size = segment.end - segment.start;
    segment.adler = adler32_z(adler32_z(0, nullptr, 0), data, size);

    z_stream z{};
    if (deflateInit2(&z, image.level, Z_DEFLATED, -15, 8, Strategy(image.filters)) != Z_OK) {
      segment.failed = true;
      return;
    }
    if (segment.start > dictionaryStart &&
        deflateSetDictionary(&z, base + dictionaryStart, static_cast<uInt>(segment.start - dictionaryStart)) != Z_OK) {
      deflateEnd(&z);
      segment.failed = true;
      return;
    }
    segment.output.resize(deflateBound(&z, size) + 16);
    z.next_out = segment.output.data();
    z.avail_out = static_cast<uInt>(segment.output.size());
    std::size_t fed = 0;
    int status = Z_OK;
    while (status == Z_OK) {
      if (Stopped(options.stop)) break;
      const std::size_t slice = std::min(kDeflateSlice, size - fed);
      z.next_in = const_cast<Bytef*>(data + fed);
      z.avail_in = static_cast<uInt>(slice);
      fed += slice;
      const bool final = fed == size;
      const int flush = !final ? Z_NO_FLUSH : segment.last ? Z_FINISH : Z_SYNC_FLUSH;
      status = deflate(&z, flush);
      if (z.avail_in != 0 || (final && flush == Z_FINISH && status != Z_STREAM_END)) {
        segment.failed = true;  // the bound was not enough: never expected
        break;
      }
      if (final) break;
    }
    if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) segment.failed = true;
    segment.output.resize(segment.output.size() - z.avail_out);
    deflateEnd(&z);
  } catch (const std::bad_alloc&) {
    segment.failed = true;
  }
}

// zlib's two header bytes for a 32 KiB window at this level.
void ZlibHeader(int level, std::uint8_t out[2]) {
  const int levelFlags = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
  unsigned header = (Z_DEFLATED + ((15 - 8) << 4)) << 8;
  header |= static_cast<unsigned>(levelFlags) << 6;
  header += 31 - (header % 31);
  out[0] = static_cast<std::uint8_t>(header >> 8);
  out[1] = static_cast<std::uint8_t>(header);
}

}  // namespace

TPngDeflateResult DeflatePngImageData(const TPngImageData& image, const TPngParallelOptions& options,
                                      const TPngRowProducer& produce, const TPngDataSink& sink,
                                      const TPngRowsDone& done) {
  const std::size_t stride = image.rowBytes + 1;
  const std::size_t total = static_cast<std::size_t>(image.rows) * stride;
  const std::size_t segmentBytes = std::max<std::size_t>(options.segmentBytes, 1);
  const int threads = std::max(options.threads, 1);
  if (total == 0) return TPngDeflateResult::Failed;

  std::uint8_t header[2];
  ZlibHeader(image.level, header);
  if (!sink(header, 2)) return TPngDeflateResult::Stopped;

  RawRows raw;
  raw.rowBytes = image.rowBytes;
  std::uint32_t produced = 0;  // rows handed over by the producer so far
  uLong adler = adler32_z(0, nullptr, 0);
  std::size_t position = 0;
  while (position < total) {
    // The next batch: one segment per thread.
    std::vector<Segment> batch;
    for (int i = 0; i < threads && position < total; ++i) {
      Segment s;
      s.start = position;
      s.end = std::min(total, position + segmentBytes);
      s.last = s.end == total;
      position = s.end;
      batch.push_back(std::move(s));
    }
    // Keep the rows this batch still needs, produce the rest.
    const std::size_t dictionaryStart = batch.front().start > kWindow ? batch.front().start - kWindow : 0;
    const auto needFirst = static_cast<std::uint32_t>(dictionaryStart / stride);
    const std::uint32_t keepFirst = needFirst > 0 ? needFirst - 1 : 0;
    const auto needLast = static_cast<std::uint32_t>((batch.back().end - 1) / stride);
    if (raw.count > 0 && keepFirst > raw.first) {
      const std::uint32_t drop = std::min(keepFirst - raw.first, raw.count);
      std::memmove(raw.bytes.data(), raw.bytes.data() + static_cast<std::size_t>(drop) * raw.rowBytes,
                   static_cast<std::size_t>(raw.count - drop) * raw.rowBytes);
      raw.first += drop;
      raw.count -= drop;
    }
    if (raw.count == 0) raw.first = keepFirst;
    try {
      raw.bytes.resize(static_cast<std::size_t>(needLast + 1 - raw.first) * raw.rowBytes);
    } catch (const std::bad_alloc&) {
      return TPngDeflateResult::Failed;
    }
    for (; produced <= needLast; ++produced) {
      if (!produce(produced, raw.bytes.data() + static_cast<std::size_t>(produced - raw.first) * raw.rowBytes))
        return TPngDeflateResult::Stopped;
      raw.count = produced + 1 - raw.first;
    }
    if (Stopped(options.stop)) return TPngDeflateResult::Stopped;

    // The calling thread takes the first segment itself.
    std::vector<std::thread> workers;
    for (std::size_t i = 1; i < batch.size(); ++i)
      workers.emplace_back(CompressSegment, std::cref(image), std::cref(raw), std::cref(options), std::ref(batch[i]));
    CompressSegment(image, raw, options, batch[0]);
    for (std::thread& w : workers) w.join();
    if (Stopped(options.stop)) return TPngDeflateResult::Stopped;

    for (Segment& s : batch) {
      if (s.failed) return TPngDeflateResult::Failed;
      if (!sink(s.output.data(), s.output.size())) return TPngDeflateResult::Stopped;
      adler = adler32_combine(adler, s.adler, static_cast<z_off_t>(s.end - s.start));
    }
    const std::size_t streamed = batch.back().end;
    if (!done(static_cast<std::uint32_t>(streamed == total ? image.rows : streamed / stride)))
      return TPngDeflateResult::Stopped;
  }
  const std::uint8_t trailer[4] = {static_cast<std::uint8_t>(adler >> 24), static_cast<std::uint8_t>(adler >> 16),
                                   static_cast<std::uint8_t>(adler >> 8), static_cast<std::uint8_t>(adler)};
  return sink(trailer, 4) ? TPngDeflateResult::Completed : TPngDeflateResult::Stopped;
}
