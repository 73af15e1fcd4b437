// The readers against files that lie about their size, and a large TIFF page into a
// disk-backed image: wall time and peak resident growth of each load, measured in a forked
// child so one load's memory cannot hide another's. Baselines in the same run: loading a
// small honest file of the same format, and the page's own size in memory.
#include "BenchPages.h"

#include "formats/PeakResident.h"
#include "io/OlvarnIO.h"
#include "library/Library.h"

#include <jpeglib.h>
#include <tiffio.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The file is truncated first, so a shorter byte string leaves no tail from an earlier case.
void WriteAll(const std::string& file, const Bytes& b) {
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

Bytes ReadAll(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  // The whole file is read as bytes; a file that cannot be opened gives an empty vector.
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// An 8 x 8 JPEG of one scan per component or progressive, optionally claiming another size.
Bytes Jpeg(bool progressive, std::uint16_t width, std::uint16_t height, const std::string& scratch) {
  // A real 8 x 8 image of flat grey (128) is encoded through the scratch file first. Only its
  // frame header is patched afterwards, so the data stays valid for 8 x 8.
  FILE* out = std::fopen(scratch.c_str(), "wb");
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, out);
  c.image_width = 8;
  c.image_height = 8;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_scan_info scans[3];
  if (progressive) {
    jpeg_simple_progression(&c);
  } else {
    // Each scan covers one component over the full spectral range 0 to 63, with no successive
    // approximation. This gives a sequential file with three scans instead of one interleaved
    // scan.
    for (int i = 0; i < 3; ++i) scans[i] = jpeg_scan_info{1, {i, 0, 0, 0}, 0, 63, 0, 0};
    c.scan_info = scans;
    c.num_scans = 3;
  }
  jpeg_start_compress(&c, TRUE);
  std::vector<JSAMPLE> row(8 * 3, 128);
  for (int y = 0; y < 8; ++y) {
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(out);
  Bytes b = ReadAll(scratch);
  // The loop looks for a baseline (C0) or progressive (C2) frame marker. After the marker come a
  // 2-byte length and a precision byte, then the big-endian height at +5 and width at +7. Only the
  // first match is patched.
  for (std::size_t i = 2; i + 9 < b.size(); ++i)
    if (b[i] == 0xFF && (b[i + 1] == 0xC0 || b[i + 1] == 0xC2)) {
      b[i + 5] = static_cast<std::uint8_t>(height >> 8);
      b[i + 6] = static_cast<std::uint8_t>(height);
      b[i + 7] = static_cast<std::uint8_t>(width >> 8);
      b[i + 8] = static_cast<std::uint8_t>(width);
      break;
    }
  return b;
}

// A classic TIFF with one PackBits strip of `rowsPerStrip` rows and the given layout.
Bytes Tiff(std::uint32_t width, std::uint32_t height, std::uint16_t samples, std::uint32_t rowsPerStrip) {
  // The file starts with a little-endian classic TIFF header whose first directory begins at
  // offset 8.
  Bytes b = {'I', 'I', 42, 0, 8, 0, 0, 0};
  auto u16 = [&b](std::uint32_t v) {
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
  };
  auto u32 = [&](std::uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  // Each entry is tag, type (3 short, 4 long), count and value. The tags follow the TIFF standard:
  // width, length, bits per sample, PackBits compression, RGB photometric, strip offset, samples
  // per pixel, rows per strip and strip byte count.
  const std::uint32_t entries[][4] = {
      {256, 4, 1, width}, {257, 4, 1, height}, {258, 3, 1, 8},       {259, 3, 1, 32773},
      {262, 3, 1, 2},     {273, 4, 1, 0},      {277, 3, 1, samples}, {278, 4, 1, rowsPerStrip},
      {279, 4, 1, 64}};
  // The 8-byte header, the 2-byte entry count, 9 entries of 12 bytes and the 4-byte next-directory
  // offset make 122. The strip data starts right after that.
  const std::uint32_t dataAt = 8 + 2 + 12 * 9 + 4;
  u16(9);
  for (const auto& e : entries) {
    u16(e[0]);
    u16(e[1]);
    u32(e[2]);
    const std::uint32_t v = e[0] == 273 ? dataAt : e[3];
    // A short value sits in the low half of the 4-byte value field, and the rest is zero-padded.
    if (e[1] == 3) {
      u16(v);
      u16(0);
    } else {
      u32(v);
    }
  }
  // A next-directory offset of 0 marks this as the only directory.
  u32(0);
  Bytes data(64, 0x55);
  // In PackBits, 0x81 tells the decoder to repeat the next byte (0x55) 128 times. The 64-byte
  // strip is therefore tiny next to what the declared layout needs.
  data[0] = 0x81;
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

// A PNG header for 60000 x 60000 RGB pixels followed by a few bytes.
Bytes HugePng(const std::string& scratch) {
  // A real 8 x 8 PNG is saved first, so the signature and chunk layout are whatever SaveToFile
  // produces.
  TOlvarnIO maker;
  maker.OVBitmap()->Allocate(8, 8, ov24RGB);
  maker.SaveToFile(scratch);
  Bytes b = ReadAll(scratch);
  // Width and height in the header; the checksum no longer matches, which libpng reports
  // only after reading it, so the size check comes first either way.
  for (int i : {16, 20}) {
    // IHDR's width and height are 4-byte big-endian values at offsets 16 and 20. Their top two
    // bytes are already zero for 8, and setting the low two to EA 60 gives 60000.
    b[static_cast<std::size_t>(i + 2)] = 0xEA;
    b[static_cast<std::size_t>(i + 3)] = 0x60;
  }
  return b;
}

struct Measured {
  bool loaded = false;
  double milliseconds = 0;
  double peakMiB = 0;
};

// The time is taken in the parent, so it covers the child's whole run and not only the load.
Measured Load(const std::string& file, int format) {
  const auto start = std::chrono::steady_clock::now();
  const ChildOutcome o = RunInChildMeasuringPeak([&] {
    TOlvarnIO io;
    return io.LoadFromFile(file, format);
  });
  Measured m;
  m.milliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  // loaded is the lambda's own result, the bool that LoadFromFile returned.
  m.loaded = o.result;
  m.peakMiB = static_cast<double>(o.peakGrowthBytes) / kMiB;
  return m;
}

// This writes a real LZW-compressed page through libtiff, 16 rows per strip. The pattern is the
// document page's, without margins.
void WriteLargeTiff(const std::string& file, std::uint32_t width, std::uint32_t height) {
  TIFF* t = TIFFOpen(file.c_str(), "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 3);
  for (std::uint32_t y = 0; y < height; ++y) {
    // A document page: white with lines of dark marks.
    const bool text = (y / 40) % 2 == 1;
    for (std::uint32_t x = 0; x < width; ++x)
      row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = text && (x / 7 + y / 5) % 5 == 0 ? 20 : 250;
    // The scanlines are written strictly in order, one row at a time.
    TIFFWriteScanline(t, row.data(), y, 0);
  }
  TIFFClose(t);
}

}  // namespace

int main() {
  TOVLibrary library;
  const fs::path dir = fs::temp_directory_path() / ("bench-readers-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  auto path = [&](const char* name) { return (dir / name).string(); };

  struct Case {
    const char* name;
    Bytes bytes;
    int format;
    const char* honest;
  };
  // Each honest file is an 8 x 8 image of its format; patching the JPEG to 8 x 8 leaves it
  // unchanged.
  WriteAll(path("honest.jpg"), Jpeg(false, 8, 8, path("scratch.jpg")));
  WriteAll(path("honest.tif"), Tiff(8, 8, 3, 8));
  {
    TOlvarnIO maker;
    maker.OVBitmap()->Allocate(8, 8, ov24RGB);
    maker.SaveToFile(path("honest.png"));
  }
  // The format number passed to LoadFromFile is the same for a lying file and its honest
  // counterpart.
  const Case cases[] = {
      {"JPEG 13837 x 63742, a scan per component", Jpeg(false, 13837, 63742, path("scratch.jpg")), 3, "honest.jpg"},
      {"JPEG 13837 x 63742, progressive", Jpeg(true, 13837, 63742, path("scratch.jpg")), 3, "honest.jpg"},
      {"TIFF 256 x 2048 x 9509 samples, 1 strip", Tiff(256, 2048, 9509, 2048), 1, "honest.tif"},
      {"TIFF 256 x 2048 x 9509 samples, row strips", Tiff(256, 2048, 9509, 1), 1, "honest.tif"},
      {"PNG 60000 x 60000", HugePng(path("scratch.png")), 8, "honest.png"},
  };
  std::printf("%-46s %7s %10s %10s %12s %8s\n", "lying file (bytes)", "loaded", "time ms", "peak MiB", "honest ms",
              "ratio");
  for (const Case& c : cases) {
    // Every lying file overwrites the same "bomb" file before it is loaded.
    WriteAll(path("bomb"), c.bytes);
    const Measured bomb = Load(path("bomb"), c.format);
    const Measured honest = Load(path(c.honest), c.format);
    // The ratio compares the lying file's load time with the honest file's, each in its own child.
    std::printf("%-40s (%4zu) %7s %10.1f %10.1f %12.1f %8.2f\n", c.name, c.bytes.size(), bomb.loaded ? "yes" : "no",
                bomb.milliseconds, bomb.peakMiB, honest.milliseconds, bomb.milliseconds / honest.milliseconds);
  }

  const std::uint32_t width = 10200, height = 14040;
  const std::string page = path("page.tif");
  WriteLargeTiff(page, width, height);
  // This is the size of the page's pixels at 3 bytes each, with no row padding, the baseline for
  // the peak below.
  const double imageMiB = static_cast<double>(width) * height * 3 / kMiB;
  const auto start = std::chrono::steady_clock::now();
  const ChildOutcome o = RunInChildMeasuringPeak([&] {
    TOVBitmap image;
    image.SetMinFileSize(0);  // disk-backed whatever the machine's memory
    image.SetLocation(ovFile);
    auto io = TOlvarnIO::CreateFromBitmap(&image);
    // The load counts only if it succeeded, the image is still file-backed and the width came
    // through.
    return io->LoadFromFile(page, 1) && image.Location() == ovFile && image.Width() == static_cast<int>(width);
  });
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // A ratio well under 1 means the page's pixels never all became resident at once.
  std::printf(
      "TIFF %u x %u RGB LZW (%.1f MiB file) into a disk-backed image: %s, %.1f s, peak %.1f MiB "
      "(image %.0f MiB, ratio %.3f)\n",
      width, height, static_cast<double>(fs::file_size(page)) / kMiB, o.result ? "loaded" : "FAILED", seconds,
      static_cast<double>(o.peakGrowthBytes) / kMiB, imageMiB,
      static_cast<double>(o.peakGrowthBytes) / kMiB / imageMiB);
  fs::remove_all(dir);
  return 0;
}
