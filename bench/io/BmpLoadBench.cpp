// LoadFromFileBMP of a 24-bit page into a new image against reading the file and copying its
// rows bottom-up into a fresh buffer, and against PIL.
#include "BenchPages.h"

#include "library/Library.h"
#include "io/OlvarnIO.h"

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

// The baseline: the whole file read, then its rows copied bottom-up into a new buffer.
std::size_t ReadAndCopy(const std::string& file) {
  FILE* in = std::fopen(file.c_str(), "rb");
  std::fseek(in, 0, SEEK_END);
  const std::size_t size = static_cast<std::size_t>(std::ftell(in));
  std::fseek(in, 0, SEEK_SET);
  // Neither buffer is cleared first: the image container does not clear its pixels either.
  std::unique_ptr<char[]> bytes(new char[size]);
  const std::size_t got = std::fread(bytes.get(), 1, size, in);
  std::fclose(in);
  const std::size_t rowLen = (kPageWidth * 24 + 31) / 32 * 4;
  if (got < 54 + rowLen * kPageHeight) return 0;
  std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[rowLen * kPageHeight]);
  for (int y = 0; y < kPageHeight; ++y)
    std::memcpy(buffer.get() + rowLen * static_cast<std::size_t>(kPageHeight - 1 - y), bytes.get() + 54 + rowLen * y, rowLen);
  return buffer[rowLen] + got;
}

}  // namespace

int main() {
  TOVLibrary library;
  const auto dir = std::filesystem::temp_directory_path() / ("bench-bmp-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto python = PythonWithImaging();
  for (const char* page : {"natural", "document"}) {
    TOVBitmap image(kPageWidth, kPageHeight, ov24RGB);
    if (std::string(page) == "natural") FillNaturalPage(image);
    else FillDocumentPage(image);
    const std::string file = (dir / "page.bmp").string();
    WriteBmp(image, file);
    ReadAndCopy(file);  // warm the page cache for both sides

    volatile std::size_t sink = 0;
    const double baseline = BestOf(5, [&] { sink = sink + ReadAndCopy(file); });
    bool loaded = true;
    const double ours = BestOf(5, [&] {
      TOlvarnIO io;  // a new image each time
      loaded = loaded && io.LoadFromFileBMP(file) && io.OVBitmap()->Width() == kPageWidth &&
               std::memcmp(io.OVBitmap()->ScanLine(kPageHeight / 2), image.ScanLine(kPageHeight / 2), kPageWidth * 3) == 0;
    });
    if (!loaded) {
      std::printf("LoadFromFileBMP did not load the page\n");
      return 1;
    }
    std::printf("[%s page]\n", page);
    PrintRatio("LoadFromFileBMP", ours, baseline, "read + bottom-up row copy");
    if (python) {
      const std::string cmd = *python + " -c 'import sys, time; from PIL import Image\n"
                              "best = 1e9\n"
                              "for i in range(3):\n"
                              "    t = time.perf_counter(); im = Image.open(sys.argv[1]); im.load(); best = min(best, time.perf_counter() - t)\n"
                              "print(best)' '" + file + "'";
      if (auto out = RunCommand(cmd)) PrintRatio("LoadFromFileBMP", ours, std::stod(*out), "Python PIL");
    } else {
      std::printf("Python PIL not installed: no comparison\n");
    }
  }
  std::filesystem::remove_all(dir);
  return 0;
}
