// The readers against files that lie about their size, and against failures before the first
// pixel: memory stays bounded (measured in a child process) and the destination is kept.
#include "io/OlvarnIO.h"

#include "bitmap/Bitmap.h"
#include "formats/FixtureWriters.h"
#include "formats/PeakResident.h"

#include "support/LibraryTest.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes ReadAll(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& p, const Bytes& b) {
  std::ofstream(p, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

class ReaderLimits : public test_support::LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    dir = fs::temp_directory_path() / ("readerlimits-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  void TearDown() override {
    fs::remove_all(dir);
    LibraryTest::TearDown();
  }
  std::string Path(const std::string& name) const { return (dir / name).string(); }
  fs::path dir;
};

// Loads `file` as `format` in a child process: whether it loaded, and the memory it took.
ChildOutcome LoadInChild(const std::string& file, int format) {
  return RunInChildMeasuringPeak([&] {
    TOlvarnIO io;
    return io.LoadFromFile(file, format);
  });
}

TEST_F(ReaderLimits, MultiScanJpegClaimingGigapixelsIsRefusedFromItsHeader) {
  // A single-scan file has no ratio limit while its data lasts; it is refused where its data
  // ends, before the image is allocated, instead of being padded to a gigapixel of grey.
  for (auto scans : {JpegFixture::Scans::single, JpegFixture::Scans::perComponent, JpegFixture::Scans::progressive}) {
    JpegFixture f;
    f.scans = scans;
    f.pixels.assign(8 * 8 * 3, 128);
    const std::string file = Path("bomb.jpg");
    WriteJpeg(file, f);
    Bytes jpeg = ReadAll(file);
    ASSERT_LT(jpeg.size(), 1200u);
    ASSERT_TRUE(ClaimJpegSize(jpeg, 13837, 63742)) << "no frame header";
    WriteAll(file, jpeg);
    const ChildOutcome outcome = LoadInChild(file, 3);
    ASSERT_TRUE(outcome.ran);
    EXPECT_FALSE(outcome.result);
    // Decoding first used to hold every coefficient of the claimed image: about 2.5 GB.
    EXPECT_LT(outcome.peakGrowthBytes, 64 * kMiB) << static_cast<int>(scans);
  }
}

// A little-endian classic TIFF: one directory of SHORT/LONG entries (sorted by the caller),
// then `data`, whose offset replaces every entry valued kDataOffset.
constexpr std::uint32_t kDataOffset = 0xFFFFFFFF;
struct Entry {
  std::uint16_t tag, type;
  std::uint32_t count, value;
};
Bytes BuildTiff(const std::vector<Entry>& entries, const Bytes& data) {
  Bytes b = {'I', 'I', 42, 0, 8, 0, 0, 0};
  auto u16 = [&b](std::uint32_t v) {
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
  };
  auto u32 = [&](std::uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  const std::uint32_t dataAt = 8 + 2 + 12 * static_cast<std::uint32_t>(entries.size()) + 4;
  u16(static_cast<std::uint32_t>(entries.size()));
  for (const Entry& e : entries) {
    u16(e.tag);
    u16(e.type);
    u32(e.count);
    const std::uint32_t v = e.value == kDataOffset ? dataAt : e.value;
    if (e.type == 3) {
      u16(v);
      u16(0);
    } else {
      u32(v);
    }
  }
  u32(0);
  if (!data.empty()) b.insert(b.end(), data.begin(), data.end());
  return b;
}

TEST_F(ReaderLimits, TiffDirectoriesClaimingHugeBuffersAreRefused) {
  Bytes data(64, 0x55);
  data[0] = 0x81;  // PackBits: 128 copies of the next byte
  struct Case {
    const char* name;
    std::vector<Entry> entries;
  } cases[] = {
      // 256 x 2048 pixels of 9509 samples: one strip of 4.9 GB, or 2048 strips of 2.4 MB.
      {"samples",
       {{256, 3, 1, 256},
        {257, 3, 1, 2048},
        {258, 3, 1, 8},
        {259, 3, 1, 32773},
        {262, 3, 1, 2},
        {273, 4, 1, kDataOffset},
        {277, 3, 1, 9509},
        {278, 4, 1, 2048},
        {279, 4, 1, 64}}},
      {"samplesrows",
       {{256, 3, 1, 256},
        {257, 3, 1, 2048},
        {258, 3, 1, 8},
        {259, 3, 1, 32773},
        {262, 3, 1, 2},
        {273, 4, 1, kDataOffset},
        {277, 3, 1, 9509},
        {278, 4, 1, 1},
        {279, 4, 1, 64}}},
      // A small image in tiles of 32768 x 32768 RGB pixels: 3 GB per tile.
      {"tiles",
       {{256, 3, 1, 64},
        {257, 3, 1, 64},
        {258, 3, 1, 8},
        {259, 3, 1, 32773},
        {262, 3, 1, 2},
        {277, 3, 1, 3},
        {322, 4, 1, 32768},
        {323, 4, 1, 32768},
        {324, 4, 1, kDataOffset},
        {325, 4, 1, 64}}},
      // 60000 x 60000 grey (3.6 GB of rows) claimed over 64 bytes of PackBits, which make at
      // most 4 KB: no longer refused by a ratio, but by what the codec can expand to.
      {"claim",
       {{256, 4, 1, 60000},
        {257, 4, 1, 60000},
        {258, 3, 1, 8},
        {259, 3, 1, 32773},
        {262, 3, 1, 1},
        {273, 4, 1, kDataOffset},
        {277, 3, 1, 1},
        {278, 4, 1, 60000},
        {279, 4, 1, 64}}},
      // 200 bits per sample.
      {"bits",
       {{256, 3, 1, 512},
        {257, 3, 1, 512},
        {258, 3, 1, 200},
        {259, 3, 1, 32773},
        {262, 3, 1, 1},
        {273, 4, 1, kDataOffset},
        {277, 3, 1, 1},
        {278, 4, 1, 512},
        {279, 4, 1, 64}}},
  };
  for (const Case& c : cases) {
    const std::string file = Path(std::string(c.name) + ".tif");
    WriteAll(file, BuildTiff(c.entries, data));
    const ChildOutcome outcome = LoadInChild(file, 1);
    ASSERT_TRUE(outcome.ran) << c.name;
    EXPECT_FALSE(outcome.result) << c.name;
    EXPECT_LT(outcome.peakGrowthBytes, 64 * kMiB) << c.name;
  }
}

TEST_F(ReaderLimits, LargeTiffIntoADiskBackedImageHoldsRowsNotTheImage) {
  // 4000 x 3000 RGB: the whole-image RGBA raster alone would be 48 MB.
  for (bool tiled : {false, true}) {
    TiffFixture f;
    f.width = 4000;
    f.height = 3000;
    f.compression = 8;
    f.tiled = tiled;
    f.pixels.assign(static_cast<std::size_t>(f.width) * f.height * 3, 0);
    for (std::size_t i = 0; i < f.pixels.size(); i += 997) f.pixels[i] = static_cast<std::uint8_t>(i);
    const std::string file = Path("page.tif");
    WriteTiff(file, f);
    f.pixels = {};
    const ChildOutcome outcome = RunInChildMeasuringPeak([&] {
      TOVBitmap image;
      image.SetMinFileSize(0);  // disk-backed whatever the machine's memory
      image.SetLocation(ovFile);
      auto io = TOlvarnIO::CreateFromBitmap(&image);
      return io->LoadFromFile(file, 1) && image.Location() == ovFile && image.Width() == 4000 &&
             image.Pixels_ov24RGB(332, 0).g == 997 % 256;  // byte 997 is pixel 332's green
    });
    ASSERT_TRUE(outcome.ran);
    EXPECT_TRUE(outcome.result) << tiled;
    if (kRowSizedBoundsHold) {
      EXPECT_LT(outcome.peakGrowthBytes, 16 * kMiB) << tiled;
    }
  }
}

// Blank pages compress by factors of thousands; they are what a scanner makes every day.
TEST_F(ReaderLimits, LegitimateHighlyCompressiblePagesLoadAtTheirTrueSize) {
  // A blank letter page at 300 dpi as a G4 TIFF (white is zero).
  TiffFixture g4;
  g4.width = 2550;
  g4.height = 3300;
  g4.samples = 1;
  g4.bits = 1;
  g4.photometric = 0;
  g4.compression = 4;
  g4.resolution = 300;
  g4.rowsPerStrip = g4.height;
  g4.pixels.assign(static_cast<std::size_t>((g4.width + 7) / 8) * g4.height, 0);
  WriteTiff(Path("letter-g4.tif"), g4);
  g4.pixels = {};
  // A blank letter page at 600 dpi and a white 1200 dpi page of 9448 x 9448, both 1-bit PNGs
  // at the best compression, as a lineart scan is stored.
  auto whitePng = [&](const std::string& name, int width, int height) {
    FILE* out = std::fopen(Path(name).c_str(), "wb");
    ASSERT_NE(out, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, out);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 1, PNG_COLOR_TYPE_GRAY,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 9);
    png_set_filter(png, 0, PNG_FILTER_NONE);
    png_write_info(png, info);
    std::vector<png_byte> row(static_cast<std::size_t>(width + 7) / 8, 0xFF);
    for (int y = 0; y < height; ++y) png_write_row(png, row.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(out);
  };
  // A blank A3 page at 1200 dpi, 1-bit deflate TIFF: 278 M pixels, beyond the old cap of 2^28.
  TiffFixture a3;
  a3.width = 14032;
  a3.height = 19843;
  a3.samples = 1;
  a3.bits = 1;
  a3.photometric = 0;
  a3.compression = 8;
  a3.resolution = 1200;
  a3.rowsPerStrip = 64;
  a3.pixels.assign(static_cast<std::size_t>((a3.width + 7) / 8) * a3.height, 0);
  WriteTiff(Path("a3-1200.tif"), a3);
  a3.pixels = {};
  whitePng("letter-600.png", 5100, 6600);
  whitePng("page-1200.png", 9448, 9448);
  const struct {
    const char* name;
    int format;
    int width, height;
    std::uintmax_t mostBytes;  // the file really is tiny
  } cases[] = {{"letter-g4.tif", 1, 2550, 3300, 4096},
               {"a3-1200.tif", 1, 14032, 19843, 512 * 1024},
               {"letter-600.png", 8, 5100, 6600, 64 * 1024},
               {"page-1200.png", 8, 9448, 9448, 128 * 1024}};
  for (const auto& c : cases) {
    EXPECT_LE(fs::file_size(Path(c.name)), c.mostBytes) << c.name;
    TOlvarnIO io;
    ASSERT_TRUE(io.LoadFromFile(Path(c.name), c.format)) << c.name;
    const TOVBitmap& image = *io.OVBitmap();
    EXPECT_EQ(image.Width(), c.width) << c.name;
    EXPECT_EQ(image.Height(), c.height) << c.name;
    EXPECT_EQ(image.PixelFormat(), ov1g) << c.name;
    // White at both ends of the page.
    EXPECT_EQ(io.OVBitmap()->Pixels_ov1g(0, 0), io.OVBitmap()->Pixels_ov1g(c.width - 1, c.height - 1)) << c.name;
  }
}

TEST_F(ReaderLimits, PngClaimingMoreThanItsDataCanInflateToIsRefusedFromItsHeader) {
  // 60000 x 60000 RGB (10.8 GB of rows) claimed by a file of a few hundred bytes: deflate
  // cannot produce that, whatever the data says.
  TOlvarnIO maker;
  maker.OVBitmap()->Allocate(16, 16, ov24RGB);
  maker.OVBitmap()->Fill(0x808080);
  maker.SaveToFile(Path("small.png"));
  Bytes png = ReadAll(Path("small.png"));
  ASSERT_GT(png.size(), 33u);
  for (int i = 0; i < 2; ++i) {
    const std::uint32_t side = 60000;
    png[16 + 4 * i] = std::uint8_t(side >> 24);
    png[17 + 4 * i] = std::uint8_t(side >> 16);
    png[18 + 4 * i] = std::uint8_t(side >> 8);
    png[19 + 4 * i] = std::uint8_t(side);
  }
  const std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, png.data() + 12, 17));
  for (int i = 0; i < 4; ++i) png[29 + i] = std::uint8_t(crc >> (24 - 8 * i));
  WriteAll(Path("claim.png"), png);
  const ChildOutcome outcome = LoadInChild(Path("claim.png"), 8);
  ASSERT_TRUE(outcome.ran);
  EXPECT_FALSE(outcome.result);
  EXPECT_LT(outcome.peakGrowthBytes, 64 * kMiB);
}

// Fuzzing builds ignore PNG checksums; every other build keeps them.
TEST_F(ReaderLimits, APngWithABrokenChecksumIsRefused) {
  TOlvarnIO maker;
  maker.OVBitmap()->Allocate(4, 4, ov24RGB);
  maker.OVBitmap()->Fill(0x404040);
  maker.SaveToFile(Path("good.png"));
  Bytes png = ReadAll(Path("good.png"));
  ASSERT_GT(png.size(), 33u);
  png[32] ^= 0xFF;  // the header chunk's checksum
  WriteAll(Path("crc.png"), png);
  TOlvarnIO io;
  EXPECT_TRUE(io.LoadFromFile(Path("good.png"), 8));
  EXPECT_FALSE(io.LoadFromFile(Path("crc.png"), 8));
}

TEST_F(ReaderLimits, ALoadFailingBeforeItsFirstPixelKeepsTheImage) {
  // A PNG of 13 x 7 whose image data is cut short, and a TIFF whose strip lies beyond its end.
  TOlvarnIO maker;
  maker.OVBitmap()->Allocate(13, 7, ov24RGB);
  for (int y = 0; y < 7; ++y) std::memset(maker.OVBitmap()->ScanLine(y), 0x3C, 39);
  maker.Params().PNG_Compression = 0;
  maker.SaveToFile(Path("full.png"));
  Bytes png = ReadAll(Path("full.png"));
  const std::size_t idat = std::string(png.begin(), png.end()).find("IDAT");
  ASSERT_NE(idat, std::string::npos);
  png.resize(idat + 4 + 8);  // the zlib header and a few stored bytes: no whole row
  WriteAll(Path("cut.png"), png);
  WriteAll(Path("cut.tif"), BuildTiff({{256, 3, 1, 13},
                                       {257, 3, 1, 7},
                                       {258, 3, 1, 8},
                                       {259, 3, 1, 1},
                                       {262, 3, 1, 2},
                                       {273, 4, 1, 100000},
                                       {277, 3, 1, 3},
                                       {278, 4, 1, 7},
                                       {279, 4, 1, 273}},
                                      {}));
  for (const auto& [name, format] : {std::pair{"cut.png", 8}, std::pair{"cut.tif", 1}}) {
    TOlvarnIO io;
    io.OVBitmap()->Allocate(8, 8, ov24RGB);
    io.OVBitmap()->Fill(0x123456);
    EXPECT_FALSE(io.LoadFromFile(Path(name), format)) << name;
    EXPECT_EQ(io.OVBitmap()->Width(), 8) << name;
    EXPECT_EQ(io.OVBitmap()->Height(), 8) << name;
    EXPECT_EQ(io.OVBitmap()->PixelFormat(), ov24RGB) << name;
    EXPECT_EQ(io.OVBitmap()->Pixels_ov24RGB(5, 5), io.OVBitmap()->Pixels_ov24RGB(0, 0)) << name;
  }
}

}  // namespace
