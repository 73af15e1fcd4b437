// The input/output component with the real formats: saving PNG files, loading every format a
// device file transfer can deliver, through detection.
#include "io/OlvarnIO.h"

#include "bitmap/Bitmap.h"
#include "formats/BmpBuilder.h"
#include "formats/FixtureWriters.h"
#include "formats/PeakResident.h"
#include "formats/PngInspect.h"
#include "framework/Stream.h"

#include "support/LibraryTest.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Reads the whole file into bytes. When the file cannot be opened the stream is failed, the
// iterator starts at end, and the result is empty.
Bytes ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Gives each test its own temporary folder, created in SetUp and removed with everything in it in
// TearDown, so files from one test or run never meet another's.
class ComponentFiles : public test_support::LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    // The process id and the test name together keep concurrent runs and different tests in
    // separate folders.
    dir = fs::temp_directory_path() / ("componentfiles-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  void TearDown() override {
    fs::remove_all(dir);
    LibraryTest::TearDown();
  }
  // Full path of a file inside this test's folder.
  std::string Path(const std::string& name) const { return (dir / name).string(); }
  fs::path dir;
};

// Fills every byte of every row (RowLen bytes, not Width pixels) with a fixed pattern; for x = 1,
// y = 2 the byte is (31 + 34) ^ 2 = 67. Packed formats therefore also get values in their padding
// bits, which the bilevel round trip masks out.
void FillNoise(TOVBitmap& b) {
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.RowLen(); ++x) b.ScanLine(y)[x] = static_cast<std::uint8_t>((x * 31 + y * 17) ^ (x * y));
}

TEST_F(ComponentFiles, SaveToFileWritesTheDefaultPng) {
  // Both spellings of the extension must make SaveToFile, given format 0, write a PNG, which is
  // file type 8 below.
  for (const char* name : {"scan.png", "SCAN2.PNG"}) {
    TOlvarnIO io;
    io.OVBitmap()->Allocate(12, 9, ov24RGB);
    FillNoise(*io.OVBitmap());
    std::vector<int> events;
    // Progress percentages and a -1 for the finish event go into one list, so their order can be
    // checked at the end.
    io.OnProgress = [&](TObject*, int per) { events.push_back(per); };
    io.OnFinishWork = [&](TObject*) { events.push_back(-1); };
    io.SaveToFile(Path(name), 0);
    EXPECT_FALSE(io.Aborting()) << name;
    const PngFacts f = InspectPng(ReadAll(dir / name));
    EXPECT_EQ(f.colorType, 2) << name;
    EXPECT_EQ(f.bitDepth, 8);
    EXPECT_EQ(f.interlace, 0);
    // Nine rows, each with PNG filter type 0, meaning no filtering.
    EXPECT_EQ(RowFilters(f), std::vector<int>(9, 0));
    ASSERT_NE(f.Find("pHYs"), nullptr);
    // Expected pHYs payload: pixels per unit for X and Y as 32-bit big-endian values, then the
    // unit byte 1, metres.
    EXPECT_EQ(f.Find("pHYs")->data, (Bytes{0, 0, 0x2E, 0x23, 0, 0, 0x2E, 0x23, 1}));
    ASSERT_NE(f.Find("bKGD"), nullptr);
    // After the save the parameters describe the written file: type 8 and the path given.
    EXPECT_EQ(io.Params().FileType, 8);
    EXPECT_EQ(io.Params().FileName, Path(name));
    ASSERT_GE(events.size(), 2u);
    // The last progress report before the finish event must be 100.
    EXPECT_EQ(events[events.size() - 2], 100);
    EXPECT_EQ(events.back(), -1);
  }
}

// Saves four kinds of bitmap as PNG and loads each back; only the bytes holding pixels must match.
// The native flag decides whether grey comes back as ov8g. The interlaced case differs from rgb
// only in PNG_Interlaced.
TEST_F(ComponentFiles, SavedPngsLoadBackPixelExact) {
  struct Case {
    const char* name;
    TOVPixelFormat format;
    int spp, bps;
    bool native;
    TOVPixelFormat loaded;
  } cases[] = {{"rgb", ov24RGB, 3, 8, false, ov24RGB},
               {"bilevel", ov1g, 1, 1, false, ov1g},
               {"grey", ov8g, 1, 8, true, ov8g},
               {"interlaced", ov24RGB, 3, 8, false, ov24RGB}};
  for (const Case& c : cases) {
    TOlvarnIO io;
    io.OVBitmap()->Allocate(13, 7, c.format);
    FillNoise(*io.OVBitmap());
    io.Params().SamplesPerPixel = c.spp;
    io.Params().BitsPerSample = c.bps;
    // Only the case named interlaced turns interlacing on.
    io.Params().PNG_Interlaced = std::string(c.name) == "interlaced";
    // The 200 dpi set here must come back through the reader's DpiX, so the density travels in the
    // file.
    io.Params().SetDpi(200);
    const std::string file = Path(std::string(c.name) + ".png");
    io.SaveToFile(file);
    ASSERT_FALSE(io.Aborting()) << c.name;

    TOlvarnIO reader;
    reader.SetNativePixelFormat(c.native);
    ASSERT_TRUE(reader.LoadFromFile(file, 0)) << c.name;
    EXPECT_EQ(reader.Params().FileType, 8);
    EXPECT_EQ(reader.Params().DpiX(), 200) << c.name;
    TOVBitmap& back = *reader.OVBitmap();
    ASSERT_EQ(back.PixelFormat(), c.loaded) << c.name;
    // Bytes of a row that hold pixels, leaving out row padding. Thirteen pixels at 1 bit each give
    // (13 + 7) / 8 = 2 bytes; at 24 bits they give 39.
    const std::size_t used = static_cast<std::size_t>((13 * PixelFormatBitCount(c.format) + 7) / 8);
    for (int y = 0; y < 7; ++y) {
      Bytes a(io.OVBitmap()->ScanLine(y), io.OVBitmap()->ScanLine(y) + used);
      Bytes b(back.ScanLine(y), back.ScanLine(y) + used);
      if (c.format == ov1g) {  // the padding bits of the last byte are not pixels
        // Thirteen pixels leave five in the second byte, in its top five bits, which 0xF8 keeps.
        a.back() &= 0xF8;
        b.back() &= 0xF8;
      }
      ASSERT_EQ(a, b) << c.name << " row " << y;
    }
  }
}

// An alpha channel with varying values must give PNG colour type 6, RGB with alpha. A channel
// marked full, every value 255, is left out and gives type 2.
TEST_F(ComponentFiles, AlphaChannelIsWrittenUnlessFull) {
  for (bool full : {false, true}) {
    TOlvarnIO io;
    io.OVBitmap()->Allocate(4, 4, ov24RGB);
    FillNoise(*io.OVBitmap());
    TOVBitmap* alpha = io.OVBitmap()->AlphaChannel();
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) alpha->ScanLine(y)[x] = full ? 255 : static_cast<std::uint8_t>(x * 60);
    alpha->SetFull(full);
    io.SaveToFile(Path("alpha.png"));
    EXPECT_EQ(InspectPng(ReadAll(dir / "alpha.png")).colorType, full ? 2 : 6);
  }
}

// A relative path into folders that do not exist must throw EFCreateError naming the absolute
// path. The finish event must still fire and the abort flag must still be set.
TEST_F(ComponentFiles, CreationFailureNamesTheExpandedFileAndFinishes) {
  TOlvarnIO io;
  io.OVBitmap()->Allocate(2, 2, ov24RGB);
  bool finished = false;
  io.OnFinishWork = [&](TObject*) { finished = true; };
  const fs::path cwd = fs::current_path();
  // Working inside the test folder makes the absolute form of the relative path predictable; the
  // previous folder is restored after the catch.
  fs::current_path(dir);
  try {
    io.SaveToFile("no/such/folder/out.png");
    FAIL() << "expected EFCreateError";
  } catch (const EFCreateError& e) {
    const std::string expected = "Cannot create file \"" + (dir / "no/such/folder/out.png").string() + "\". ";
    // Only the start of the message is compared; whatever follows the quoted name is not fixed
    // here.
    EXPECT_EQ(std::string(e.what()).substr(0, expected.size()), expected);
  }
  fs::current_path(cwd);
  EXPECT_TRUE(finished);
  EXPECT_TRUE(io.Aborting());
}

// Sorted names in a folder, used to show that no temporary or partial file stays beside the
// target.
std::vector<std::string> FolderEntries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Saving over a good file: a disk that fills midway and an abort from the progress handler
// both leave it byte for byte, with no stray file beside it; a save that completes replaces
// it and keeps its permissions.
TEST_F(ComponentFiles, SavingOverAGoodFileReplacesItOnlyWhenComplete) {
  // The good file gets mode 0600 so the final save can be checked for keeping it.
  TOlvarnIO good;
  good.OVBitmap()->Allocate(5, 5, ov24RGB);
  good.SaveToFile(Path("page.png"));
  ASSERT_FALSE(good.Aborting());
  ::chmod(Path("page.png").c_str(), 0600);
  const Bytes before = ReadAll(dir / "page.png");

  // The file-size limit stands in for a full disk: writes past it fail with EFBIG.
  const ChildOutcome fullDisk = RunInChildMeasuringPeak([&] {
    // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
    // 4096 bytes is far below what this image needs: its raw pixels alone are 300 * 300 * 3 =
    // 270000 bytes.
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    TOlvarnIO io;
    io.OVBitmap()->Allocate(300, 300, ov24RGB);
    FillNoise(*io.OVBitmap());
    io.SaveToFile(Path("page.png"));
    // True only when the save aborted and its reason contains the system's text for EFBIG.
    return io.Aborting() && io.SaveFailureReason().find(std::strerror(EFBIG)) != std::string::npos;
  });
  ASSERT_TRUE(fullDisk.ran);
  EXPECT_TRUE(fullDisk.result) << "aborted, with the system's reason";
  // The failed save must leave the old file byte for byte and no other entry in the folder.
  EXPECT_EQ(ReadAll(dir / "page.png"), before);
  EXPECT_EQ(FolderEntries(dir), std::vector<std::string>{"page.png"});

  TOlvarnIO aborted;
  aborted.OVBitmap()->Allocate(300, 300, ov24RGB);
  FillNoise(*aborted.OVBitmap());
  // Asking for an abort from the progress handler, once half the work is reported, must stop the
  // save just as a write error does.
  aborted.OnProgress = [&](TObject*, int per) {
    if (per >= 50) aborted.SetAborting(true);
  };
  aborted.SaveToFile(Path("page.png"));
  EXPECT_TRUE(aborted.Aborting());
  EXPECT_FALSE(aborted.SaveFailureReason().empty());
  EXPECT_EQ(ReadAll(dir / "page.png"), before);
  EXPECT_EQ(FolderEntries(dir), std::vector<std::string>{"page.png"});

  // The same object saves again without the handler. The new save must reset Aborting and the
  // failure reason, and this time replace the file.
  aborted.OnProgress = nullptr;
  aborted.SaveToFile(Path("page.png"));
  EXPECT_FALSE(aborted.Aborting());
  EXPECT_TRUE(aborted.SaveFailureReason().empty());
  EXPECT_EQ(InspectPng(ReadAll(dir / "page.png")).width, 300u);
  // Only the permission bits are compared; the replaced file must keep the 0600 set earlier.
  EXPECT_EQ(fs::status(dir / "page.png").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(FolderEntries(dir), std::vector<std::string>{"page.png"});
}

// Detection picks BMP from the content of a file whose name says nothing, the direct BMP loader
// reads the same file, and a misnamed copy still loads.
TEST_F(ComponentFiles, BmpTransferFilesAreDetectedAndLoaded) {
  BmpLayout layout;
  layout.width = 2;
  layout.height = 2;
  // Two rows of two 3-byte pixels, each row padded with two zero bytes to a 4-byte boundary. The
  // first three stored bytes are expected at pixel (0, 1), the second of the two rows.
  layout.pixels = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
  const Bytes bmp = BuildBmp(layout);
  // A .tmp name gives the extension nothing to go on, so only the content can give type 5.
  const std::string file = Path("~ovtemp1.tmp");
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bmp.data()), static_cast<std::streamsize>(bmp.size()));
  TOlvarnIO io;
  ASSERT_TRUE(io.LoadFromFile(file, 0));
  EXPECT_EQ(io.Params().FileType, 5);
  EXPECT_EQ(io.Params().FileName, file);
  EXPECT_EQ(io.OVBitmap()->Pixels_ov24RGB(0, 1), (TRGB{1, 2, 3}));

  TOlvarnIO direct;
  ASSERT_TRUE(direct.LoadFromFileBMP(file));
  EXPECT_EQ(direct.Params().FileType, 5);
  // The wrong extension is tried first; the content decides on the second attempt.
  const std::string misnamed = Path("really-a-bmp.png");
  fs::copy_file(file, misnamed);
  TOlvarnIO retry;
  EXPECT_TRUE(retry.LoadFromFile(misnamed, true));
  EXPECT_EQ(retry.Params().FileType, 5);
  // The automatic loader also accepts the misnamed file.
  TOlvarnIO auto_;
  EXPECT_TRUE(auto_.LoadFromFileAuto(misnamed));
}

// JPEG files with either header, density in inches or centimetres, grey or colour. percm expects
// 118 dots per centimetre * 2.54 = 299.72, reported as 300 dpi. Without a JFIF header the 72 is
// never written, so exif's 300 does not come from the fixture's density field.
TEST_F(ComponentFiles, JpegFilesWithJfifOrExifHeaders) {
  struct Case {
    const char* name;
    bool grey, jfif, native;
    int unit, density, dpi;
    TOVPixelFormat format;
  } cases[] = {{"jfif.jpg", false, true, false, 1, 200, 200, ov24RGB},
               {"percm.jpg", false, true, false, 2, 118, 300, ov24RGB},
               {"exif.jpg", false, false, false, 1, 72, 300, ov24RGB},
               {"grey.jpg", true, true, true, 1, 150, 150, ov8g},
               {"greyrgb.jpg", true, true, false, 1, 150, 150, ov24RGB}};
  for (const Case& c : cases) {
    JpegFixture f;
    f.width = 16;
    f.height = 8;
    f.grey = c.grey;
    f.jfif = c.jfif;
    f.densityUnit = c.unit;
    f.density = c.density;
    const int channels = c.grey ? 1 : 3;
    for (int i = 0; i < 16 * 8 * channels; ++i)
      f.pixels.push_back(static_cast<std::uint8_t>(i % channels == 0 ? 200 : 50));
    WriteJpeg(Path(c.name), f);
    TOlvarnIO io;
    io.SetNativePixelFormat(c.native);
    ASSERT_TRUE(io.LoadFromFile(Path(c.name), 0)) << c.name;
    EXPECT_EQ(io.Params().FileType, 3) << c.name;
    EXPECT_EQ(io.Params().DpiX(), c.dpi) << c.name;
    ASSERT_EQ(io.OVBitmap()->PixelFormat(), c.format) << c.name;
    EXPECT_EQ(io.OVBitmap()->Width(), 16);
    // Pixels returns RGB whatever the bitmap's format. The tolerance of 3 covers JPEG's loss even
    // at quality 100.
    const TRGB p = io.OVBitmap()->Pixels(3, 3);
    EXPECT_NEAR(p.r, 200, 3) << c.name;
    if (!c.grey) {
      EXPECT_NEAR(p.g, 50, 3) << c.name;
      EXPECT_NEAR(p.b, 50, 3) << c.name;
    }
  }
}

// TIFF layouts written by libtiff: strips or tiles; no compression, LZW or deflate; 1, 8 and 16
// bits; both bilevel photometric values. Grey loads as ov8g or ov16g with the native flag and as
// ov24RGB without it.
TEST_F(ComponentFiles, TiffFilesOfTheLayoutsScannersWrite) {
  struct Case {
    const char* name;
    int samples, bits, photometric, compression;
    bool tiled, native;
    TOVPixelFormat format;
  } cases[] = {{"rgb.tif", 3, 8, 2, 1, false, false, ov24RGB},  {"rgblzw.tif", 3, 8, 2, 5, false, false, ov24RGB},
               {"tiled.tif", 3, 8, 2, 8, true, false, ov24RGB}, {"bw.tif", 1, 1, 0, 1, false, false, ov1g},
               {"bwblack.tif", 1, 1, 1, 5, false, false, ov1g}, {"grey.tif", 1, 8, 1, 1, false, true, ov8g},
               {"grey16.tif", 1, 16, 1, 8, false, true, ov16g}, {"greyrgb.tif", 1, 8, 1, 1, false, false, ov24RGB}};
  for (const Case& c : cases) {
    TiffFixture f;
    f.width = 20;
    f.height = 18;
    f.samples = c.samples;
    f.bits = c.bits;
    f.photometric = c.photometric;
    f.compression = c.compression;
    f.tiled = c.tiled;
    // Packed bytes per row: 20 pixels at 1 bit give 3, at 16 bits 40, and RGB at 8 bits 60.
    const std::size_t rowBytes = (20 * static_cast<std::size_t>(c.samples * c.bits) + 7) / 8;
    for (std::size_t i = 0; i < rowBytes * 18; ++i)
      f.pixels.push_back(static_cast<std::uint8_t>(i * 37 + i / rowBytes));
    WriteTiff(Path(c.name), f);
    TOlvarnIO io;
    io.SetNativePixelFormat(c.native);
    ASSERT_TRUE(io.LoadFromFile(Path(c.name), 0)) << c.name;
    EXPECT_EQ(io.Params().FileType, 1);
    // 150 is TiffFixture's default resolution.
    EXPECT_EQ(io.Params().DpiX(), 150) << c.name;
    EXPECT_EQ(io.Params().BitsPerSample, c.bits);
    EXPECT_EQ(io.Params().SamplesPerPixel, c.samples);
    TOVBitmap& b = *io.OVBitmap();
    ASSERT_EQ(b.PixelFormat(), c.format) << c.name;
    for (int y = 0; y < 18; ++y)
      for (int x = 0; x < 20; ++x) {
        const std::uint8_t* row = f.pixels.data() + static_cast<std::size_t>(y) * rowBytes;
        if (c.format == ov1g) {
          // Pixel x is bit 7 - x % 8 of byte x / 8, with the leftmost pixel in the high bit.
          bool bit = (row[x / 8] >> (7 - x % 8)) & 1;
          if (c.photometric == 0) bit = !bit;  // white-is-zero: a set bit is black
          // After the inversion for white-is-zero, Pixels_ov1g is expected true for white in both
          // photometric cases.
          ASSERT_EQ(b.Pixels_ov1g(x, y), bit) << c.name << " " << x << "," << y;
        } else if (c.format == ov8g) {
          ASSERT_EQ(b.ScanLine(y)[x], row[x]) << c.name;
        } else if (c.format == ov16g) {
          // The expected 16-bit value joins the fixture's two bytes low byte first.
          ASSERT_EQ(b.Pixels_ov16g(x, y), row[2 * x] | (row[2 * x + 1] << 8)) << c.name;
        } else if (c.samples == 1) {
          // Grey expanded to RGB repeats the sample in all three channels.
          ASSERT_EQ(b.Pixels_ov24RGB(x, y), MakeRGB(row[x], row[x], row[x])) << c.name;
        } else {
          ASSERT_EQ(b.Pixels_ov24RGB(x, y), MakeRGB(row[3 * x], row[3 * x + 1], row[3 * x + 2]))
              << c.name << " " << x << "," << y;
        }
      }
  }
}

// Valid TIFF, JPEG and PNG files are cut to half, 40 and 9 bytes, scrambled, and loaded with their
// format code. Each load must end with a result and an abort flag that agree.
TEST_F(ComponentFiles, DamagedFilesAbortWithoutHarm) {
  TiffFixture t;
  t.pixels.assign(8 * 8 * 3, 90);
  WriteTiff(Path("good.tif"), t);
  JpegFixture j;
  j.pixels.assign(8 * 8 * 3, 90);
  WriteJpeg(Path("good.jpg"), j);
  TOlvarnIO pngMaker;
  pngMaker.OVBitmap()->Allocate(30, 30, ov24RGB);
  FillNoise(*pngMaker.OVBitmap());
  pngMaker.SaveToFile(Path("good.png"));
  for (const char* name : {"good.tif", "good.jpg", "good.png"}) {
    Bytes bytes = ReadAll(dir / name);
    for (std::size_t keep : {bytes.size() / 2, std::size_t{40}, std::size_t{9}}) {
      Bytes cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(keep));
      // Scrambling starts at byte 20, so a 40-byte cut has bytes 20, 27 and 34 changed and a
      // 9-byte cut has none.
      for (std::size_t i = 20; i < cut.size(); i += 7) cut[i] ^= 0x5A;  // and scrambled
      const std::string file = Path(std::string("cut-") + name);
      std::ofstream(file, std::ios::binary | std::ios::trunc)
          .write(reinterpret_cast<const char*>(cut.data()), static_cast<std::streamsize>(cut.size()));
      TOlvarnIO io;
      // Format codes as used throughout these tests: 1 for TIFF, 3 for JPEG, 8 for PNG.
      const int format = std::string(name).ends_with("tif") ? 1 : std::string(name).ends_with("jpg") ? 3 : 8;
      // A scrambled file may still decode to some picture; what matters is an orderly end
      // whose result and abort flag agree (the sanitizer build checks the memory).
      const bool result = io.LoadFromFile(file, format);
      EXPECT_EQ(result, !io.Aborting()) << name << " cut to " << keep;
      if (keep == 9) {
        EXPECT_FALSE(result) << name << " has no image left";
      }
    }
  }
}

TEST_F(ComponentFiles, HeadersClaimingGigapixelsAreRefusedBeforeAllocating) {
  // A valid PNG signature and header for 60000 x 60000 pixels, and nothing behind it.
  Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  // IHDR payload: width and height as 32-bit big-endian values, then bit depth 8, colour type 2,
  // and three zero bytes for compression, filter and interlace.
  const Bytes ihdr = {0, 0, 0xEA, 0x60, 0, 0, 0xEA, 0x60, 8, 2, 0, 0, 0};
  png.insert(png.end(), ihdr.begin(), ihdr.end());
  // A chunk's CRC covers its type and data but not its length; bytes 12 to 15 are the type.
  const uLong crc = crc32(crc32(0, png.data() + 12, 4), ihdr.data(), static_cast<uInt>(ihdr.size()));
  for (int i = 3; i >= 0; --i) png.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
  // One small image data chunk and the end: a few dozen bytes claiming 3.6 gigapixels.
  auto chunk = [&png](const char* type, Bytes data) {
    for (int i = 3; i >= 0; --i) png.push_back(static_cast<std::uint8_t>(data.size() >> (8 * i)));
    Bytes typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    png.insert(png.end(), typed.begin(), typed.end());
    const uLong c = crc32(0, typed.data(), static_cast<uInt>(typed.size()));
    for (int i = 3; i >= 0; --i) png.push_back(static_cast<std::uint8_t>(c >> (8 * i)));
  };
  // Sixteen zero bytes compressed by zlib. 64 bytes of room is more than enough, and the buffer is
  // then trimmed to the size compress reports.
  Bytes deflated(64);
  uLongf deflatedSize = deflated.size();
  const Bytes zeros(16, 0);
  compress(deflated.data(), &deflatedSize, zeros.data(), zeros.size());
  deflated.resize(deflatedSize);
  chunk("IDAT", deflated);
  chunk("IEND", {});
  const std::string file = Path("huge.png");
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  TOlvarnIO io;
  // 60000 * 60000 = 3.6e9 pixels, about 10.8 GB at 3 bytes each. The load must fail after reading
  // the header and before allocating any bitmap.
  EXPECT_FALSE(io.LoadFromFile(file, 0));
  EXPECT_TRUE(io.Aborting());
  EXPECT_EQ(io.Params().Width, 60000) << "the header was read";
  EXPECT_TRUE(io.OVBitmap()->IsEmpty()) << "nothing was allocated for it";
}

}  // namespace
