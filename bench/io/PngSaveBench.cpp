// SaveToFile PNG with default parameters against a minimal libpng program with the same
// settings (level 5, filter none, blue-first rows, one row at a time), ImageMagick and PIL.
#include "BenchPages.h"

#include "library/Library.h"
#include "io/OlvarnIO.h"

#include <png.h>

#include <filesystem>
#include <fstream>

namespace {

// The baseline: what a careful C programmer writes against libpng directly.
void MinimalLibpngSave(TOVBitmap& image, const char* file) {
  FILE* out = std::fopen(file, "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng longjmps here on an error. The structs are destroyed and the file closed, which leaves
  // a partial file behind.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(out);
    return;
  }
  png_init_io(png, out);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.Width()), static_cast<png_uint_32>(image.Height()), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Level 5 with no filtering are the settings this baseline is matched to.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_compression_level(png, 5);
  png_write_info(png, info);
  // The container's rows are blue first, the reverse of what WriteRawRgb has to produce. The rows
  // are handed over unchanged, so libpng swaps them to RGB as it writes.
  png_set_bgr(png);
  // Rows go top row first, the order PNG stores them in.
  for (int y = 0; y < image.Height(); ++y) png_write_row(png, image.ScanLine(y));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  std::fclose(out);
}

// Writes tightly packed RGB with no row padding, swapping the first and third byte of every pixel.
// This is the layout that ImageMagick's rgb: input and PIL's frombytes("RGB") expect.
void WriteRawRgb(TOVBitmap& image, const std::string& file) {
  std::ofstream out(file, std::ios::binary);
  std::vector<char> row(static_cast<std::size_t>(image.Width()) * 3);
  for (int y = 0; y < image.Height(); ++y) {
    const std::uint8_t* src = image.ScanLine(y);
    for (int x = 0; x < image.Width(); ++x) {
      row[3 * x] = static_cast<char>(src[3 * x + 2]);
      row[3 * x + 1] = static_cast<char>(src[3 * x + 1]);
      row[3 * x + 2] = static_cast<char>(src[3 * x]);
    }
    out.write(row.data(), static_cast<std::streamsize>(row.size()));
  }
}

}  // namespace

int main() {
  TOVLibrary library;
  const auto dir = std::filesystem::temp_directory_path() / ("bench-png-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto python = PythonWithImaging();
  // `command -v` exits with 0 only when convert is found, so a value here means ImageMagick is
  // installed.
  const bool magick = RunCommand("command -v convert >/dev/null").has_value();

  for (const char* page : {"natural", "document"}) {
    TOlvarnIO io;
    // The page lives in the io object's own bitmap, so SaveToFile saves exactly these pixels.
    TOVBitmap& image = *io.OVBitmap();
    image.Allocate(kPageWidth, kPageHeight, ov24RGB);
    if (std::string(page) == "natural") FillNaturalPage(image);
    else FillDocumentPage(image);
    const std::string ours = (dir / "ours.png").string();
    const std::string base = (dir / "base.png").string();

    // Each of the 3 runs overwrites the same file, and only the fastest one counts.
    const double baseline = BestOf(3, [&] { MinimalLibpngSave(image, base.c_str()); });
    const double saved = BestOf(3, [&] { io.SaveToFile(ours, 0); });
    std::printf("[%s page]\n", page);
    PrintRatio("SaveToFile PNG", saved, baseline, "minimal libpng program");

    const std::string raw = (dir / "page.rgb").string();
    // The raw file is written once per page and then read by both external tools.
    WriteRawRgb(image, raw);
    if (magick) {
      // compression-level=5 and compression-filter=0 request the same level and no filtering, as
      // in the libpng baseline.
      const std::string cmd =
          "convert -size " + std::to_string(kPageWidth) + "x" + std::to_string(kPageHeight) + " -depth 8 rgb:'" + raw +
          "' -define png:compression-level=5 -define png:compression-filter=0 '" + (dir / "magick.png").string() + "'";
      // This time covers the whole process, including its start and the reading of the raw file,
      // unlike the PIL figure below.
      const double t = BestOf(2, [&] { RunCommand(cmd); });
      PrintRatio("SaveToFile PNG", saved, t, "ImageMagick convert");
    } else {
      std::printf("ImageMagick not installed: no comparison\n");
    }
    if (python) {
      // PIL times its own save, so interpreter start and reading the raw file do not count.
      const std::string cmd = *python +
                              " -c 'import sys, time; from PIL import Image\n"
                              "im = Image.frombytes(\"RGB\", (" +
                              std::to_string(kPageWidth) + ", " + std::to_string(kPageHeight) +
                              "), open(sys.argv[1], \"rb\").read())\n"
                              "best = 1e9\n"
                              "for i in range(2):\n"
                              "    t = time.perf_counter(); im.save(sys.argv[2], compress_level=5); best = min(best, "
                              "time.perf_counter() - t)\n"
                              "print(best)' '" +
                              raw + "' '" + (dir / "pil.png").string() + "'";
      // If the script fails, RunCommand returns nothing and no PIL line is printed for this page.
      if (auto out = RunCommand(cmd)) PrintRatio("SaveToFile PNG", saved, std::stod(*out), "Python PIL");
    } else {
      std::printf("Python PIL not installed: no comparison\n");
    }
  }
  std::filesystem::remove_all(dir);
  return 0;
}
