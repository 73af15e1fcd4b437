/*
 * Builds small PNG, JPEG and TIFF images to seed the fuzzers, each list spanning several sample
 * layouts, compressions and scan or tile arrangements. PNG seeds are encoded straight into a
 * memory stream; JPEG and TIFF fixtures are written by the fixture writers to temporary files with
 * unique names, read back and deleted. Every image is filled from Pattern, so the seeds come out
 * the same on every run.
 */
#include "FuzzSeeds.h"

#include "bitmap/Bitmap.h"
#include "formats/FixtureWriters.h"
#include "formats/PngWriter.h"
#include "framework/Stream.h"
#include "io/IOParams.h"
#include "io/ProgressRec.h"

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace {

FuzzSeed ReadAndRemove(const std::string& file) {
  FuzzSeed bytes;
  {
    std::ifstream in(file, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::filesystem::remove(file);
  return bytes;
}

std::string SeedFile(const char* extension) {
  // The process id plus this per-call counter keeps every temporary name distinct, even across
  // parallel processes.
  static int counter = 0;
  return (std::filesystem::temp_directory_path() /
          ("fuzz-seed-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + extension))
      .string();
}

// Deterministic bytes that vary along and across rows: for i = 9, 333 + 11 = 344, which wraps to
// 88.
std::uint8_t Pattern(std::size_t i) { return static_cast<std::uint8_t>(i * 37 + (i >> 3) * 11); }

}  // namespace

std::vector<FuzzSeed> PngSeeds() {
  struct Kind {
    TOVPixelFormat format;
    int spp, bps;
    bool interlaced, alpha;
  } kinds[] = {{ov24RGB, 3, 8, false, false}, {ov24RGB, 3, 8, true, false}, {ov24RGB, 3, 8, false, true},
               {ov1g, 1, 1, false, false},    {ov8g, 1, 8, false, false},   {ov8g, 1, 16, false, false},
               {ov24RGB, 1, 8, false, false}, {ov24RGB, 1, 8, false, true}};
  std::vector<FuzzSeed> seeds;
  for (const Kind& k : kinds) {
    TOVBitmap image(6, 5, k.format);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < image.RowLen(); ++x) image.ScanLine(y)[x] = Pattern(static_cast<std::size_t>(y * 31 + x));
    TOVBitmap mask(6, 5, ov8g);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 6; ++x) mask.ScanLine(y)[x] = (x + y) % 3 == 0 ? 0 : 255;
    mask.SetFull(false);
    TIOParams params;
    params.SamplesPerPixel = k.spp;
    params.BitsPerSample = k.bps;
    params.PNG_Interlaced = k.interlaced;
    TMemoryStream stream;
    TAbortFlag aborting{false};
    TProgressRec progress;
    progress.Aborting = &aborting;
    PngEncodeImage(stream, image, params, k.alpha ? &mask : nullptr, progress);
    seeds.push_back(stream.Bytes());
  }
  return seeds;
}

std::vector<FuzzSeed> JpegSeeds() {
  std::vector<FuzzSeed> seeds;
  // Kind 0 is colour JFIF single-scan, 1 grey single-scan, 2 colour progressive without JFIF, 3
  // colour JFIF with one scan per component.
  for (int kind = 0; kind < 4; ++kind) {
    JpegFixture f;
    f.width = 9;
    f.height = 7;
    f.grey = kind == 1;
    f.jfif = kind != 2;
    f.scans = kind == 2   ? JpegFixture::Scans::progressive
              : kind == 3 ? JpegFixture::Scans::perComponent
                          : JpegFixture::Scans::single;
    for (std::size_t i = 0; i < static_cast<std::size_t>(9 * 7 * (f.grey ? 1 : 3)); ++i) f.pixels.push_back(Pattern(i));
    const std::string file = SeedFile(".jpg");
    WriteJpeg(file, f);
    seeds.push_back(ReadAndRemove(file));
  }
  return seeds;
}

std::vector<FuzzSeed> TiffSeeds() {
  struct Kind {
    int samples, bits, photometric, compression;
    bool tiled;
  } kinds[] = {{3, 8, 2, 1, false}, {3, 8, 2, 5, false},     {3, 8, 2, 8, true},
               {1, 1, 0, 1, false}, {1, 8, 1, 32773, false}, {1, 16, 1, 8, false}};
  std::vector<FuzzSeed> seeds;
  for (const Kind& k : kinds) {
    TiffFixture f;
    f.width = 10;
    f.height = 7;
    f.samples = k.samples;
    f.bits = k.bits;
    f.photometric = k.photometric;
    f.compression = k.compression;
    f.tiled = k.tiled;
    // Bytes per packed row, rounded up: 1 sample of 1 bit gives (10 + 7) / 8 = 2, 3 samples of 8
    // bits give 30.
    const std::size_t rowBytes = (10 * static_cast<std::size_t>(k.samples * k.bits) + 7) / 8;
    for (std::size_t i = 0; i < rowBytes * 7; ++i) f.pixels.push_back(Pattern(i));
    const std::string file = SeedFile(".tif");
    WriteTiff(file, f);
    seeds.push_back(ReadAndRemove(file));
  }
  return seeds;
}
