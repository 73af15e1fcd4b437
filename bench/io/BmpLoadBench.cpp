// LoadFromFileBMP of a 24-bit page against reading the file and copying its rows bottom-up
// into a buffer, in two regimes that compare like with like: fresh blocks on both sides (a new
// image, new buffers) and blocks reused on both sides (one image loaded again, kept buffers);
// and, fresh, against PIL.
#include "BenchPages.h"

#include "library/Library.h"
#include "io/OlvarnIO.h"

#include <malloc.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace {

void WriteBmp(TOVBitmap& image, const std::string& file) {
  const std::uint32_t rowLen = static_cast<std::uint32_t>((image.Width() * 24 + 31) / 32 * 4);
  const std::uint32_t dataSize = rowLen * static_cast<std::uint32_t>(image.Height());
  std::vector<std::uint8_t> h(54, 0);
  auto u32 = [&](std::size_t at, std::uint32_t v) { std::memcpy(h.data() + at, &v, 4); };
  h[0] = 'B';
  h[1] = 'M';
  u32(2, 54 + dataSize);
  u32(10, 54);
  u32(14, 40);
  u32(18, static_cast<std::uint32_t>(image.Width()));
  u32(22, static_cast<std::uint32_t>(image.Height()));
  h[26] = 1;
  h[28] = 24;
  u32(34, dataSize);
  u32(38, 11811);
  u32(42, 11811);
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(h.data()), 54);
  for (int y = image.Height() - 1; y >= 0; --y) out.write(reinterpret_cast<const char*>(image.ScanLine(y)), rowLen);
}

// The baseline: the whole file read, then its rows copied bottom-up into a buffer. Neither
// buffer is cleared first: the image container does not clear its pixels either.
struct BaselineBuffers {
  std::unique_ptr<char[]> bytes;
  std::unique_ptr<std::uint8_t[]> rows;
  std::size_t bytesSize = 0;
};

std::size_t ReadAndCopy(const std::string& file, BaselineBuffers& buffers) {
  FILE* in = std::fopen(file.c_str(), "rb");
  std::fseek(in, 0, SEEK_END);
  const std::size_t size = static_cast<std::size_t>(std::ftell(in));
  std::fseek(in, 0, SEEK_SET);
  const std::size_t rowLen = (kPageWidth * 24 + 31) / 32 * 4;
  if (buffers.bytesSize != size) {
    buffers.bytes.reset(new char[size]);
    buffers.rows.reset(new std::uint8_t[rowLen * kPageHeight]);
    buffers.bytesSize = size;
  }
  const std::size_t got = std::fread(buffers.bytes.get(), 1, size, in);
  std::fclose(in);
  if (got < 54 + rowLen * kPageHeight) return 0;
  for (int y = 0; y < kPageHeight; ++y)
    std::memcpy(buffers.rows.get() + rowLen * static_cast<std::size_t>(kPageHeight - 1 - y),
                buffers.bytes.get() + 54 + rowLen * y, rowLen);
  return buffers.rows[rowLen] + got;
}

bool Loaded(TOlvarnIO& io, bool ok, TOVBitmap& page) {
  return ok && io.OVBitmap()->Width() == kPageWidth &&
         std::memcmp(io.OVBitmap()->ScanLine(kPageHeight / 2), page.ScanLine(kPageHeight / 2), kPageWidth * 3) == 0;
}

// Both sides in the same regime. Fresh: a new image and new baseline buffers every run, every
// large block mapped anew from the system (page faults included, as for a scan that arrives
// while the previous page is still shown). Reused: one image loaded again and again, and the
// baseline's buffers kept from run to run (no page faults on either side).
struct Figures {
  double ours = 0, baseline = 0;
  bool loaded = true;
};

Figures Measure(const std::string& file, TOVBitmap& page, bool fresh) {
  Figures f;
  volatile std::size_t sink = 0;
  BaselineBuffers kept;
  ReadAndCopy(file, kept);  // warms the page cache, and the kept buffers
  f.baseline = BestOf(5, [&] {
    if (fresh) {
      BaselineBuffers buffers;
      sink = sink + ReadAndCopy(file, buffers);
    } else {
      sink = sink + ReadAndCopy(file, kept);
    }
  });
  TOlvarnIO keptIO;
  f.loaded = Loaded(keptIO, keptIO.LoadFromFileBMP(file), page);
  f.ours = BestOf(5, [&] {
    if (fresh) {
      TOlvarnIO io;
      f.loaded = f.loaded && Loaded(io, io.LoadFromFileBMP(file), page);
    } else {
      f.loaded = f.loaded && Loaded(keptIO, keptIO.LoadFromFileBMP(file), page);
    }
  });
  return f;
}

}  // namespace

int main() {
  TOVLibrary library;
  const auto dir = std::filesystem::temp_directory_path() / ("bench-bmp-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto python = PythonWithImaging();
  // Reused first, under the C library's own policy; then fresh, with every block of a
  // megabyte or more mapped from the system and returned on free (the trim hands back what the
  // library still holds), so neither side gets a block the previous run left warm.
  for (const bool fresh : {false, true}) {
    if (fresh) {
      mallopt(M_MMAP_THRESHOLD, 1 << 20);
      malloc_trim(0);
    }
    for (const char* page : {"natural", "document"}) {
      TOVBitmap image(kPageWidth, kPageHeight, ov24RGB);
      if (std::string(page) == "natural") FillNaturalPage(image);
      else FillDocumentPage(image);
      const std::string file = (dir / "page.bmp").string();
      WriteBmp(image, file);
      const Figures f = Measure(file, image, fresh);
      if (!f.loaded) {
        std::printf("LoadFromFileBMP did not load the page\n");
        return 1;
      }
      std::printf("[%s page, %s]\n", page, fresh ? "fresh blocks on both sides" : "blocks reused on both sides");
      PrintRatio("LoadFromFileBMP", f.ours, f.baseline, "read + bottom-up row copy");
      if (!fresh) continue;
      if (python) {
        const std::string cmd = *python +
                                " -c 'import sys, time; from PIL import Image\n"
                                "best = 1e9\n"
                                "for i in range(3):\n"
                                "    t = time.perf_counter(); im = Image.open(sys.argv[1]); im.load(); best = "
                                "min(best, time.perf_counter() - t)\n"
                                "print(best)' '" +
                                file + "'";
        if (auto out = RunCommand(cmd)) PrintRatio("LoadFromFileBMP", f.ours, std::stod(*out), "Python PIL");
      } else {
        std::printf("Python PIL not installed: no comparison\n");
      }
    }
  }
  std::filesystem::remove_all(dir);
  return 0;
}
