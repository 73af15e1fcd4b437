// The built scan command end to end against the virtual devices: listing, describing, each
// output format decoded back, feeder batches, values the device changes, name and usage
// errors, output that cannot be written, a failing source and cancel by signal.
#include "PngDecode.h"
#include "ScanProgramSupport.h"

#include "TestChart.h"
#include "bitmap/Bitmap.h"
#include "io/PageRows.h"
#include "support/ScopedEnv.h"
#include "io/OlvarnIO.h"
#include "io/FileFormatIds.h"
#include "io/IOParams.h"

#include <gtest/gtest.h>

#include <jpeglib.h>
#include <tiffio.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <iterator>
#include <thread>
#include <tuple>

namespace {

// The input/output component's PNG writer, given the page's own sample layout, as the scan
// command's streamed pages are compared with it.
void WriteWithPngWriter(TOVBitmap& page, int dpi, const std::string& fileName) {
  // The bitmap is attached, not loaded, so the writer works on the caller's page as it stands.
  TOlvarnIO io;
  io.SetAttachedOVBitmap(&page);
  io.Params().SetDpiX(dpi);
  io.Params().SetDpiY(dpi);
  const TPageLayout layout = PageLayoutOf(page);
  // The bit depth and channel count are copied from the page's own layout so the writer keeps that
  // layout instead of converting it.
  io.Params().BitsPerSample = layout.bitsPerSample;
  io.Params().SamplesPerPixel = layout.channels;
  io.SaveToFile(fileName, ovft::PNG);
  // In a void helper the ASSERT fails the test and returns from the helper only.
  ASSERT_FALSE(io.Aborting()) << fileName;
}

using scantest::ParsePnm;
using scantest::ScanProgramTest;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The page size is 8.5 × 11.69 inches rounded to pixels: at 75 dpi that is 637.5 → 638 by 876.75 →
// 877, as the JPEG test expects.
virtualscanner::ChartPage Chart(int pixelType, int bitDepth, double dpi) {
  virtualscanner::ChartPage page;
  page.xDpi = page.yDpi = dpi;
  page.width = static_cast<int>(std::lround(8.5 * dpi));
  page.height = static_cast<int>(std::lround(11.69 * dpi));
  page.pixelType = static_cast<std::uint16_t>(pixelType);
  page.bitDepth = static_cast<std::uint16_t>(bitDepth);
  return page;
}

std::vector<std::uint8_t> ChartRow(const virtualscanner::ChartPage& page, int y) {
  // The row is sized by the chart's own byte count, so it serves as the reference row for every
  // output format.
  std::vector<std::uint8_t> row(virtualscanner::ChartBytesPerRow(page));
  virtualscanner::RenderChartRow(page, y, row);
  return row;
}

// Bits beyond the last pixel of a 1-bit row carry nothing.
void MaskPadding(std::vector<std::uint8_t>& row, int width, int bitDepth) {
  // Only the top width % 8 bits of the last byte survive: width 425 leaves 1 bit, and 0xFF << 7
  // cast to a byte is 0x80.
  if (bitDepth == 1 && width % 8 != 0 && !row.empty()) row.back() &= static_cast<std::uint8_t>(0xFF << (8 - width % 8));
}

struct ModeCase {
  const char* mode;
  const char* depth;  // bits per sample, as the command counts them
  int pixelType;
  int bitDepth;  // bits per pixel, as the chart counts them
  const char* pnmMagic;
};
// 16-bit colour is depth "16" to the command but 48 bits per pixel to the chart, which is why
// ModeCase holds both counts.
const ModeCase kModes[] = {{"Lineart", "1", 0, 1, "P4"},
                           {"Gray", "8", 1, 8, "P5"},
                           {"Gray", "16", 1, 16, "P5"},
                           {"Color", "8", 2, 24, "P6"},
                           {"Color", "16", 2, 48, "P6"}};

TEST_F(ScanProgramTest, ListsEverySourceWithItsInterface) {
  UseDevices("[Alpha]\n[Beta]\nfeeder = yes\n");
  const auto run = Run({"-L"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // TWAIN sources appear in the order of the device list.
  EXPECT_EQ(run.out, "device `Alpha' is a ScanBench Alpha TWAIN source\ndevice `Beta' is a ScanBench Beta TWAIN source\n");

  // WIA devices follow the TWAIN ones.
  const auto wiaConfig = fFolder / "wia.conf";
  std::ofstream(wiaConfig) << "sane = no\n[Gamma]\nkind = feeder\n";
  {
    // The variable is set in this process, and the forked child inherits it.
    const test_support::ScopedEnv wia("SCANBENCH_WIA_CONFIG", wiaConfig.c_str());
    const auto both = Run({"-L"});
    EXPECT_EQ(both.exitCode, 0) << both.err;
    EXPECT_EQ(both.out,
              "device `Alpha' is a ScanBench Alpha TWAIN source\ndevice `Beta' is a ScanBench Beta TWAIN source\n"
              "device `Gamma' is a WIA Gamma device\n");
    // Listed, but scanning goes through TWAIN: said as such, not as an unknown name.
    const auto wiaScan = Run({"-d", "Gamma", "-o", "page.png"});
    EXPECT_EQ(wiaScan.exitCode, 1);
    EXPECT_TRUE(Contains(wiaScan.err, "Gamma: a WIA source")) << wiaScan.err;
    EXPECT_FALSE(std::filesystem::exists(fFolder / "page.png"));
  }

  // A list made only of a comment line gives no TWAIN source at all.
  UseDevices("# no devices today\n");
  const auto none = Run({"--list-devices"});
  EXPECT_EQ(none.exitCode, 0) << none.err;
  EXPECT_TRUE(Contains(none.out, "No scanners were identified.")) << none.out;
}

TEST_F(ScanProgramTest, ListedNamesCarryNoControlCharacters) {
  UseDevices("# none\n");
  const auto wiaConfig = fFolder / "wia.conf";
  std::ofstream(wiaConfig) << "sane = no\n[Esc\x1b]0;owned\x07" "ape]\n[Tab\tbed]\n[Csi\xC2\x9B" "2J]\n[Caf\xC3\xA9]\n";
  const test_support::ScopedEnv wia("SCANBENCH_WIA_CONFIG", wiaConfig.c_str());
  const auto run = Run({"-L"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // Listed in name order.
  EXPECT_EQ(run.out, "device `Caf\xC3\xA9' is a WIA Caf\xC3\xA9 device\ndevice `Csi?2J' is a WIA Csi?2J device\n"
                     "device `Esc?]0;owned?ape' is a WIA Esc?]0;owned?ape device\n"
                     "device `Tab?bed' is a WIA Tab?bed device\n");
}

TEST_F(ScanProgramTest, AllOptionsDescribeWhatTheSourceOffers) {
  UseDevices("[Duplexer]\nfeeder = yes\nduplex = yes\n");
  const auto run = Run({"-A"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // Each line is checked as a substring; the trailing newline on the depth entries keeps a longer
  // depth list from matching. The frame limits are 8.5 × 25.4 = 215.9 mm and 11.69 × 25.4 ≈ 296.93
  // mm.
  for (const char* line : {"Options of \"Duplexer\" (TWAIN):", "--x-resolution 50, 75, 100, 150, 200, 300, 600",
                           "--mode Lineart, Gray, Color [Color]", "--depth (Lineart) 1\n", "--depth (Gray) 8, 16\n",
                           "--depth (Color) 8, 16 [8]", "-x 0..215.9 mm", "-y 0..296.93 mm", "\"ADF Duplex\"",
                           "duplex: yes", "--transfer native, memory, file"})
    EXPECT_TRUE(Contains(run.out, line)) << line << " in\n" << run.out;
}

TEST_F(ScanProgramTest, DeviceNameIsExactOrAUniquePrefix) {
  UseDevices("[Virtual Flatbed]\n[Virtual Feeder]\nfeeder = yes\npages = 1\n");
  // Both the name prefix and the mode are given in lower case and still match. With no -o the page
  // comes out on stdout as PNM, 8.5 × 50 = 425 pixels wide.
  const auto prefix = Run({"-d", "virtual fe", "--resolution", "50", "--mode", "gray"});
  EXPECT_EQ(prefix.exitCode, 0) << prefix.err;
  EXPECT_EQ(ParsePnm(prefix.out).width, 425);
  // "Virtual F" matches both devices and "Drum scanner" matches neither; both fail with exit code
  // 1 and list the candidates.
  for (const char* name : {"Virtual F", "Drum scanner"}) {
    const auto run = Run({"-d", name, "-o", "page.pnm"});
    EXPECT_EQ(run.exitCode, 1) << name;
    EXPECT_TRUE(Contains(run.err, "\"Virtual Flatbed\", \"Virtual Feeder\"")) << run.err;
    EXPECT_TRUE(OutputNames().empty());
  }
}

TEST_F(ScanProgramTest, BadOptionValuesAreUsageErrorsAndScanNothing) {
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{"--mode", "sepia", "-o", "page.pnm"},
                                                    {"--resolution", "many", "-o", "page.pnm"},
                                                    {"-o", "page.gif"},
                                                    {"--format", "gif"},
                                                    {"--frobnicate", "-o", "page.pnm"}}) {
    const auto run = Run(arguments);
    EXPECT_EQ(run.exitCode, 2) << ::testing::PrintToString(arguments) << run.err;
    // Only the --mode case looks for a specific message; the other cases search for the empty
    // string, which is always found, so for them the non-empty check below is the one that counts.
    EXPECT_NE(run.err.find(arguments[0] == "--mode" ? "option --mode: not Lineart, Gray or Color: sepia" : ""),
              std::string::npos) << run.err;
    EXPECT_FALSE(run.err.empty());
    EXPECT_TRUE(OutputNames().empty()) << ::testing::PrintToString(OutputNames());
  }
}

TEST_F(ScanProgramTest, SourceDialogWithoutADisplayIsAFailureBeforeAnyScan) {
  // Run has already removed DISPLAY and WAYLAND_DISPLAY, so the child never has a display.
  const auto run = Run({"--show-dialog", "-o", "page.png"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Contains(run.err, "--show-dialog needs a display")) << run.err;
  EXPECT_TRUE(OutputNames().empty());
}

TEST_F(ScanProgramTest, PageInEachLosslessFormatHoldsTheChartPixels) {
  for (const auto& mode : kModes) {
    SCOPED_TRACE(std::string(mode.mode) + " " + mode.depth);
    const auto chart = Chart(mode.pixelType, mode.bitDepth, 50);
    for (const char* name : {"page.pnm", "page.png", "page.tif"}) {
      // Each format is written in a separate run of the same scan, so all three files should hold
      // identical pixels.
      const auto run = Run({"--resolution", "50", "--mode", mode.mode, "--depth", mode.depth, "-o", name});
      ASSERT_EQ(run.exitCode, 0) << name << run.err;
    }
    // png sorts before pnm because OutputNames sorts its result.
    EXPECT_EQ(OutputNames(), (std::vector<std::string>{"page.png", "page.pnm", "page.tif"}));

    const auto pnm = ParsePnm(ReadFile("page.pnm"));
    EXPECT_EQ(pnm.magic, mode.pnmMagic);
    ASSERT_EQ(pnm.width, chart.width);
    ASSERT_EQ(pnm.height, chart.height);
    // An exact size check catches both a truncated file and trailing bytes.
    ASSERT_EQ(pnm.data.size(), pnm.RowBytes() * static_cast<std::size_t>(pnm.height));

    TOlvarnIO io;
    io.SetNativePixelFormat(true);
    ASSERT_TRUE(io.LoadFromFilePNG((fFolder / "page.png").string()));
    TOVBitmap& png = *io.OVBitmap();
    ASSERT_EQ(png.Width(), chart.width);
    ASSERT_EQ(png.Height(), chart.height);
    EXPECT_EQ(io.Params().DpiX(), 50);
    const TPageLayout pngLayout = PageLayoutOf(png);

    // The TIFFClose deleter still closes the file when an ASSERT returns early.
    std::unique_ptr<TIFF, void (*)(TIFF*)> tiff(TIFFOpen((fFolder / "page.tif").c_str(), "r"), TIFFClose);
    ASSERT_TRUE(tiff);
    std::uint32_t tiffWidth = 0;
    float tiffDpi = 0;
    TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &tiffWidth);
    TIFFGetField(tiff.get(), TIFFTAG_XRESOLUTION, &tiffDpi);
    EXPECT_EQ(static_cast<int>(tiffWidth), chart.width);
    EXPECT_EQ(tiffDpi, 50.0f);

    const auto strictPng = scantest::DecodePng((fFolder / "page.png").string());
    ASSERT_TRUE(strictPng.ok);
    ASSERT_EQ(strictPng.rows.size(), static_cast<std::size_t>(chart.height));
    // The buffer is sized from the library's scanline size for this file.
    std::vector<std::uint8_t> row, tiffRow(static_cast<std::size_t>(TIFFScanlineSize(tiff.get())));
    int mismatches = 0;
    // Stops after three bad rows to keep the failure output short.
    for (int y = 0; y < chart.height && mismatches < 3; ++y) {
      auto expected = ChartRow(chart, y);
      MaskPadding(expected, chart.width, mode.bitDepth);
      std::vector<std::uint8_t> fromPnm(pnm.data.begin() + static_cast<std::ptrdiff_t>(pnm.RowBytes() * y),
                                        pnm.data.begin() + static_cast<std::ptrdiff_t>(pnm.RowBytes() * (y + 1)));
      if (mode.bitDepth == 1)
        for (auto& byte : fromPnm) byte = static_cast<std::uint8_t>(~byte);  // PNM: 1 is black
      if (std::string(mode.depth) == "16")
        for (std::size_t i = 0; i + 1 < fromPnm.size(); i += 2) std::swap(fromPnm[i], fromPnm[i + 1]);  // big-endian
      MaskPadding(fromPnm, chart.width, mode.bitDepth);
      ReadPageRow(png, pngLayout, y, row);
      MaskPadding(row, chart.width, mode.bitDepth);
      bool pngMatches = row == expected;
      if (std::string(mode.depth) == "16") {
        // Our reader loads 48-bit colour as 24-bit, so the file's own samples are compared: every
        // format keeps all 16 bits.
        auto stored = strictPng.rows[static_cast<std::size_t>(y)];
        for (std::size_t i = 0; i + 1 < stored.size(); i += 2) std::swap(stored[i], stored[i + 1]);  // big-endian
        pngMatches = stored == expected;
      }
      // TIFFReadScanline returns 1 on success; rows are read in order.
      ASSERT_EQ(TIFFReadScanline(tiff.get(), tiffRow.data(), static_cast<std::uint32_t>(y), 0), 1);
      auto fromTiff = tiffRow;
      MaskPadding(fromTiff, chart.width, mode.bitDepth);
      // One failure per row, showing which of the three formats differ.
      if (fromPnm != expected || !pngMatches || fromTiff != expected) {
        ++mismatches;
        ADD_FAILURE() << "row " << y << " differs: pnm " << (fromPnm == expected) << " png " << pngMatches << " tiff "
                      << (fromTiff == expected);
      }
    }
    // Clearing the outputs lets the next mode's OutputNames check start from an empty folder.
    for (const auto& file : OutputNames()) std::filesystem::remove(fFolder / file);
  }
}

// The engine widens a native transfer's DIB to colour and reads a transferred file back the
// same way; the source still scanned grey, and that is what the file holds and what is said.
TEST_F(ScanProgramTest, GrayScanIsWrittenGrayWhateverTheTransfer) {
  const auto chart = Chart(1, 8, 50);  // grey, 8 bits
  for (const char* transfer : {"memory", "native", "file"}) {
    SCOPED_TRACE(transfer);
    const auto run = Run({"--resolution", "50", "--mode", "Gray", "--transfer", transfer, "-o", "page.pnm"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // No note about the mode in stderr means the command did not report grey as changed to colour.
    EXPECT_FALSE(Contains(run.err, "mode")) << run.err;
    const auto pnm = ParsePnm(ReadFile("page.pnm"));
    EXPECT_EQ(pnm.magic, "P5");
    ASSERT_EQ(pnm.width, chart.width);
    ASSERT_EQ(pnm.height, chart.height);
    ASSERT_EQ(pnm.data.size(), pnm.RowBytes() * static_cast<std::size_t>(pnm.height));
    for (int y = 0; y < chart.height; ++y) {
      const std::vector<std::uint8_t> row(pnm.data.begin() + static_cast<std::ptrdiff_t>(pnm.RowBytes() * y),
                                          pnm.data.begin() + static_cast<std::ptrdiff_t>(pnm.RowBytes() * (y + 1)));
      // 8-bit grey PNM rows match the chart as they are: no inversion and no byte swap.
      ASSERT_EQ(row, ChartRow(chart, y)) << "row " << y;
    }
  }
}

// A PNG file of the command's folder decoded strictly, padding bits of 1-bit rows cleared.
scantest::DecodedPng DecodedPage(const std::filesystem::path& file) {
  auto png = scantest::DecodePng(file.string());
  // The padding is masked with the PNG's own width and bit depth, so two files can be compared
  // whatever their padding bits hold.
  for (auto& row : png.rows) MaskPadding(row, static_cast<int>(png.width), png.bitDepth);
  return png;
}

// The rows of the same scan as the PNM writer stores them, in the PNG's sample order.
std::vector<std::vector<std::uint8_t>> PnmRowsAsPng(const std::string& bytes, int bitsPerPixel) {
  const auto pnm = ParsePnm(bytes);
  std::vector<std::vector<std::uint8_t>> rows;
  for (int y = 0; y < pnm.height; ++y) {
    auto& row = rows.emplace_back(pnm.data.begin() + static_cast<std::ptrdiff_t>(pnm.RowBytes() * y),
                                  pnm.data.begin() + static_cast<std::ptrdiff_t>(pnm.RowBytes() * (y + 1)));
    if (bitsPerPixel == 1)
      for (auto& byte : row) byte = static_cast<std::uint8_t>(~byte);  // PNM: 1 is black
    // Masking after the inversion clears the padding bits that the inversion set.
    MaskPadding(row, pnm.width, bitsPerPixel);
  }
  return rows;
}

// The page those rows make, in the container format the engine gives such a scan.
void FillPage(TOVBitmap& page, const std::vector<std::vector<std::uint8_t>>& rows, int width, int bitsPerPixel) {
  // 1-bit rows go to ov1g, 8-bit rows to ov8g and any other depth to ov24RGB; if allocation fails
  // the test fails and the helper returns.
  const TOVPixelFormat format = bitsPerPixel == 1 ? ov1g : bitsPerPixel == 8 ? ov8g : ov24RGB;
  ASSERT_TRUE(page.Allocate(width, static_cast<int>(rows.size()), format));
  for (int y = 0; y < page.Height(); ++y) {
    std::vector<std::uint8_t> row = rows[static_cast<std::size_t>(y)];
    if (format == ov24RGB)
      for (std::size_t i = 0; i + 2 < row.size(); i += 3) std::swap(row[i], row[i + 2]);  // kept blue first
    std::memcpy(page.ScanLine(y), row.data(), row.size());
  }
}

// PNG pages are encoded while their strips arrive. Whatever way the strips come (the whole
// page, a length told only at the end, small strips, strips covering only some rows, 1-bit
// pages the engine inverts afterwards), the file is the one the PNG writer makes of the
// finished page: the same header (size, depth, colour type, density) and the same pixels.
TEST_F(ScanProgramTest, PngWrittenWhileStripsArriveMatchesThePngWriterOnTheFinishedPage) {
  struct Mode {
    const char* mode;
    int bitsPerPixel;
  };
  const Mode modes[] = {{"Lineart", 1}, {"Gray", 8}, {"Color", 24}};
  const char* devices[] = {"[Device]\n",
                           "[Device]\nlength = unknown\n",
                           "[Device]\nbuffer = 20000\nbuffer_limit = yes\n",
                           "[Device]\nrows = 10-1000\n",
                           "[Device]\npixel_flavor = vanilla\n",
                           "[Device]\nlength = unknown\nrows = 0-700\n"};
  for (const auto& mode : modes) {
    for (const char* device : devices) {
      SCOPED_TRACE(std::string(mode.mode) + " from " + device);
      UseDevices(device);
      for (const char* name : {"page.png", "page.pnm"}) {
        // The PNG and PNM come from separate runs of the same device, and the PNM's pixels are the
        // reference.
        const auto run = Run({"--resolution", "100", "--mode", mode.mode, "-o", name});
        ASSERT_EQ(run.exitCode, 0) << run.err;
      }
      const auto expected = PnmRowsAsPng(ReadFile("page.pnm"), mode.bitsPerPixel);
      ASSERT_FALSE(expected.empty());
      TOVBitmap page;
      FillPage(page, expected, ParsePnm(ReadFile("page.pnm")).width, mode.bitsPerPixel);
      // writer.png lands in the folder too, so the loop's clean-up at the end removes it along
      // with the outputs.
      WriteWithPngWriter(page, 100, (fFolder / "writer.png").string());

      const auto streamed = DecodedPage(fFolder / "page.png");
      const auto writer = DecodedPage(fFolder / "writer.png");
      ASSERT_TRUE(streamed.ok);
      ASSERT_TRUE(writer.ok);
      EXPECT_EQ(std::tie(streamed.width, streamed.height, streamed.bitDepth, streamed.colorType),
                std::tie(writer.width, writer.height, writer.bitDepth, writer.colorType));
      EXPECT_EQ(streamed.height, expected.size());
      // 100 dpi is 100 / 0.0254 ≈ 3937.007 pixels per metre, stored as 3937.
      EXPECT_EQ(streamed.pixelsPerMetreX, 3937u);  // 100 dpi
      EXPECT_EQ(streamed.pixelsPerMetreY, writer.pixelsPerMetreY);
      // The streamed rows must match both the PNM reference and the PNG writer's rows.
      EXPECT_TRUE(streamed.rows == expected);
      EXPECT_TRUE(streamed.rows == writer.rows);
      for (const auto& file : OutputNames()) std::filesystem::remove(fFolder / file);
    }
  }
}

TEST_F(ScanProgramTest, JpegHasThePageSizeAndDensity) {
  // No --mode is given, so the source's default colour mode gives three components.
  const auto run = Run({"--resolution", "75", "-o", "page.jpg"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::FILE* file = std::fopen((fFolder / "page.jpg").c_str(), "rb");
  ASSERT_NE(file, nullptr);
  jpeg_decompress_struct info{};
  jpeg_error_mgr error{};
  info.err = jpeg_std_error(&error);
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, file);
  ASSERT_EQ(jpeg_read_header(&info, TRUE), JPEG_HEADER_OK);
  EXPECT_EQ(info.image_width, 638u);   // 8.5 in at 75 dpi
  EXPECT_EQ(info.image_height, 877u);  // 11.69 in
  EXPECT_EQ(info.num_components, 3);
  // Density unit 1 means dots per inch.
  EXPECT_EQ(info.density_unit, 1);
  EXPECT_EQ(info.X_density, 75);
  EXPECT_EQ(info.Y_density, 75);
  jpeg_destroy_decompress(&info);
  std::fclose(file);
}

TEST_F(ScanProgramTest, ValuesTheDeviceCannotTakeAreReportedAsChanged) {
  // 310 dpi is not offered and becomes 300, and a 300 mm width exceeds the 215.9 mm bed; -y 25.4
  // mm is one inch, which gives 300 rows.
  const auto run = Run({"--resolution", "310", "--mode", "gray", "-x", "300", "-y", "25.4"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(Contains(run.err, "resolution 310 \u2192 300")) << run.err;
  EXPECT_TRUE(Contains(run.err, "frame width 300 \u2192 215.9")) << run.err;
  const auto page = ParsePnm(run.out);
  EXPECT_EQ(page.width, 2550);  // 8.5 in at 300 dpi
  EXPECT_EQ(page.height, 300);  // one inch
  // At 300 dpi with a 10 mm height nothing needs changing, so stderr must stay empty.
  const auto exact = Run({"--resolution", "300", "--mode", "gray", "-y", "10", "-o", "exact.pnm"});
  EXPECT_EQ(exact.exitCode, 0) << exact.err;
  EXPECT_EQ(exact.err, "");  // nothing changed, nothing said
}

TEST_F(ScanProgramTest, EachValueTheSourceChangesIsNamedWithBothValues) {
  struct Case {
    const char* devices;
    std::vector<std::string> arguments;
    const char* note;
  };
  // A ranged resolution is clamped at both ends (5000 → 600, 20 → 50). With a 200 mm left offset,
  // only 215.9 − 200 = 15.9 mm of width remains.
  const std::vector<Case> cases = {
      {"[Ranged]\nresolutions = range\n", {"--resolution", "5000", "-y", "2"}, "resolution 5000 \u2192 600"},
      {"[Ranged]\nresolutions = range\n", {"--resolution", "20", "-y", "2"}, "resolution 20 \u2192 50"},
      {"[Flatbed]\n", {"--x-resolution", "120", "--y-resolution", "75", "-y", "2"}, "x-resolution 120 \u2192 100"},
      {"[Flatbed]\n", {"--mode", "gray", "--depth", "12", "-y", "2"}, "depth 12 \u2192 8"},
      {"[Flatbed]\n", {"-l", "200", "-x", "50", "-y", "2"}, "frame width 50 \u2192 15.9"},
  };
  for (const auto& c : cases) {
    UseDevices(c.devices);
    auto arguments = c.arguments;
    // Writing to a file keeps stdout out of the check, and the file is removed after each case.
    arguments.insert(arguments.end(), {"-o", "page.pnm"});
    const auto run = Run(arguments);
    EXPECT_EQ(run.exitCode, 0) << c.note << run.err;
    EXPECT_TRUE(Contains(run.err, c.note)) << c.note << " in " << run.err;
    std::filesystem::remove(fFolder / "page.pnm");
  }
}

TEST_F(ScanProgramTest, FeederBatchWritesOnePagePerFileUntilTheFeederIsEmpty) {
  UseDevices("[Feeder]\nfeeder = yes\npages = 3\n");
  const auto run = Run({"--source", "ADF", "--resolution", "50", "--mode", "gray", "--batch"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // A bare --batch names the pages out1.pnm, out2.pnm and so on from 1, and stops when the three
  // sheets run out.
  EXPECT_EQ(OutputNames(), (std::vector<std::string>{"out1.pnm", "out2.pnm", "out3.pnm"}));
  for (const auto& name : OutputNames()) std::filesystem::remove(fFolder / name);

  const auto counted =
      Run({"--source", "ADF", "--resolution", "50", "--batch=scan-%d.png", "--batch-start", "7", "--batch-count", "2"});
  EXPECT_EQ(counted.exitCode, 0) << counted.err;
  EXPECT_EQ(OutputNames(), (std::vector<std::string>{"scan-7.png", "scan-8.png"}));
}

TEST_F(ScanProgramTest, CapabilityTheSourceRefusesAtSetUpDoesNotFailTheBatch) {
  // The device knows no automatic scanning, so the session's set-up meets a refusal.
  UseDevices("[Plain Feeder]\nfeeder = yes\npages = 2\nmissing = 0x1010\n");
  const auto run = Run({"--source", "ADF", "--resolution", "50", "--batch"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(OutputNames(), (std::vector<std::string>{"out1.pnm", "out2.pnm"}));
}

TEST_F(ScanProgramTest, FeederPagesCollectIntoOneMultiPageTiff) {
  UseDevices("[Feeder]\nfeeder = yes\npages = 3\n");
  // A TIFF output collects every feeder page as one directory each, instead of writing one file
  // per page.
  const auto run = Run({"--source", "ADF", "--resolution", "50", "--mode", "lineart", "-o", "all.tif"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(OutputNames(), std::vector<std::string>{"all.tif"});
  std::unique_ptr<TIFF, void (*)(TIFF*)> tiff(TIFFOpen((fFolder / "all.tif").c_str(), "r"), TIFFClose);
  ASSERT_TRUE(tiff);
  EXPECT_EQ(TIFFNumberOfDirectories(tiff.get()), 3);

  const auto counted =
      Run({"--source", "ADF", "--resolution", "50", "--format", "tiff", "--batch-count", "2", "-o", "two.tiff"});
  ASSERT_EQ(counted.exitCode, 0) << counted.err;
  std::unique_ptr<TIFF, void (*)(TIFF*)> two(TIFFOpen((fFolder / "two.tiff").c_str(), "r"), TIFFClose);
  ASSERT_TRUE(two);
  EXPECT_EQ(TIFFNumberOfDirectories(two.get()), 2);

  // --batch with a TIFF output file collects too.
  const auto batch = Run({"--source", "ADF", "--resolution", "50", "--batch", "-o", "batch.tif"});
  ASSERT_EQ(batch.exitCode, 0) << batch.err;
  std::unique_ptr<TIFF, void (*)(TIFF*)> three(TIFFOpen((fFolder / "batch.tif").c_str(), "r"), TIFFClose);
  ASSERT_TRUE(three);
  EXPECT_EQ(TIFFNumberOfDirectories(three.get()), 3);
  // Each earlier file is still present and unchanged in name.
  EXPECT_EQ(OutputNames(), (std::vector<std::string>{"all.tif", "batch.tif", "two.tiff"}));
}

TEST_F(ScanProgramTest, DuplexScansBothSidesOfEverySheet) {
  UseDevices("[Duplexer]\nfeeder = yes\nduplex = yes\npages = 2\n[Simplex]\nfeeder = yes\n");
  // Two sheets scanned on both sides give four pages, numbered in order.
  const auto run = Run({"-d", "Duplexer", "--source", "ADF Duplex", "--resolution", "50", "--batch"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(OutputNames(), (std::vector<std::string>{"out1.pnm", "out2.pnm", "out3.pnm", "out4.pnm"}));
  // Asking a one-sided feeder for "ADF Duplex" fails with exit 1 instead of scanning one side.
  const auto simplex = Run({"-d", "Simplex", "--source", "ADF Duplex", "--batch=s%d.pnm"});
  EXPECT_EQ(simplex.exitCode, 1);
  EXPECT_TRUE(Contains(simplex.err, "Simplex: does not scan both sides")) << simplex.err;
}

TEST_F(ScanProgramTest, OutputThatCannotBeWrittenLeavesNothingBehind) {
  // "plain" is a regular file, so "plain/page.png" cannot be created; the "missing" folder does
  // not exist.
  std::ofstream(fFolder / "plain") << "a file, not a folder";
  for (const char* target : {"plain/page.png", "missing/page.pnm"}) {
    const auto run = Run({"--resolution", "50", "-o", target});
    EXPECT_EQ(run.exitCode, 1) << target;
    EXPECT_TRUE(Contains(run.err, std::string("cannot write ") + target)) << run.err;
    // Only the test's own file remains; no partial output is created.
    EXPECT_EQ(OutputNames(), std::vector<std::string>{"plain"});
  }
}

TEST_F(ScanProgramTest, SourceFailingMidPageGivesFailureAndNoFile) {
  struct Case {
    const char* devices;
    std::vector<std::string> arguments;
    std::vector<std::string> kept;
  };
  // PNG pages are written while they arrive, so a page that breaks off has a file under way.
  const Case cases[] = {
      {"[Jammer]\nfail_page = 1\nfail_condition = 1\n", {"-o", "page.png"}, {}},
      {"[Jammer]\nfail_page = 1\nlength = unknown\n", {"--mode", "gray", "-o", "page.png"}, {}},
      {"[Jammer]\nfail_page = 1\n", {"-o", "page.pnm"}, {}},
      // In a feeder batch the pages before the failure are complete and stay; the run still fails.
      {"[Jammer]\nfeeder = yes\npages = 3\nfail_page = 2\n", {"--source", "ADF", "--batch"}, {"out1.pnm"}},
      {"[Jammer]\nfeeder = yes\npages = 3\nfail_page = 2\n",
       {"--source", "ADF", "--format", "png", "--batch"},
       {"out1.png"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.devices + ::testing::PrintToString(c.arguments));
    UseDevices(c.devices);
    auto arguments = c.arguments;
    // The resolution is put in front of each case's own arguments.
    arguments.insert(arguments.begin(), {"--resolution", "50"});
    const auto run = Run(arguments);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_TRUE(Contains(run.err, "Jammer: ")) << run.err;
    // The exact list of kept files is checked: nothing in the single-page cases, and only the
    // first page in the feeder batches.
    EXPECT_EQ(OutputNames(), c.kept);
    for (const auto& name : OutputNames()) std::filesystem::remove(fFolder / name);
  }
}

TEST_F(ScanProgramTest, InterruptCancelsTheTransferAndKeepsNoPartialPage) {
  // About nine strips of one megabyte, each a while in coming.
  UseDevices("[Slow]\nstrip_delay_ms = 300\n");
  // At 300 dpi grey the page is 2550 × 3507 ≈ 8.9 MB, hence the roughly nine strips.
  const auto run = Run({"--resolution", "300", "--mode", "gray", "--progress", "-o", "page.png"},
                       [&](int pid, const std::filesystem::path& errFile) {
                         // Waits for the transfer to be under way, then interrupts it.
                         for (int i = 0; i < 3000; ++i) {
                           std::ifstream in(errFile);
                           std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                           if (Contains(text, "Progress: ")) break;
                           std::this_thread::sleep_for(std::chrono::milliseconds(10));
                         }
                         kill(pid, SIGINT);
                       });
  // Exit code 1 rather than 130 shows that the program caught SIGINT and did not die from it.
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_TRUE(Contains(run.err, "Slow: cancelled")) << run.err;
  EXPECT_TRUE(OutputNames().empty()) << ::testing::PrintToString(OutputNames());
  // Progress lines, one per change, since stderr is not a terminal here.
  EXPECT_TRUE(Contains(run.err, "Progress: ")) << run.err;
  // No carriage return means progress is not redrawn in place.
  EXPECT_FALSE(Contains(run.err, "\r"));
}

// Waits until `ready` holds for the child's stderr text, then interrupts it.
std::function<void(int, const std::filesystem::path&)> InterruptWhen(std::function<bool(const std::string&)> ready) {
  // ready is captured by value so the returned function can run after InterruptWhen returns;
  // polling gives up after 6000 × 10 ms (about 60 s) and interrupts anyway.
  return [ready](int pid, const std::filesystem::path& errFile) {
    for (int i = 0; i < 6000; ++i) {
      std::ifstream in(errFile);
      if (ready(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()))) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGINT);
  };
}

TEST_F(ScanProgramTest, InterruptDuringAFeederBatchKeepsTheCompletePages) {
  UseDevices("[Slow Feeder]\nfeeder = yes\npages = 3\nstrip_delay_ms = 300\n");
  // PNM pages are written once complete, PNG pages while they arrive: either way only whole
  // pages carry their names.
  for (const char* format : {"pnm", "png"}) {
    SCOPED_TRACE(format);
    const std::string first = std::string("out1.") + format, second = std::string("out2.") + format;
    const auto batch =
        Run({"--source", "ADF", "--resolution", "150", "--mode", "gray", "--progress", "--format", format, "--batch"},
            InterruptWhen([&](const std::string&) { return std::filesystem::exists(fFolder / first); }));
    EXPECT_EQ(batch.exitCode, 1) << batch.err;
    EXPECT_TRUE(Contains(batch.err, "Slow Feeder: cancelled")) << batch.err;
    // The page under way when the interrupt came is completed by the feeder and kept; the third
    // sheet is never scanned, and no partial file is left.
    const auto names = OutputNames();
    // One name or two, depending on whether the second page was still in transfer when SIGINT
    // came.
    EXPECT_TRUE(names == std::vector<std::string>{first} || names == (std::vector<std::string>{first, second}))
        << ::testing::PrintToString(names);
    for (const auto& name : names) {
      std::size_t rows = 0, bytes = 0;
      if (std::string(format) == "pnm") {
        const auto page = ParsePnm(ReadFile(name));
        rows = static_cast<std::size_t>(page.height);
        // bytes equals rows only when the sample data fills every row, so the check below fails on
        // a short file.
        bytes = page.data.size() == page.RowBytes() * rows ? rows : 0;
      } else {
        const auto page = scantest::DecodePng((fFolder / name).string());
        EXPECT_TRUE(page.ok) << name;
        rows = page.height;
        bytes = page.rows.size();
      }
      EXPECT_EQ(rows, 1754u) << name;  // 11.69 in at 150 dpi
      EXPECT_EQ(bytes, rows) << name;
      std::filesystem::remove(fFolder / name);
    }
  }

  const auto tiff = Run({"--source", "ADF", "--resolution", "150", "--mode", "gray", "--progress", "-o", "all.tif"},
                        InterruptWhen([](const std::string& err) { return Contains(err, "Progress: 100%"); }));
  EXPECT_EQ(tiff.exitCode, 1) << tiff.err;
  ASSERT_EQ(OutputNames(), std::vector<std::string>{"all.tif"});
  // Every page the file holds is whole.
  std::unique_ptr<TIFF, void (*)(TIFF*)> file(TIFFOpen((fFolder / "all.tif").c_str(), "r"), TIFFClose);
  ASSERT_TRUE(file);
  EXPECT_GE(TIFFNumberOfDirectories(file.get()), 1);
  EXPECT_LE(TIFFNumberOfDirectories(file.get()), 2);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(TIFFScanlineSize(file.get())));
  do {
    std::uint32_t height = 0;
    TIFFGetField(file.get(), TIFFTAG_IMAGELENGTH, &height);
    EXPECT_EQ(height, 1754u);  // 11.69 in at 150 dpi
    // Reading every scanline of every directory fails on any page that was cut short.
    for (std::uint32_t y = 0; y < height; ++y) ASSERT_EQ(TIFFReadScanline(file.get(), row.data(), y, 0), 1) << y;
  } while (TIFFReadDirectory(file.get()));
}

}  // namespace

TEST_F(ScanProgramTest, SearchablePdfNeedsItsLanguageDataAndAPdfFile) {
  // A language without data fails before anything is scanned, naming the package; --ocr with
  // another format is a usage error.
  const auto missing = Run({"--resolution", "50", "--ocr", "xyz", "-o", "doc.pdf"});
  // A missing language's data is a run failure (exit 1); --ocr with a non-PDF output and --deskew
  // without --ocr are usage errors (exit 2).
  EXPECT_EQ(missing.exitCode, 1) << missing.err;
  EXPECT_TRUE(Contains(missing.err, "tesseract-ocr-xyz")) << missing.err;
  const auto png = Run({"--resolution", "50", "--ocr", "eng", "-o", "page.png"});
  EXPECT_EQ(png.exitCode, 2) << png.err;
  EXPECT_TRUE(Contains(png.err, "--format pdf")) << png.err;
  const auto deskew = Run({"--resolution", "50", "--deskew", "-o", "doc.pdf"});
  EXPECT_EQ(deskew.exitCode, 2) << deskew.err;
  EXPECT_TRUE(Contains(deskew.err, "--ocr")) << deskew.err;
  EXPECT_TRUE(OutputNames().empty()) << ::testing::PrintToString(OutputNames());
}

TEST_F(ScanProgramTest, SearchableFeederBatchIsOneFileAndCancelLeavesNothing) {
  // The check uses the data file's path on this system; without it the test is skipped, not
  // failed.
  if (!std::filesystem::exists("/usr/share/tesseract-ocr/5/tessdata/eng.traineddata"))
    GTEST_SKIP() << "tesseract-ocr-eng missing";
  UseDevices("[Feeder]\nfeeder = yes\npages = 3\n[Slow Feeder]\nfeeder = yes\npages = 3\nstrip_delay_ms = 300\n");
  const auto batch = Run({"-d", "Feeder", "--source", "ADF", "--resolution", "75", "--mode", "gray", "--progress",
                          "--ocr", "eng", "--deskew", "-o", "doc.pdf"});
  ASSERT_EQ(batch.exitCode, 0) << batch.err;
  for (const char* page : {"Recognising page 1", "Recognising page 2", "Recognising page 3"})
    EXPECT_TRUE(Contains(batch.err, page)) << batch.err;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> info(
      popen(("pdfinfo '" + (fFolder / "doc.pdf").string() + "' 2>&1").c_str(), "r"), pclose);
  std::string text;
  char buffer[512];
  while (info && std::fgets(buffer, sizeof buffer, info.get()) != nullptr) text += buffer;
  // All three feeder pages must be in the single PDF.
  EXPECT_TRUE(std::regex_search(text, std::regex("Pages: +3\n"))) << text;
  std::filesystem::remove(fFolder / "doc.pdf");

  // Interrupted while a page is recognised: recognition stops and no file is left, not even
  // the pages already recognised.
  const auto cancelled = Run({"-d", "Slow Feeder", "--source", "ADF", "--resolution", "75", "--mode", "gray",
                              "--progress", "--ocr", "eng", "-o", "doc.pdf"},
                             InterruptWhen([](const std::string& err) { return Contains(err, "Recognising page 1"); }));
  EXPECT_EQ(cancelled.exitCode, 1) << cancelled.err;
  EXPECT_TRUE(Contains(cancelled.err, "cancelled")) << cancelled.err;
  // Even pages already recognised leave no file.
  EXPECT_TRUE(OutputNames().empty()) << ::testing::PrintToString(OutputNames());
}
