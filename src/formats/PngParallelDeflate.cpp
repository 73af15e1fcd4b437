#include "formats/PngParallelDeflate.h"

#include "formats/PngRowFilters.h"
#include "formats/PngSegmentDeflate.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <optional>
#include <thread>
#include <vector>

#include <zlib.h>

namespace {

bool Stopped(const std::atomic<bool>* stop) { return stop != nullptr && stop->load(std::memory_order_relaxed); }

// The rows of one segment and what became of them. The calling thread fills the plan and
// the rows before it queues the segment; a worker fills the result.
struct Segment {
  std::size_t start = 0, end = 0;  // byte range in the stream of filtered rows
  std::size_t windowStart = 0;     // where the bytes its compression looks back at begin
  bool last = false;
  std::uint32_t rawFirst = 0;     // row number of the first unfiltered row kept
  std::vector<std::uint8_t> raw;  // unfiltered rows rawFirst..(end - 1) / stride
  std::vector<std::uint8_t> output;
  uLong adler = 1;
  bool failed = false;
  bool finished = false;  // under the queue's lock
};

// Segments waiting for a worker, and the finished ones, under one lock.
class SegmentQueue {
 public:
  void Push(Segment* s) {
    {
      std::lock_guard lock(mutex_);
      waiting_.push_back(s);
    }
    wake_.notify_one();
  }
  // The next segment to compress; nullptr once closed.
  Segment* Pop() {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [&] { return closed_ || !waiting_.empty(); });
    if (closed_) return nullptr;
    Segment* s = waiting_.front();
    waiting_.pop_front();
    return s;
  }
  void Finish(Segment* s) {
    {
      std::lock_guard lock(mutex_);
      s->finished = true;
    }
    finishedWake_.notify_all();
  }
  bool IsFinished(const Segment* s) {
    std::lock_guard lock(mutex_);
    return s->finished;
  }
  void WaitFinished(const Segment* s) {
    std::unique_lock lock(mutex_);
    finishedWake_.wait(lock, [&] { return s->finished; });
  }
  // Workers take nothing more; segments still waiting are never compressed.
  void Close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    wake_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_, finishedWake_;
  std::deque<Segment*> waiting_;
  bool closed_ = false;
};

// Filters the segment's rows (from the window's start on) and compresses [start, end).
void CompressSegment(const TPngImageData& image, TPngSegmentDeflater& deflater, int filters,
                     const std::vector<std::uint8_t>& zeros, std::vector<std::uint8_t>& filtered,
                     const std::atomic<bool>* stop, Segment& s) {
  try {
    const std::size_t stride = image.rowBytes + 1;
    const auto firstRow = static_cast<std::uint32_t>(s.windowStart / stride);
    const auto lastRow = static_cast<std::uint32_t>((s.end - 1) / stride);
    filtered.resize(static_cast<std::size_t>(lastRow - firstRow + 1) * stride);
    auto raw = [&](std::uint32_t y) {
      return s.raw.data() + static_cast<std::size_t>(y - s.rawFirst) * image.rowBytes;
    };
    for (std::uint32_t y = firstRow; y <= lastRow; ++y) {
      if (Stopped(stop)) return;
      FilterPngRow(raw(y), y == 0 ? zeros.data() : raw(y - 1), image.rowBytes, image.bytesPerPixel, filters,
                   filtered.data() + static_cast<std::size_t>(y - firstRow) * stride);
    }
    const std::uint8_t* base = filtered.data() - static_cast<std::size_t>(firstRow) * stride;
    s.adler = adler32_z(adler32_z(0, nullptr, 0), base + s.start, s.end - s.start);
    s.failed = !deflater.Compress(base + s.windowStart, s.start - s.windowStart, base + s.start, s.end - s.start,
                                  s.last, stop, s.output) &&
               !Stopped(stop);
  } catch (const std::bad_alloc&) {
    s.failed = true;
  }
}

// The workers; closing the queue and joining them on every way out of the encoding.
class Workers {
 public:
  Workers(int count, const TPngImageData& image, const TPngParallelOptions& options, TPngDeflater kind,
          SegmentQueue& queue)
      : queue_(queue) {
    try {
      for (int i = 0; i < count; ++i)
        threads_.emplace_back([&image, &options, kind, &queue] {
          TPngSegmentDeflater deflater(kind, image.level, image.filters);
          const int filters = UsablePngFilters(image.filters, image.width, image.rows);
          const std::vector<std::uint8_t> zeros(image.rowBytes, 0);
          std::vector<std::uint8_t> filtered;
          while (Segment* s = queue.Pop()) {
            CompressSegment(image, deflater, filters, zeros, filtered, options.stop, *s);
            queue.Finish(s);
          }
        });
    } catch (...) {  // no thread to be had: the ones started must not outlive the encoding
      JoinAll();
      throw;
    }
  }
  ~Workers() { JoinAll(); }
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

 private:
  void JoinAll() {
    queue_.Close();
    for (std::thread& t : threads_) t.join();
  }

  SegmentQueue& queue_;
  std::vector<std::thread> threads_;
};

// Hands each segment its unfiltered rows: the producer's rows, once each, in order, and the
// rows a segment shares with the one before (its window and the row above), kept from that one.
class SegmentRows {
 public:
  SegmentRows(const TPngRowProducer& produce, std::size_t rowBytes) : produce_(produce), rowBytes_(rowBytes) {}

  // Fills s.raw with rows s.rawFirst..lastRow, then keeps the rows from `nextFirst` on for the
  // next segment. False when the producer ended the encoding.
  bool Fill(Segment& s, std::uint32_t lastRow, std::uint32_t nextFirst) {
    s.raw.resize(static_cast<std::size_t>(lastRow + 1 - s.rawFirst) * rowBytes_);
    for (std::uint32_t y = s.rawFirst; y <= lastRow; ++y) {
      if (y < produced_) {
        std::memcpy(Row(s, y), KeptRow(y), rowBytes_);
      } else {
        if (!produce_(y, Row(s, y))) return false;
        produced_ = y + 1;
      }
    }
    if (!s.last) Keep(s, lastRow, nextFirst);
    return true;
  }

 private:
  std::uint8_t* Row(Segment& s, std::uint32_t y) const {
    return s.raw.data() + static_cast<std::size_t>(y - s.rawFirst) * rowBytes_;
  }
  const std::uint8_t* KeptRow(std::uint32_t y) const {
    return kept_.data() + static_cast<std::size_t>(y - keptFirst_) * rowBytes_;
  }
  // Rows nextFirst..produced-1, from the segment or (a segment shorter than a row) from the
  // rows kept before.
  void Keep(Segment& s, std::uint32_t lastRow, std::uint32_t nextFirst) {
    std::vector<std::uint8_t> next(static_cast<std::size_t>(produced_ - nextFirst) * rowBytes_);
    for (std::uint32_t y = nextFirst; y < produced_; ++y)
      std::memcpy(next.data() + static_cast<std::size_t>(y - nextFirst) * rowBytes_,
                  y >= s.rawFirst && y <= lastRow ? Row(s, y) : KeptRow(y), rowBytes_);
    kept_ = std::move(next);
    keptFirst_ = nextFirst;
  }

  const TPngRowProducer& produce_;
  std::size_t rowBytes_;
  std::uint32_t produced_ = 0;  // rows handed over by the producer so far
  std::uint32_t keptFirst_ = 0;
  std::vector<std::uint8_t> kept_;
};

}  // namespace

TPngDeflateResult DeflatePngImageData(const TPngImageData& image, const TPngParallelOptions& options,
                                      const TPngRowProducer& produce, const TPngDataSink& sink,
                                      const TPngRowsDone& done) {
  const std::size_t stride = image.rowBytes + 1;
  const std::size_t total = static_cast<std::size_t>(image.rows) * stride;
  const std::size_t segmentBytes = std::max<std::size_t>(options.segmentBytes, 1);
  if (total == 0) return TPngDeflateResult::Failed;
  // No more workers than segments.
  const int threads = static_cast<int>(
      std::min<std::size_t>(static_cast<std::size_t>(std::max(options.threads, 1)), (total - 1) / segmentBytes + 1));
  const TPngDeflater kind = UsableDeflater(options.deflater, image.level);
  const std::size_t window = PngSegmentWindowBytes(kind);
  // The first unfiltered row a segment starting at `start` needs: the row above its window.
  auto firstRawRow = [&](std::size_t start) {
    const auto row = static_cast<std::uint32_t>((start - std::min(start, window)) / stride);
    return row > 0 ? row - 1 : 0;
  };

  std::uint8_t header[2];
  PngZlibStreamHeader(image.level, header);
  if (!sink(header, 2)) return TPngDeflateResult::Stopped;

  // Declared before the workers, so they outlive them.
  SegmentQueue queue;
  std::deque<std::unique_ptr<Segment>> inFlight;
  std::optional<Workers> workers;
  try {
    workers.emplace(threads, image, options, kind, queue);
  } catch (const std::system_error&) {
    return TPngDeflateResult::Failed;  // the system gave no thread
  }
  // Two segments per worker: one compressing, one ready, and the memory stays bounded.
  const std::size_t maxInFlight = static_cast<std::size_t>(threads) * 2;

  uLong adler = adler32_z(0, nullptr, 0);
  // Writes out the oldest segment once it is finished.
  auto writeOldest = [&]() -> std::optional<TPngDeflateResult> {
    Segment& s = *inFlight.front();
    queue.WaitFinished(&s);
    if (Stopped(options.stop)) return TPngDeflateResult::Stopped;
    if (s.failed) return TPngDeflateResult::Failed;
    if (!sink(s.output.data(), s.output.size())) return TPngDeflateResult::Stopped;
    adler = adler32_combine(adler, s.adler, static_cast<z_off_t>(s.end - s.start));
    const std::uint32_t rows = s.last ? image.rows : static_cast<std::uint32_t>(s.end / stride);
    inFlight.pop_front();
    if (!done(rows)) return TPngDeflateResult::Stopped;
    return std::nullopt;
  };

  SegmentRows segmentRows(produce, image.rowBytes);
  try {
    for (std::size_t position = 0; position < total;) {
      // Write out what is finished; wait only when enough is under way.
      while (inFlight.size() >= maxInFlight || (!inFlight.empty() && queue.IsFinished(inFlight.front().get())))
        if (auto stopped = writeOldest()) return *stopped;
      if (Stopped(options.stop)) return TPngDeflateResult::Stopped;

      auto s = std::make_unique<Segment>();
      s->start = position;
      s->end = std::min(total, position + segmentBytes);
      s->last = s->end == total;
      s->windowStart = s->start - std::min(s->start, window);
      s->rawFirst = firstRawRow(s->start);
      position = s->end;
      if (!segmentRows.Fill(*s, static_cast<std::uint32_t>((s->end - 1) / stride), firstRawRow(s->end)))
        return TPngDeflateResult::Stopped;
      queue.Push(s.get());
      inFlight.push_back(std::move(s));
    }
    while (!inFlight.empty())
      if (auto stopped = writeOldest()) return *stopped;
  } catch (const std::bad_alloc&) {
    return TPngDeflateResult::Failed;
  }
  const std::uint8_t trailer[4] = {static_cast<std::uint8_t>(adler >> 24), static_cast<std::uint8_t>(adler >> 16),
                                   static_cast<std::uint8_t>(adler >> 8), static_cast<std::uint8_t>(adler)};
  return sink(trailer, 4) ? TPngDeflateResult::Completed : TPngDeflateResult::Stopped;
}
