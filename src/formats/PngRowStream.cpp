#include "formats/PngRowStream.h"

#include "formats/InvalidGraphic.h"
#include "formats/LibPngGuard.h"
#include "formats/PngRowFilters.h"
#include "formats/PngSegmentDeflate.h"
#include "framework/OVException.h"
#include "framework/Stream.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

namespace {

const char kCreateError[] = "Error on creating PNG";

// ---- the file ---------------------------------------------------------------------------------

class OutputFile {
 public:
  explicit OutputFile(TStream& stream) : fStream(stream) {}

  void Write(const std::uint8_t* data, std::size_t size) {
    if (fStream.Write(data, size) != size) Fail();
  }
  std::int64_t Position() const { return fStream.Position(); }
  void WriteAt(const std::vector<std::uint8_t>& bytes, std::int64_t offset) {
    const std::int64_t end = fStream.Position();
    if (fStream.Seek(offset, TSeekOrigin::soBeginning) != offset) Fail();
    Write(bytes.data(), bytes.size());
    if (fStream.Seek(end, TSeekOrigin::soBeginning) != end) Fail();
  }
  // A chunk: length, type, data and the CRC of type and data.
  void WriteChunk(const char type[4], const std::uint8_t* data, std::size_t size) {
    std::uint8_t head[8];
    StoreBigEndian(static_cast<std::uint32_t>(size), head);
    std::memcpy(head + 4, type, 4);
    uLong crc = crc32_z(crc32_z(0, nullptr, 0), head + 4, 4);
    if (size > 0) crc = crc32_z(crc, data, size);
    std::uint8_t tail[4];
    StoreBigEndian(static_cast<std::uint32_t>(crc), tail);
    Write(head, 8);
    if (size > 0) Write(data, size);
    Write(tail, 4);
  }
  static void StoreBigEndian(std::uint32_t value, std::uint8_t* out) {
    out[0] = static_cast<std::uint8_t>(value >> 24);
    out[1] = static_cast<std::uint8_t>(value >> 16);
    out[2] = static_cast<std::uint8_t>(value >> 8);
    out[3] = static_cast<std::uint8_t>(value);
  }

 private:
  [[noreturn]] void Fail() const {
    const auto* file = dynamic_cast<const TFileStream*>(&fStream);
    const int error = file != nullptr && file->LastWriteError() != 0 ? file->LastWriteError() : EIO;
    throw EOVException("cannot write " + (file != nullptr ? file->FileName() : std::string("the PNG stream")) + ": " +
                       std::strerror(error));
  }

  TStream& fStream;
};

// ---- the header -------------------------------------------------------------------------------

void AppendToVector(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
void FlushNothing(png_structp) {}

png_uint_32 PixelsPerMetre(double dpi) {
  return static_cast<png_uint_32>(std::max(0.0, std::nearbyint(dpi * 100 / 2.54)));
}

// Every chunk before the image data, as the PNG writer lays it out for a page.
std::vector<std::uint8_t> HeaderBytes(const TPngStreamFormat& f, std::uint32_t height, double dpiX, double dpiY) {
  LibPngWriter png;
  if (!png.Valid()) throw EInvalidGraphic(kCreateError);
  std::vector<std::uint8_t> bytes;
  png.SetWriteFunction(&bytes, AppendToVector, FlushNothing);
  LibPngHeader header;
  header.width = f.width;
  header.height = height;
  header.bitDepth = f.bitDepth;
  header.colorType = f.channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY;
  header.pixelsPerMetreX = PixelsPerMetre(dpiX);
  header.pixelsPerMetreY = PixelsPerMetre(dpiY);
  header.filters = f.filters == 0 ? PNG_FILTER_NONE : f.filters;
  if (f.channels == 3) {
    header.background.red = f.backgroundRed;
    header.background.green = f.backgroundGreen;
    header.background.blue = f.backgroundBlue;
  }
  header.compressionLevel = std::clamp(f.level, 0, 9);
  header.iccProfile = &f.iccProfile;
  if (png.WriteHeader(header) != 1) throw EInvalidGraphic(kCreateError);
  return bytes;
}

// ---- segments ---------------------------------------------------------------------------------

// What the rows share: their size and how they are filtered and deflated.
struct RowGeometry {
  std::size_t rowBytes = 0;
  std::size_t stride = 0;  // a filtered row: its filter byte and the row
  std::size_t bytesPerPixel = 1;
  int filters = 0;  // usable filters, as libpng's mask
  int level = 5;
  TPngDeflater deflater = TPngDeflater::Zlib;  // as UsableDeflater gives it
};

// A run of rows deflated on its own. `raw` starts with the rows before the segment that its
// dictionary needs, and one more above them for the filters.
struct Segment {
  std::uint32_t firstRow = 0;     // image row of the segment's first row
  std::uint32_t contextRows = 0;  // rows in `raw` before firstRow
  std::uint32_t rows = 0;
  std::vector<std::uint8_t> raw;
  std::vector<std::uint8_t> output;
  uLong adler = 1;
  bool done = false;
  bool failed = false;

  const std::uint8_t* RawRow(std::uint32_t index, std::size_t rowBytes) const {
    return raw.data() + static_cast<std::size_t>(index) * rowBytes;
  }
};

// What one worker keeps from segment to segment: its compressor and buffers, so pages of many
// segments do not pay for fresh memory (and its page faults) on every one.
class SegmentCompressor {
 public:
  explicit SegmentCompressor(const RowGeometry& g)
      : fGeometry(g), fZeros(g.rowBytes, 0), fDeflater(g.deflater, g.level, g.filters) {}

  // Filters the segment (and the context rows that make its dictionary) and deflates it as a
  // piece of the one stream, ending at a byte boundary so the next segment's piece can follow.
  void Compress(Segment& s) {
    try {
      s.failed = !Run(s);
    } catch (const std::bad_alloc&) {
      s.failed = true;
    }
  }

 private:
  bool Run(Segment& s) {
    const RowGeometry& g = fGeometry;
    const std::uint32_t total = s.contextRows + s.rows;
    // The first context row only serves as the row above the next one, unless it is row 0.
    const std::uint32_t firstFiltered = s.contextRows > 0 && s.firstRow - s.contextRows > 0 ? 1 : 0;
    fFiltered.resize(static_cast<std::size_t>(total - firstFiltered) * g.stride);
    for (std::uint32_t i = firstFiltered; i < total; ++i) {
      const std::uint8_t* up = i == 0 ? fZeros.data() : s.RawRow(i - 1, g.rowBytes);
      FilterPngRow(s.RawRow(i, g.rowBytes), up, g.rowBytes, g.bytesPerPixel, g.filters,
                   fFiltered.data() + static_cast<std::size_t>(i - firstFiltered) * g.stride);
    }
    const std::size_t contextBytes = static_cast<std::size_t>(s.contextRows - firstFiltered) * g.stride;
    const std::uint8_t* data = fFiltered.data() + contextBytes;
    const std::size_t size = static_cast<std::size_t>(s.rows) * g.stride;
    s.adler = adler32_z(adler32_z(0, nullptr, 0), data, size);
    const std::size_t dictionary = std::min(contextBytes, PngSegmentWindowBytes(g.deflater));
    // Never the last piece: Finish closes the stream with an empty final block.
    return fDeflater.Compress(data - dictionary, dictionary, data, size, false, nullptr, s.output);
  }

  const RowGeometry& fGeometry;
  const std::vector<std::uint8_t> fZeros;
  std::vector<std::uint8_t> fFiltered;
  TPngSegmentDeflater fDeflater;
};

}  // namespace

struct TPngRowStream::State {
  TPngStreamFormat format;
  RowGeometry geometry;
  std::unique_ptr<TFileStream> ownFile;  // when opened by name
  OutputFile file;
  std::size_t headerSize = 0;
  std::int64_t headerOffset = 0;
  std::vector<std::uint8_t> writtenHeader;
  std::uint32_t provisionalHeight = 0;
  std::uint32_t rowsPerSegment = 1;
  std::uint32_t contextRows = 0;  // rows a segment keeps from before it
  std::size_t maxInFlight = 4;
  std::uint32_t rows = 0;
  bool zlibHeaderWritten = false;
  uLong adler = 1;
  bool finished = false;

  std::unique_ptr<Segment> current;
  std::vector<std::uint8_t> tail;               // the raw rows the next segment starts from
  std::vector<std::unique_ptr<Segment>> spare;  // written segments whose buffers are reused
  std::mutex mutex;
  std::condition_variable workReady, segmentDone;
  std::deque<Segment*> queue;                    // waiting for a worker
  std::deque<std::unique_ptr<Segment>> inOrder;  // submitted, not yet in the file
  bool stopping = false;
  std::vector<std::thread> workers;

  State(std::unique_ptr<TFileStream> own, TStream& out, const TPngStreamFormat& f)
      : format(f), ownFile(std::move(own)), file(out) {}

  ~State() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
      queue.clear();
    }
    workReady.notify_all();
    for (std::thread& worker : workers) worker.join();
  }

  void Work() {
    SegmentCompressor compressor(geometry);
    for (;;) {
      Segment* segment = nullptr;
      {
        std::unique_lock lock(mutex);
        workReady.wait(lock, [&] { return stopping || !queue.empty(); });
        if (stopping) return;
        segment = queue.front();
        queue.pop_front();
      }
      compressor.Compress(*segment);
      {
        std::lock_guard lock(mutex);
        segment->done = true;
      }
      segmentDone.notify_all();
    }
  }

  void StartSegment() {
    std::unique_ptr<Segment> next;
    if (spare.empty()) {
      next = std::make_unique<Segment>();
    } else {
      next = std::move(spare.back());
      spare.pop_back();
      next->rows = 0;
      next->done = next->failed = false;
    }
    next->firstRow = rows;
    next->contextRows = std::min(contextRows, rows);
    next->raw.reserve(static_cast<std::size_t>(next->contextRows + rowsPerSegment) * geometry.rowBytes);
    next->raw.assign(tail.begin(), tail.end());
    current = std::move(next);
  }

  void Submit() {
    Segment* segment = current.get();
    // The next segment's context: the last rows up to here, which end where it begins.
    const std::size_t keep =
        std::min<std::size_t>(contextRows, segment->contextRows + segment->rows) * geometry.rowBytes;
    tail.assign(segment->raw.end() - static_cast<std::ptrdiff_t>(keep), segment->raw.end());
    {
      std::lock_guard lock(mutex);
      inOrder.push_back(std::move(current));
      queue.push_back(segment);
    }
    workReady.notify_one();
    WriteFinished(false);
    while (inOrder.size() > maxInFlight) WriteFinished(true);
  }

  // Writes the finished segments at the front, in order; with `wait`, at least the first.
  void WriteFinished(bool wait) {
    for (;;) {
      {
        std::unique_lock lock(mutex);
        if (inOrder.empty()) return;
        if (wait) segmentDone.wait(lock, [&] { return inOrder.front()->done; });
        if (!inOrder.front()->done) return;
      }
      // Only this thread removes segments, so the front stays while it is written.
      const Segment& segment = *inOrder.front();
      if (segment.failed) throw EInvalidGraphic(kCreateError);
      WriteSegment(segment);
      std::unique_ptr<Segment> written;
      {
        std::lock_guard lock(mutex);
        written = std::move(inOrder.front());
        inOrder.pop_front();
      }
      // Its buffers serve a later segment.
      spare.push_back(std::move(written));
      wait = false;
    }
  }

  void WriteSegment(const Segment& s) {
    std::vector<std::uint8_t> data;
    if (!zlibHeaderWritten) {
      data.resize(2);
      PngZlibStreamHeader(geometry.level, data.data());
      zlibHeaderWritten = true;
    }
    data.insert(data.end(), s.output.begin(), s.output.end());
    file.WriteChunk("IDAT", data.data(), data.size());
    adler = adler32_combine(adler, s.adler, static_cast<z_off_t>(static_cast<std::size_t>(s.rows) * geometry.stride));
  }
};

namespace {

std::unique_ptr<TFileStream> CreateFile(const std::string& fileName) {
  try {
    return std::make_unique<TFileStream>(fileName, TFileMode::fmCreate);
  } catch (const EStreamError& e) {
    throw EOVException(std::string("cannot write ") + fileName + ": " + e.what());
  }
}

}  // namespace

TPngRowStream::TPngRowStream(const std::string& fileName, const TPngStreamFormat& format) {
  std::unique_ptr<TFileStream> file = CreateFile(fileName);
  TStream& out = *file;
  fState = std::make_unique<State>(std::move(file), out, format);
  Start();
}

TPngRowStream::TPngRowStream(TStream& out, const TPngStreamFormat& format)
    : fState(std::make_unique<State>(nullptr, out, format)) {
  Start();
}

void TPngRowStream::Start() {
  const TPngStreamFormat& format = fState->format;
  State& s = *fState;
  if (format.width == 0 || (format.channels != 1 && format.channels != 3) ||
      (format.bitDepth != 1 && format.bitDepth != 8 && format.bitDepth != 16) ||
      (format.channels == 3 && format.bitDepth != 8 && format.bitDepth != 16))
    throw EInvalidGraphic(kCreateError);
  RowGeometry& g = s.geometry;
  const std::size_t bitsPerPixel =
      static_cast<std::size_t>(format.channels) * static_cast<std::size_t>(format.bitDepth);
  g.rowBytes = (static_cast<std::size_t>(format.width) * bitsPerPixel + 7) / 8;
  g.stride = g.rowBytes + 1;
  g.bytesPerPixel = std::max<std::size_t>(1, bitsPerPixel / 8);
  // The height is not known yet: a page of one row merely keeps filters it cannot use.
  g.filters = UsablePngFilters(format.filters == 0 ? PNG_FILTER_NONE : format.filters, format.width, 2);
  g.level = std::clamp(format.level, 0, 9);
  g.deflater = UsableDeflater(format.deflater, g.level);
  s.rowsPerSegment = static_cast<std::uint32_t>(std::max<std::size_t>(1, format.segmentBytes / g.stride));
  // Rows whose filtered bytes fill the compressor's window, and the row above the first of them.
  const std::size_t window = PngSegmentWindowBytes(g.deflater);
  s.contextRows = static_cast<std::uint32_t>((window + g.stride - 1) / g.stride) + 1;
  const int threads = std::max(format.threads, 1);
  s.maxInFlight = static_cast<std::size_t>(threads) * 2 + 1;

  const bool announced = format.announcedHeight > 0;
  s.provisionalHeight = announced ? format.announcedHeight : 1;
  const std::vector<std::uint8_t> header = HeaderBytes(format, s.provisionalHeight, announced ? format.announcedDpiX : 0,
                                                       announced ? format.announcedDpiY : 0);
  s.headerSize = header.size();
  s.writtenHeader = header;
  s.headerOffset = s.file.Position();
  s.file.Write(header.data(), header.size());
  for (int i = 0; i < threads; ++i) s.workers.emplace_back([&s] { s.Work(); });
}

TPngRowStream::~TPngRowStream() = default;

std::size_t TPngRowStream::RowBytes() const { return fState->geometry.rowBytes; }
std::uint32_t TPngRowStream::Rows() const { return fState->rows; }

void TPngRowStream::AddRow(const std::uint8_t* row) {
  State& s = *fState;
  if (s.finished) throw EOVException("PNG stream already finished");
  if (!s.current) s.StartSegment();
  s.current->raw.insert(s.current->raw.end(), row, row + s.geometry.rowBytes);
  ++s.current->rows;
  ++s.rows;
  if (s.current->rows == s.rowsPerSegment) s.Submit();
}

void TPngRowStream::Finish(double dpiX, double dpiY) {
  State& s = *fState;
  if (s.finished || s.rows == 0) throw EInvalidGraphic(kCreateError);
  s.finished = true;
  if (s.current) s.Submit();
  while (!s.inOrder.empty()) s.WriteFinished(true);
  // After the last sync flush the stream is at a byte boundary: an empty final block (fixed
  // codes, nothing but the end code) closes it, and the check value follows.
  std::uint8_t end[6] = {0x03, 0x00};
  OutputFile::StoreBigEndian(static_cast<std::uint32_t>(s.adler), end + 2);
  s.file.WriteChunk("IDAT", end, sizeof end);
  s.file.WriteChunk("IEND", nullptr, 0);
  const std::vector<std::uint8_t> header = HeaderBytes(s.format, s.rows, dpiX, dpiY);
  // Nothing before the image data depends on the height or the resolution in its size.
  if (header.size() != s.headerSize) throw EInvalidGraphic(kCreateError);
  if (header != s.writtenHeader) s.file.WriteAt(header, s.headerOffset);
  if (s.ownFile && s.ownFile->FlushAndClose() != 0) throw EOVException("cannot write the PNG file");
}
