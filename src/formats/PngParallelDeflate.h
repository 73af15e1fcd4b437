// The image data of a PNG (its filtered rows) compressed on several threads into one standard
// zlib stream. The stream of filtered rows is cut into segments of a fixed number of bytes
// (a boundary may fall inside a row); each segment is filtered and compressed by a worker as
// one piece of the stream (formats/PngSegmentDeflate.h), and the Adler-32 values of the
// segments are combined into the stream's check value. Rows are produced and the output
// consumed on the calling thread, in order, so neither needs to be thread-safe; the calling
// thread produces the rows of later segments and writes out finished ones while the workers
// compress.
#pragma once

#include "formats/PngSegmentDeflate.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

struct TPngImageData {
  std::uint32_t width = 0;
  std::uint32_t rows = 0;
  std::size_t rowBytes = 0;       // unfiltered bytes per row
  std::size_t bytesPerPixel = 1;  // the filters' distance (1 for bit depths below 8)
  int filters = 0;                // libpng's PNG_FILTER_* mask the rows may use
  int level = 6;                  // deflate level 0..9
};

struct TPngParallelOptions {
  int threads = 2;  // workers compressing at once
  std::size_t segmentBytes = std::size_t{2} << 20;
  // libdeflate where it has a level for the image's (UsableDeflater), else zlib.
  TPngDeflater deflater = TPngDeflater::Zlib;
  // Raised by anyone to stop every worker after its current piece of work.
  const std::atomic<bool>* stop = nullptr;
};

// Unfiltered row y, in row order, into `out` (rowBytes bytes); false ends the encoding.
using TPngRowProducer = std::function<bool(std::uint32_t y, std::uint8_t* out)>;
// The next bytes of the zlib stream; false ends the encoding.
using TPngDataSink = std::function<bool(const std::uint8_t* data, std::size_t size)>;
// Called when the first `rows` rows are wholly in the stream; false ends the encoding.
using TPngRowsDone = std::function<bool(std::uint32_t rows)>;

enum class TPngDeflateResult { Completed, Stopped, Failed };

// Completed when the whole stream reached the sink; Stopped when the producer, the sink, the
// progress or the stop flag ended it; Failed on an error of the compressor or of memory.
TPngDeflateResult DeflatePngImageData(const TPngImageData& image, const TPngParallelOptions& options,
                                      const TPngRowProducer& produce, const TPngDataSink& sink,
                                      const TPngRowsDone& done);
