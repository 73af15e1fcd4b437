// The PNG writer's parallel path: every kind of output, at several thread counts, for images
// whose segments fall in every way over the rows, decodes to exactly what the single-threaded
// libpng path writes; abort and short writes stop it as they stop the libpng path.
#include "formats/PngWriter.h"

#include "bitmap/Bitmap.h"
#include "formats/PngInspect.h"
#include "framework/Stream.h"
#include "io/IOParams.h"
#include "io/OlvarnIO.h"
#include "io/ProgressRec.h"
#include "settings/GlobalSettings.h"

#include "support/LibraryTest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <png.h>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

struct Encoded {
  Bytes bytes;
  bool aborted = false;
  int reports = 0;
};

Encoded Encode(TOVBitmap& image, TIOParams& params, TOVBitmap* mask, const TPngDeflateTuning& tuning,
               const std::function<bool(int)>& abortAt = nullptr) {
  TMemoryStream stream;
  TAbortFlag aborting{false};
  Encoded result;
  TProgressRec progress;
  progress.Aborting = &aborting;
  progress.fOnProgress = [&](TObject*, int per) {
    ++result.reports;
    if (abortAt && abortAt(per)) aborting = true;
  };
  PngEncodeImage(stream, image, params, mask, progress, tuning);
  result.bytes = stream.Bytes();
  result.aborted = aborting;
  return result;
}

TPngDeflateTuning Parallel(int threads, std::size_t segmentBytes, TPngDeflater deflater = TPngDeflater::Libdeflate) {
  TPngDeflateTuning t;
  t.threads = threads;
  t.deflater = deflater;
  t.segmentBytes = segmentBytes;
  t.minimumBytes = 0;
  return t;
}

std::uint8_t Noise(int x, int y, int c) {
  return static_cast<std::uint8_t>((x * 73 + y * 151 + c * 29) * 2654435761u >> 24);
}

struct Kind {
  const char* name;
  TOVPixelFormat format;
  int spp, bps;
  bool mask;
  int colours;  // ov24RGB images: 0 noise, else that many colours
  int colorType;
};

std::unique_ptr<TOVBitmap> MakeImage(const Kind& k, int w, int h) {
  auto image = std::make_unique<TOVBitmap>(w, h, k.format);
  for (int y = 0; y < h; ++y) {
    std::uint8_t* row = image->ScanLine(y);
    for (int x = 0; x < w; ++x) {
      switch (k.format) {
        case ov1g:
          image->SetPixels_ov1g(x, y, Noise(x, y, 0) & 1);
          break;
        case ov8g:
          row[x] = static_cast<std::uint8_t>(k.mask ? (y * w + x) % 256 : Noise(x, y, 0));
          break;
        case ov16g:
          image->SetPixels_ov16g(x, y, static_cast<std::uint16_t>(Noise(x, y, 0) << 8 | Noise(x, y, 1)));
          break;
        case ov48RGB:
          image->SetPixels_ov48RGB(x, y,
                                   TRGB48{static_cast<std::uint16_t>(Noise(x, y, 0) << 8 | Noise(x, y, 1)),
                                          static_cast<std::uint16_t>(Noise(x, y, 2) << 8 | Noise(x, y, 3)),
                                          static_cast<std::uint16_t>(Noise(x, y, 4) << 8 | Noise(x, y, 5))});
          break;
        default:
          if (k.colours > 0) {
            const int c = (x / 3 + y) % k.colours;
            image->SetPixels_ov24RGB(
                x, y, MakeRGB(static_cast<std::uint8_t>(50 * c), static_cast<std::uint8_t>(200 - 40 * c), 17));
          } else {
            image->SetPixels_ov24RGB(x, y, MakeRGB(Noise(x, y, 0), Noise(x, y, 1), Noise(x, y, 2)));
          }
      }
    }
  }
  return image;
}

// Transparent in the first column, half transparent in the second, opaque elsewhere (so a
// grey image with every level keeps them all opaque somewhere).
std::unique_ptr<TOVBitmap> MakeMask(int w, int h) {
  auto m = std::make_unique<TOVBitmap>(w, h, ov8g);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) m->ScanLine(y)[x] = static_cast<std::uint8_t>(x == 0 ? 0 : x == 1 ? 128 : 255);
  m->SetFull(false);
  return m;
}

std::string WriteTemp(const Bytes& bytes, const std::string& name) {
  const auto path = fs::temp_directory_path() / ("pngparallel-" + std::to_string(::getpid()) + "-" + name + ".png");
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path.string();
}

class PngParallelWriter : public test_support::LibraryTest {};

const Kind kKinds[] = {
    {"grey 1 bit", ov1g, 1, 1, false, 0, 0},
    {"grey 8 bits", ov8g, 1, 8, false, 0, 0},
    {"grey 16 bits", ov16g, 1, 16, false, 0, 0},
    {"grey with alpha", ov8g, 1, 8, true, 0, 4},
    {"palette", ov24RGB, 1, 8, false, 5, 3},
    {"palette with transparency", ov24RGB, 1, 8, true, 5, 3},
    {"RGB", ov24RGB, 3, 8, false, 0, 2},
    {"RGB with alpha", ov24RGB, 3, 8, true, 0, 6},
    {"grey 16 bits with alpha", ov16g, 1, 16, true, 0, 4},
    {"RGB 16 bits", ov48RGB, 3, 16, false, 0, 2},
    {"RGB 16 bits with alpha", ov48RGB, 3, 16, true, 0, 6},
};

TEST_F(PngParallelWriter, EveryKindAndThreadCountDecodesLikeTheLibpngPath) {
  struct Shape {
    const char* name;
    int width, height;
    // Segment size from the bytes a filtered row takes.
    std::size_t (*segment)(std::size_t stride);
  } shapes[] = {
      {"one row", 300, 1, [](std::size_t stride) { return stride / 4 + 1; }},
      {"fewer rows than segments", 300, 3, [](std::size_t stride) { return stride / 3 + 1; }},
      {"boundaries inside rows", 301, 40, [](std::size_t stride) { return stride * 3 / 2; }},
  };
  for (const Kind& k : kKinds) {
    for (const Shape& s : shapes) {
      const std::string what = std::string(k.name) + ", " + s.name;
      auto image = MakeImage(k, s.width, s.height);
      auto mask = k.mask ? MakeMask(s.width, s.height) : nullptr;
      TIOParams params;
      params.SamplesPerPixel = k.spp;
      params.BitsPerSample = k.bps;
      const Encoded reference = Encode(*image, params, mask.get(), Parallel(1, 1));
      EXPECT_EQ(reference.bytes, Encode(*image, params, mask.get(), TPngDeflateTuning{}).bytes)
          << what << ": one thread is the libpng path";
      const PngFacts referenceFacts = InspectPng(reference.bytes);
      ASSERT_EQ(referenceFacts.colorType, k.colorType) << what;
      const std::size_t stride = InflatedRows(referenceFacts).size() / static_cast<std::size_t>(s.height);
      const std::size_t segment = s.segment(stride);

      const std::string referenceFile = WriteTemp(reference.bytes, "reference");
      const auto referenceThroughPil = DecodeRgbaWithPython(referenceFile);
      fs::remove(referenceFile);
      for (TPngDeflater deflater : {TPngDeflater::Zlib, TPngDeflater::Libdeflate}) {
        const std::string how = what + (deflater == TPngDeflater::Zlib ? ", zlib" : ", libdeflate");
        Bytes parallelBytes;
        for (int threads : {2, 7}) {
          const Encoded e = Encode(*image, params, mask.get(), Parallel(threads, segment, deflater));
          ASSERT_FALSE(e.aborted) << how;
          EXPECT_EQ(e.reports, s.height) << how << ": one progress report per row";
          const PngFacts f = InspectPng(e.bytes);
          ASSERT_TRUE(f.HasEnd()) << how;
          EXPECT_EQ(InflatedRows(f), InflatedRows(referenceFacts)) << how << ", " << threads << " threads";
          EXPECT_EQ(DecodeRgbaWithLibpng(e.bytes), DecodeRgbaWithLibpng(reference.bytes)) << how << ", " << threads;
          EXPECT_EQ(DecodeSamplesWithLibpng(e.bytes), DecodeSamplesWithLibpng(reference.bytes)) << how;
          for (const char* chunk : {"PLTE", "tRNS", "pHYs", "bKGD"})
            EXPECT_EQ(f.Count(chunk), referenceFacts.Count(chunk)) << how << " " << chunk;
          if (threads == 2) parallelBytes = e.bytes;
          else EXPECT_EQ(e.bytes, parallelBytes) << how << ": the thread count does not change the file";
        }
        const std::string file = WriteTemp(parallelBytes, "parallel");
        if (auto ok = PngcheckAccepts(file)) {
          EXPECT_TRUE(*ok) << how << " pngcheck";
        }
        if (auto independent = DecodeRgbaWithPython(file)) {
          EXPECT_FALSE(independent->empty()) << how;
          EXPECT_EQ(*independent, *referenceThroughPil) << how << " through PIL";
        }
        fs::remove(file);
      }
    }
  }
}

TEST_F(PngParallelWriter, ManySegmentsAcrossTheDictionaryWindowAndEveryFilter) {
  // 144 KB of rows in 20 KB segments: many segments in flight, dictionaries reaching back
  // over several segments, and every filter choice the parameters allow, on noise and on
  // stripes (where several filters tie and the earlier must win, as in libpng).
  const Kind stripes{"RGB stripes", ov24RGB, 3, 8, false, 5, 2};
  for (const Kind& kind : {kKinds[6], stripes}) {
    auto image = MakeImage(kind, 400, 120);
    for (TIOPNGFilter filter : {ioPNG_FILTER_NONE, ioPNG_FILTER_SUB, ioPNG_FILTER_PAETH, ioPNG_FILTER_UP,
                                ioPNG_FILTER_AVG, ioPNG_FILTER_ALL}) {
      TIOParams params;
      params.PNG_Filter = filter;
      const Encoded reference = Encode(*image, params, nullptr, Parallel(1, 1));
      const PngFacts r = InspectPng(reference.bytes);
      for (TPngDeflater deflater : {TPngDeflater::Zlib, TPngDeflater::Libdeflate}) {
        const Encoded parallel = Encode(*image, params, nullptr, Parallel(3, 20000, deflater));
        const PngFacts p = InspectPng(parallel.bytes);
        // The same filter per row as libpng chooses, hence the same filtered bytes.
        EXPECT_EQ(RowFilters(p), RowFilters(r)) << kind.name << " " << filter;
        EXPECT_EQ(InflatedRows(p), InflatedRows(r)) << kind.name << " " << filter;
        EXPECT_EQ(DecodeRgbaWithLibpng(parallel.bytes), DecodeRgbaWithLibpng(reference.bytes)) << filter;
        // Priming each segment with the data before it keeps the size close to one stream: each
        // of the 8 segments costs its flush and its own code tables, a few dozen bytes. libdeflate
        // starts every segment afresh, which costs far more on segments this small (the 1% on
        // real pages in 2 MiB segments is measured by the benchmark).
        if (deflater == TPngDeflater::Zlib) {
          EXPECT_LT(parallel.bytes.size(), reference.bytes.size() + 8 * 64) << filter;
        }
      }
    }
  }
}

TEST_F(PngParallelWriter, InterlacedAndSmallImagesKeepTheLibpngPath) {
  auto image = MakeImage(kKinds[6], 64, 64);
  TIOParams interlaced;
  interlaced.PNG_Interlaced = true;
  EXPECT_EQ(Encode(*image, interlaced, nullptr, Parallel(4, 100)).bytes,
            Encode(*image, interlaced, nullptr, Parallel(1, 100)).bytes);
  TIOParams plain;
  TPngDeflateTuning small = Parallel(4, 100);
  small.minimumBytes = 64 * 193 + 1;  // one byte more than the rows take
  EXPECT_EQ(Encode(*image, plain, nullptr, small).bytes, Encode(*image, plain, nullptr, Parallel(1, 100)).bytes);
}

// Accepts `limit` bytes, then nothing.
class ShortStream : public TMemoryStream {
 public:
  explicit ShortStream(std::size_t limit) : limit_(limit) {}
  std::size_t Write(const void* buffer, std::size_t count) override {
    const std::size_t room = Bytes().size() >= limit_ ? 0 : limit_ - Bytes().size();
    return TMemoryStream::Write(buffer, std::min(count, room));
  }

 private:
  std::size_t limit_;
};

TEST_F(PngParallelWriter, AbortAndShortWritesStopEveryWorker) {
  auto image = MakeImage(kKinds[6], 500, 300);
  TIOParams params;
  // An abort from the progress handler: no end chunk, and no report after the abort.
  int reportsAfterAbort = 0;
  bool aborted = false;
  const Encoded e = Encode(*image, params, nullptr, Parallel(2, 30000), [&](int per) {
    if (aborted) ++reportsAfterAbort;
    aborted = aborted || per >= 40;
    return aborted;
  });
  EXPECT_TRUE(e.aborted);
  EXPECT_FALSE(InspectPng(e.bytes).HasEnd());
  EXPECT_LT(e.reports, 300);
  EXPECT_EQ(reportsAfterAbort, 0);

  // A stream that fills up.
  ShortStream full(20000);
  TAbortFlag aborting{false};
  TProgressRec progress;
  progress.Aborting = &aborting;
  PngEncodeImage(full, *image, params, nullptr, progress, Parallel(2, 30000));
  EXPECT_TRUE(aborting.load());
  EXPECT_FALSE(InspectPng(full.Bytes()).HasEnd());
}

TEST_F(PngParallelWriter, SavingThroughTheComponentUsesTheSettingsThreads) {
  // 1500 x 1000 RGB: 4.5 MB of rows, over the parallel threshold.
  Library().Settings().SetImageProcMaxThreads(2);
  const fs::path dir = fs::temp_directory_path() / ("pngparallel-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  TOlvarnIO io;
  io.OVBitmap()->Allocate(1500, 1000, ov24RGB);
  for (int y = 0; y < 1000; ++y)
    for (int x = 0; x < 4500; ++x) io.OVBitmap()->ScanLine(y)[x] = Noise(x, y, 0) & 0xF0;
  const std::string file = (dir / "page.png").string();
  io.SaveToFile(file);
  ASSERT_FALSE(io.Aborting());
  TOlvarnIO back;
  ASSERT_TRUE(back.LoadFromFile(file, 0));
  for (int y = 0; y < 1000; y += 97)
    ASSERT_EQ(Bytes(back.OVBitmap()->ScanLine(y), back.OVBitmap()->ScanLine(y) + 4500),
              Bytes(io.OVBitmap()->ScanLine(y), io.OVBitmap()->ScanLine(y) + 4500))
        << y;

  // Aborted half-way in parallel mode: no file by that name, nothing left beside it.
  io.OnProgress = [&](TObject*, int per) {
    if (per >= 50) io.SetAborting(true);
  };
  const std::string second = (dir / "second.png").string();
  io.SaveToFile(second);
  EXPECT_TRUE(io.Aborting());
  EXPECT_FALSE(fs::exists(second));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 1);
  fs::remove_all(dir);
}

}  // namespace
