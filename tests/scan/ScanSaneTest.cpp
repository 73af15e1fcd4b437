// The scan command against SANE's test backend (a private SANE_CONFIG_DIR that loads it alone)
// through our SANE source: a feeder that runs empty ends the batch, every device condition is
// named, a page the device ends at once is not written, and SIGTERM in the middle of a page is
// a cancel that leaves nothing behind.
#include "PngDecode.h"
#include "SaneCallCount.h"
#include "ScanProgramSupport.h"

#include "formats/PeakResident.h"
#include "support/BuildTree.h"
#include "support/ScopedEnv.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <csignal>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <thread>

namespace {

using scantest::ScanProgramTest;
using scantest::ScanRun;

constexpr const char* kDevice = "Noname frontend-tester";

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The scan program run here loads SANE's backends, which sane_exit unloads with the buffers of
// their reader threads still held: in sanitizer builds its leak check would report them from "no
// module", where no suppression can name them (as in the SANE test programs). Memory errors and
// undefined behaviour are still checked in the child.
std::string ChildAsanOptions() {
  const char* inherited = std::getenv("ASAN_OPTIONS");
  return (inherited && *inherited ? std::string(inherited) + ":" : std::string()) + "detect_leaks=0";
}

class ScanSaneTest : public ScanProgramTest {
 protected:
  void SetUp() override {
    ScanProgramTest::SetUp();
    std::filesystem::create_symlink(std::filesystem::path(test_support::TwainSourceDir()) / "Sane.ds",
                                    fFolder / "Sane.ds");
    std::ofstream(fSane.Path() / "dll.conf") << "test\n";  // no other backend, no device search elsewhere
    Configure("");
    if (!Contains(Run({"-L"}).out, "device `test:0'")) GTEST_SKIP() << "SANE's test backend is unavailable";
  }
  // The test device's start values: `lines` of test.conf after the resolution.
  void Configure(const std::string& lines) {
    std::ofstream(fSane.Path() / "test.conf") << "number_of_devices 2\nresolution 50\n" << lines;
  }
  ScanRun Scan(std::vector<std::string> arguments,
               const std::function<void(int, const std::filesystem::path&)>& whileRunning = {}) {
    arguments.insert(arguments.begin(), {"-d", kDevice});
    return Run(arguments, whileRunning);
  }
  std::vector<std::string> Outputs() const {
    auto names = OutputNames();
    std::erase(names, "Sane.ds");
    return names;
  }
  void RemoveOutputs() {
    for (const auto& name : Outputs()) std::filesystem::remove(fFolder / name);
  }

  test_support::TempFolder fSane{"scan-sane-config"};
  test_support::ScopedEnv fConfig{"SANE_CONFIG_DIR", fSane.Path().c_str()};
  test_support::ScopedEnv fChildLeakCheck{"ASAN_OPTIONS", ChildAsanOptions().c_str()};
};

int TiffPages(const std::filesystem::path& path) {
  TIFF* tiff = TIFFOpen(path.c_str(), "r");
  if (tiff == nullptr) return -1;
  const int pages = TIFFNumberOfDirectories(tiff);
  TIFFClose(tiff);
  return pages;
}

// Listing, capability reads, negotiation and the transfer are sessions of their own; SANE is
// set up, searched and the device opened once for all of them.
TEST_F(ScanSaneTest, OnePageSetsSaneUpOnceSearchesOnceAndOpensTheDeviceOnce) {
  const test_support::ScopedEnv debug{"SANE_DEBUG_DLL", "3"};
  const auto run = Scan({"--mode", "Color", "--resolution", "50", "-o", "page.pnm"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const scantest::SaneCalls calls = scantest::CountSaneCalls(run.err);
  EXPECT_EQ(calls.inits, 1);
  EXPECT_EQ(calls.searches, 1) << "a source named by the user is searched for once";
  EXPECT_EQ(calls.opens, 1);
}

// Argument lines as scripts give them to the established command: SANE's device names, its
// listing and formatted listing (each SANE device once, not again through TWAIN and WIA).
TEST_F(ScanSaneTest, SaneDeviceNamesAndListingsAsTheEstablishedCommandHasThem) {
  const auto list = Run({"-L"});
  ASSERT_EQ(list.exitCode, 0) << list.err;
  EXPECT_EQ(list.out,
            "device `test:0' is a Noname frontend-tester virtual device\n"
            "device `test:1' is a Noname frontend-tester virtual device\n"
            "device `Virtual Flatbed' is a ScanBench Virtual Flatbed TWAIN source\n");
  const auto formatted = Run({"--formatted-device-list=%i:%d|%v|%m|%t%n"});
  EXPECT_EQ(formatted.out,
            "0:test:0|Noname|frontend-tester|virtual device\n1:test:1|Noname|frontend-tester|virtual device\n"
            "2:Virtual Flatbed|ScanBench|Virtual Flatbed|TWAIN source\n");
  struct Case {
    std::vector<std::string> arguments;
    int exitCode;
  };
  for (const Case& c : {Case{{"-d", "test"}, 0}, Case{{"-d", "test:0"}, 0}, Case{{"--device-name=test:1"}, 0},
                        Case{{"-d", "test:1", "-n"}, 0}, Case{{"-d", "test:2"}, 1}, Case{{"-d", "tes"}, 1}}) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const auto run = Run(c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    if (c.exitCode == 0 && c.arguments.back() != "-n") {
      const scantest::PnmImage page = scantest::ParsePnm(run.out);
      EXPECT_EQ(page.magic, "P5");
      EXPECT_EQ(page.width, 157) << "the device's default frame, 80 mm at 50 dpi";
    } else {
      EXPECT_EQ(run.out, "");
    }
  }
}

// -x/-y are width and height, -l/-t move the device's default frame (80 x 100 mm here) without
// changing its size, cut at the bed's edge (200 mm): pixel sizes at 50 dpi as the established
// command gives them.
TEST_F(ScanSaneTest, TheFrameMovesTheDevicesDefaultFrameAndIsCutAtTheBedsEdge) {
  struct Case {
    std::vector<std::string> arguments;
    int width, height;
  };
  for (const Case& c : {Case{{"-x", "30"}, 59, 196}, Case{{"-t", "15"}, 157, 196}, Case{{"-y", "30"}, 157, 59},
                        Case{{"-l", "150"}, 98, 196}, Case{{"-l", "10", "-t", "10", "-x", "10", "-y", "10"}, 19, 19}}) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const auto run = Scan(c.arguments);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const scantest::PnmImage page = scantest::ParsePnm(run.out);
    EXPECT_EQ(page.width, c.width);
    EXPECT_EQ(page.height, c.height);
  }
}

// The established command's batch lines on the flatbed: printf patterns, a name without a
// number, counts that scan again, numbering, and a prompt before each page that Ctrl+D ends.
TEST_F(ScanSaneTest, FlatbedBatchesNumberAndCountTheirPagesAsTheEstablishedCommand) {
  struct Case {
    std::vector<std::string> arguments;
    std::string input;  // the keys pressed
    std::vector<std::string> files;
    int exitCode;
  };
  const Case cases[] = {
      {{"--batch=p%03d.pnm", "--batch-count=2"}, "", {"p001.pnm", "p002.pnm"}, 0},
      {{"--batch=name.pnm", "--batch-count=2"}, "", {"name.pnm"}, 0},
      {{"--batch-start=5", "--batch-increment=3", "--batch-count=2"}, "", {"out5.pnm", "out8.pnm"}, 0},
      {{"--batch-double", "--batch-count=3"}, "", {"out1.pnm", "out3.pnm", "out5.pnm"}, 0},
      {{"--batch-prompt"}, "\n\n", {"out1.pnm", "out2.pnm"}, 0},
      {{"--batch-prompt", "--batch-count=1"}, "\n\n", {"out1.pnm"}, 0},
      {{"--batch-prompt"}, "", {}, 1},
      {{"-n", "--batch-count=2"}, "", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    fInput = c.input;
    const auto run = Scan(c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_EQ(Outputs(), c.files);
    for (const auto& file : Outputs()) EXPECT_EQ(scantest::ParsePnm(ReadFile(file)).width, 157) << file;
    if (std::find(c.arguments.begin(), c.arguments.end(), "--batch-prompt") != c.arguments.end()) {
      EXPECT_TRUE(Contains(run.err, "Place document no. 1 on the scanner.")) << run.err;
    }
    RemoveOutputs();
  }
  // Without a count a flatbed batch goes on, as there, until the device stops or the user
  // does: every page complete when SIGTERM came is kept, numbered on, and nothing else.
  const auto endless = Scan({"-b"}, [this](int pid, const std::filesystem::path&) {
    for (int i = 0; i < 3000 && !std::filesystem::exists(fFolder / "out4.pnm"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    kill(pid, SIGTERM);
  });
  // Ended by SIGTERM once the incomplete page is gone, as a program that does not catch it.
  EXPECT_EQ(endless.exitCode, 128 + SIGTERM) << endless.err;
  EXPECT_TRUE(Contains(endless.err, "cancelled")) << endless.err;
  const auto pages = Outputs();
  ASSERT_GE(pages.size(), 4u);
  for (std::size_t n = 1; n <= pages.size(); ++n) {
    const std::string name = "out" + std::to_string(n) + ".pnm";
    ASSERT_TRUE(std::filesystem::exists(fFolder / name)) << name;
    EXPECT_EQ(scantest::ParsePnm(ReadFile(name)).height, 196) << name;
  }
  RemoveOutputs();
}

// Every format the registry writes also goes to standard output, whole and readable (each
// writer that goes back in its file is given one in memory first).
TEST_F(ScanSaneTest, EveryFormatGoesToStandardOutput) {
  const auto sizeOf = [&](const std::string& format, const std::string& bytes) -> std::pair<int, int> {
    const auto file = fFolder / ("stdout." + format);
    std::ofstream(file, std::ios::binary) << bytes;
    if (format == "png") {
      const scantest::DecodedPng png = scantest::DecodePng(file.string());
      return png.ok ? std::pair<int, int>(png.width, png.height) : std::pair<int, int>(-1, -1);
    }
    if (format == "tiff") {
      TIFF* tiff = TIFFOpen(file.c_str(), "r");
      if (tiff == nullptr) return {-1, -1};
      std::uint32_t width = 0, height = 0;
      TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
      TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
      TIFFClose(tiff);
      return {static_cast<int>(width), static_cast<int>(height)};
    }
    if (format == "pdf") {
      const bool whole = bytes.rfind("%PDF-", 0) == 0 && bytes.find("%%EOF") != std::string::npos;
      return whole && Contains(bytes, "/Width 157") && Contains(bytes, "/Height 196") ? std::pair<int, int>(157, 196)
                                                                                        : std::pair<int, int>(-1, -1);
    }
    // JPEG: the frame header's height and width.
    for (std::size_t i = 2; i + 9 < bytes.size(); ++i)
      if (static_cast<unsigned char>(bytes[i]) == 0xFF && static_cast<unsigned char>(bytes[i + 1]) == 0xC0) {
        const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
        return {byte(i + 7) << 8 | byte(i + 8), byte(i + 5) << 8 | byte(i + 6)};
      }
    return {-1, -1};
  };
  for (const char* format : {"png", "tiff", "jpeg", "pdf"}) {
    SCOPED_TRACE(format);
    const auto run = Scan({"--mode", "Color", "--format", format});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(sizeOf(format, run.out), std::make_pair(157, 196));
  }
}

// A 1200 dpi colour page of the whole bed (9448 pixels square) is 268 MB; written row by row, streamed or not, the
// command holds only rows in flight or keeps the page in the container's disk store.
TEST_F(ScanSaneTest, AWholeBedAt1200DpiNeverSitsWholeInMemory) {
  const auto pageSize = [&](const std::string& name) -> std::pair<long, long> {
    std::ifstream in(fFolder / name, std::ios::binary);
    std::string head(64, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    const auto word = [&](std::size_t at) {
      return long(static_cast<unsigned char>(head[at])) << 24 | long(static_cast<unsigned char>(head[at + 1])) << 16 |
             long(static_cast<unsigned char>(head[at + 2])) << 8 | long(static_cast<unsigned char>(head[at + 3]));
    };
    if (head.rfind("\x89PNG", 0) == 0) return {word(16), word(20)};
    long width = -1, height = -1;
    if (std::sscanf(head.c_str(), "P6 %ld %ld", &width, &height) == 2) return {width, height};
    TIFF* tiff = TIFFOpen((fFolder / name).c_str(), "r");
    if (tiff == nullptr) return {-1, -1};
    std::uint32_t w = 0, h = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &h);
    TIFFClose(tiff);
    return {long(w), long(h)};
  };
  for (const char* name : {"bed.png", "bed.pnm", "bed.tiff"}) {
    SCOPED_TRACE(name);
    const auto run = Scan({"--mode", "Color", "--resolution", "1200", "-l", "0", "-t", "0", "-x", "200", "-y", "200",
                           "-o", name});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(pageSize(name), std::make_pair(9448L, 9448L));
    std::filesystem::remove(fFolder / name);
    if (kRowSizedBoundsHold) {
      EXPECT_LT(run.peakResidentBytes, 64 * kMiB);
    }
  }
}

// Values as SANE's devices name them: grey at one bit is a 1-bit page, the feeder by its name.
TEST_F(ScanSaneTest, ValuesAsTheDeviceNamesThem) {
  for (const auto& arguments : {std::vector<std::string>{"--mode", "Gray", "--depth", "1"}, {"--depth", "1"}}) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    const auto run = Scan(arguments);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const scantest::PnmImage page = scantest::ParsePnm(run.out);
    EXPECT_EQ(page.magic, "P4");
    EXPECT_EQ(page.data.size(), page.RowBytes() * 196u);
  }
  const auto feeder = Scan({"--source", "Automatic Document Feeder", "--batch-count=2"});
  EXPECT_EQ(feeder.exitCode, 0) << feeder.err;
  EXPECT_EQ(Outputs(), (std::vector<std::string>{"out1.pnm", "out2.pnm"}));
}

// The device's own options as command-line options, checked against the device in the order
// given (one option makes the next active), and -A listing them in the established form.
TEST_F(ScanSaneTest, TheDevicesOwnOptionsAreCommandLineOptions) {
  struct Case {
    std::vector<std::string> arguments;
    int exitCode;
    const char* message;  // in stderr
  };
  const Case cases[] = {
      {{"--test-picture", "Grid"}, 0, ""},
      {{"--test-picture=grid", "--read-limit", "--read-limit-size", "1000"}, 0, ""},
      {{"--test-picture", "Gridd"}, 1, "option --test-picture: not Solid black|Solid white|Color pattern|Grid: Gridd"},
      {{"--three-pass=yes"}, 1, "option --three-pass: inactive"},
      {{"--hand-scanner=maybe"}, 1, "option --hand-scanner: not yes or no: maybe"},
      {{"--frobnicate"}, 1, "option --frobnicate: the device has no such option"},
      // List options (a gamma table, arrays of integers) in the established command's form.
      {{"--test-picture", "Grid", "--gamma-table", "[0]0-[255]255"}, 0, ""},
      {{"--test-picture", "Grid", "--enable-test-options=yes", "--int-constraint-array-constraint-range", "[0]4-[5]14"}, 0, ""},
      {{"--enable-test-options=yes", "--int-constraint-array-constraint-range", "[0]4-[20]8"},
       1, "option --int-constraint-array-constraint-range: index 20 out of range [0..5]"},
      {{"--gamma-table", "1;2"}, 1, "option --gamma-table: illegal separator (rest of option: ;2)"},
      // Modes by the device's names, and "auto" where the device chooses a value itself.
      {{"--mode", "Halftone"}, 1, "option --mode: not Gray|Color: Halftone"},
      {{"--mode", "auto"}, 1, "option --mode: not Gray|Color: auto"},
      {{"--test-picture", "Grid", "--enable-test-options=yes", "--bool-soft-select-soft-detect-auto=auto"}, 0, ""},
      {{"--test-picture", "Grid", "--hand-scanner=auto"}, 1, "option --hand-scanner: the device does not choose it itself"},
      // Ours in their place: a mode makes an option of the device active for the next one.
      {{"--mode", "Color", "--three-pass=yes", "--test-picture", "Grid"}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const auto run = Scan(c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_TRUE(Contains(run.err, c.message)) << run.err;
    if (c.exitCode != 0) {
      EXPECT_EQ(run.out, "");
      continue;
    }
    // A grid has black and white; the device's default picture is solid black.
    const scantest::PnmImage page = scantest::ParsePnm(run.out);
    EXPECT_EQ(page.width, 157);
    EXPECT_NE(std::count(page.data.begin(), page.data.end(), 0), 0);
    EXPECT_NE(std::count(page.data.begin(), page.data.end(), 255), 0);
  }
  const auto defaults = Run({"-d", "test", "-A"});
  EXPECT_EQ(defaults.exitCode, 0) << defaults.err;
  for (const char* part : {"\nAll options specific to device `test':\n  Scan Mode:\n    --mode Gray|Color [Gray]\n",
                           "    --hand-scanner[=(yes|no)] [no]\n        Simulate a hand-scanner.  Hand-scanners do not know "
                           "the image height a\n        priori.  Instead, they return a height of -1.  Setting this option\n",
                           "    --resolution 1..1200dpi (in steps of 1) [50]\n",
                           "    -x 0..200mm (in steps of 1) [80]\n        Width of scan-area.\n",
                           "    --read-limit-size 1..65536 (in steps of 1) [inactive]\n"})
    EXPECT_TRUE(Contains(defaults.out, part)) << part << "\n" << defaults.out;
  const auto help = Run({"--help", "-d", "test"});
  EXPECT_EQ(help.exitCode, 0) << help.err;
  EXPECT_EQ(help.out.rfind("Usage: scanbench-scan", 0), 0u) << help.out;
  EXPECT_TRUE(Contains(help.out, "\nAll options specific to device `test':\n  Scan Mode:\n")) << help.out;
  const auto chosen = Run({"-d", "test:1", "--mode", "Color", "--read-limit=yes", "-A"});
  EXPECT_TRUE(Contains(chosen.out, "All options specific to device `test:1':\n  Scan Mode:\n    --mode Gray|Color [Color]\n"))
      << chosen.out;
  EXPECT_TRUE(Contains(chosen.out, "    --read-limit-size 1..65536 (in steps of 1) [1]\n")) << chosen.out;
}

// -T reads one scan with many buffer sizes, as the established command's test mode: each step
// on stderr, every frame of a three-pass scan, nothing written, the SANE status of a failed
// step as the exit status.
TEST_F(ScanSaneTest, TestModeReadsWithManyBufferSizes) {
  struct Case {
    std::vector<std::string> arguments;
    std::string conf;  // test.conf's further lines
    int exitCode;
    std::vector<std::string> parts;  // in stderr, in this order
  };
  const std::string p = "scanbench-scan: ";
  const Case cases[] = {
      {{"-T"}, "", 0,
       {p + "scanning image of size 157x196 pixels at 8 bits/pixel\n", p + "acquiring gray frame, 8 bits/sample\n",
        p + "reading one scanline, 157 bytes...\tPASS\n", p + "reading one byte...\t\tPASS\n",
        p + "stepped read, 2 bytes... \tPASS\n", p + "stepped read, 256 bytes... \tPASS\n",
        p + "stepped read, 255 bytes... \tPASS\n", p + "stepped read, 3 bytes... \tPASS\n"}},
      {{"--test", "--mode", "Color", "-x", "10", "-y", "10"}, "", 0,
       {p + "scanning image of size 19x19 pixels at 24 bits/pixel\n", p + "acquiring RGB frame, 8 bits/sample\n",
        p + "reading one scanline, 57 bytes...\tPASS\n", p + "stepped read, 64 bytes... \tPASS\n"}},
      {{"-T", "-x", "5", "-y", "5"}, "mode Color\nthree-pass true\n", 0,
       {p + "acquiring red frame", p + "stepped read, 16 bytes... \tPASS\n", p + "stepped read, 3 bytes... \tPASS\n",
        p + "acquiring green frame", p + "acquiring blue frame", p + "stepped read, 3 bytes... \tPASS\n"}},
      {{"-T"}, "read-status-code \"SANE_STATUS_IO_ERROR\"\n", 9,
       {p + "reading one scanline, 157 bytes...\tFAIL Error: "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    Configure(c.conf);
    const auto run = Scan(c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    std::size_t at = 0;
    for (const auto& part : c.parts) {
      at = run.err.find(part, at);
      ASSERT_NE(at, std::string::npos) << part << "\n" << run.err;
      at += part.size();
    }
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(Outputs().empty()) << ::testing::PrintToString(Outputs());
  }
  Configure("");
  // Line for line what the established command reports, where it is installed.
  if (std::system("command -v scanimage > /dev/null 2>&1") != 0) return;
  const std::string peerFile = (fFolder / "peer.txt").string();
  ASSERT_EQ(std::system(("scanimage -d test -T --mode Color -y 20 2> '" + peerFile + "' > /dev/null").c_str()), 0);
  const auto stepLines = [](const std::string& text, const std::string& prefix) {
    std::string lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
      if (line.rfind(prefix, 0) == 0) lines += line.substr(prefix.size()) + '\n';
    return lines;
  };
  const std::string peer = stepLines(ReadFile("peer.txt"), "scanimage: ");
  std::filesystem::remove(peerFile);
  const auto ours = Run({"-d", "test", "-T", "--mode", "Color", "-y", "20"});
  EXPECT_EQ(ours.exitCode, 0) << ours.err;
  EXPECT_FALSE(peer.empty());
  EXPECT_EQ(stepLines(ours.err, p), peer);
}

// An ICC profile for an RGB display: a header, a white point tag and data that does not
// compress to nothing (libpng's reader refuses a profile chunk that is very short).
std::vector<std::uint8_t> RgbIccProfile() {
  std::vector<std::uint8_t> profile(1024, 0);
  const auto put = [&](std::size_t at, const char* text) { std::copy(text, text + 4, profile.begin() + at); };
  const auto putWord = [&](std::size_t at, std::uint32_t word) {
    for (int i = 0; i < 4; ++i) profile[at + i] = static_cast<std::uint8_t>(word >> (24 - 8 * i));
  };
  putWord(0, static_cast<std::uint32_t>(profile.size()));
  putWord(8, 0x02100000);
  put(12, "mntr");
  put(16, "RGB ");
  put(20, "XYZ ");
  put(36, "acsp");
  for (const std::size_t at : {68u, 152u}) {  // the D50 illuminant, and the white point
    putWord(at, 0x0000F6D6);
    putWord(at + 4, 0x00010000);
    putWord(at + 8, 0x0000D32D);
  }
  putWord(128, 1);  // one tag: wtpt at 144, 20 bytes
  put(132, "wtpt");
  putWord(136, 144);
  putWord(140, 20);
  put(144, "XYZ ");
  for (std::size_t i = 164; i < profile.size(); ++i) profile[i] = static_cast<std::uint8_t>((i * 7919) >> 3);
  return profile;
}

std::vector<std::uint8_t> TiffIccProfile(const std::filesystem::path& path) {
  std::vector<std::uint8_t> bytes;
  TIFF* tiff = TIFFOpen(path.c_str(), "r");
  if (tiff == nullptr) return bytes;
  std::uint32_t size = 0;
  void* data = nullptr;
  if (TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &size, &data) == 1 && data != nullptr)
    bytes.assign(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
  TIFFClose(tiff);
  return bytes;
}

// The profile of APP2 "ICC_PROFILE" markers, put together (one marker for a small profile).
std::vector<std::uint8_t> JpegIccProfile(const std::string& file) {
  const std::string tag = std::string("ICC_PROFILE") + '\0';
  const auto at = file.find(tag);
  if (at == std::string::npos || at < 4 || static_cast<unsigned char>(file[at - 3]) != 0xE2) return {};
  const std::size_t length = (static_cast<unsigned char>(file[at - 2]) << 8) | static_cast<unsigned char>(file[at - 1]);
  const std::size_t start = at + tag.size() + 2;  // after the marker's number and count
  if (length < tag.size() + 4 || at - 2 + length > file.size()) return {};
  return std::vector<std::uint8_t>(file.begin() + start, file.begin() + (at - 2 + length));
}

// -i embeds the profile in PNG, TIFF and JPEG pages, streamed or not, to files and standard
// output; a profile that cannot be read ends the command before the scan, with nothing written.
TEST_F(ScanSaneTest, AnIccProfileIsEmbeddedInPngTiffAndJpeg) {
  const std::vector<std::uint8_t> profile = RgbIccProfile();
  std::ofstream(fFolder / "display.icc", std::ios::binary)
      .write(reinterpret_cast<const char*>(profile.data()), static_cast<std::streamsize>(profile.size()));
  const std::string icc = (fFolder / "display.icc").string();
  for (const char* name : {"page.png", "page.tif", "page.jpg"}) {
    SCOPED_TRACE(name);
    const auto run = Scan({"--mode", "Color", "-i", icc, "-o", name});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string extension = std::filesystem::path(name).extension();
    const std::vector<std::uint8_t> embedded = extension == ".png"   ? scantest::DecodePng((fFolder / name).string()).iccProfile
                                               : extension == ".tif" ? TiffIccProfile(fFolder / name)
                                                                     : JpegIccProfile(ReadFile(name));
    EXPECT_EQ(embedded, profile);
    std::filesystem::remove(fFolder / name);
  }
  const auto piped = Scan({"--mode", "Color", "--icc-profile=" + icc, "--format=png"});
  ASSERT_EQ(piped.exitCode, 0) << piped.err;
  std::ofstream(fFolder / "piped.png", std::ios::binary) << piped.out;
  EXPECT_EQ(scantest::DecodePng((fFolder / "piped.png").string()).iccProfile, profile);
  std::filesystem::remove(fFolder / "piped.png");
  for (const std::string& bad : {(fFolder / "missing.icc").string(), fFolder.string()}) {
    SCOPED_TRACE(bad);
    const auto run = Scan({"-i", bad, "-o", "page.png"});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_TRUE(Contains(run.err, "ICC profile " + bad + ": ")) << run.err;
    EXPECT_EQ(Outputs(), std::vector<std::string>{"display.icc"});
  }
}

// An argument line that works with the established command works with ours and gives the same
// pixels (the peer is run on the same private test backend; skipped where it is not installed).
// The peer's frame depends on the order of options (a mode or depth given after -l/-t changes
// the frame's size there); these lines give them first, where its frame is the documented one.
TEST_F(ScanSaneTest, ArgumentLinesOfThePeerGiveTheSamePixels) {
  if (std::system("command -v scanimage > /dev/null 2>&1") != 0) GTEST_SKIP() << "scanimage is not installed";
  const std::vector<std::vector<std::string>> lines = {
      {"-d", "test", "--test-picture", "Grid", "-x", "30"},
      {"-d", "test:1", "--mode", "Color", "--test-picture", "Grid", "-l", "20", "-t", "15"},
      {"--device-name=test:0", "--test-picture", "Color pattern", "--mode", "Gray", "--depth", "1", "-y", "40"},
      {"-d", "test", "--depth", "16", "--test-picture=Grid", "--resolution", "75", "-l", "150"},
  };
  // The bits that pad a 1-bit row to whole bytes are no pixels.
  const auto samePixels = [](const scantest::PnmImage& a, const scantest::PnmImage& b) {
    const std::size_t rowBytes = a.RowBytes();
    if (a.data.size() != b.data.size() || rowBytes == 0) return false;
    const int padding = a.magic == "P4" ? (8 - a.width % 8) % 8 : 0;
    const std::uint8_t lastMask = static_cast<std::uint8_t>(0xFF << padding);
    for (std::size_t at = 0; at < a.data.size(); ++at) {
      const bool lastOfRow = (at + 1) % rowBytes == 0;
      const std::uint8_t mask = lastOfRow ? lastMask : 0xFF;
      if ((a.data[at] & mask) != (b.data[at] & mask)) return false;
    }
    return true;
  };
  for (const auto& line : lines) {
    SCOPED_TRACE(::testing::PrintToString(line));
    std::string command = "scanimage";
    for (const auto& argument : line) command += " '" + argument + "'";
    command += " > '" + (fFolder / "peer.pnm").string() + "' 2> /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    // The peer's header carries a comment line after the magic number.
    std::string peerBytes = ReadFile("peer.pnm");
    if (const auto comment = peerBytes.find("\n#"); comment != std::string::npos && comment < 4)
      peerBytes.erase(comment, peerBytes.find('\n', comment + 1) - comment);
    const scantest::PnmImage peer = scantest::ParsePnm(peerBytes);
    std::filesystem::remove(fFolder / "peer.pnm");
    const auto ours = Run(line);
    ASSERT_EQ(ours.exitCode, 0) << ours.err;
    const scantest::PnmImage page = scantest::ParsePnm(ours.out);
    EXPECT_EQ(page.magic, peer.magic);
    EXPECT_EQ(page.width, peer.width);
    EXPECT_EQ(page.height, peer.height);
    EXPECT_EQ(page.maxValue, peer.maxValue);
    EXPECT_TRUE(samePixels(page, peer)) << "the pixels differ";
  }
}

TEST_F(ScanSaneTest, AFeederRunningEmptyEndsTheBatchWithEveryPageWhateverTheTransfer) {
  for (const char* transfer : {"memory", "native", "file"}) {
    SCOPED_TRACE(transfer);
    const auto tiff = Scan({"--source", "ADF", "--transfer", transfer, "--format", "tiff", "-o", "all.tif"});
    EXPECT_EQ(tiff.exitCode, 0) << tiff.err;
    EXPECT_EQ(TiffPages(fFolder / "all.tif"), 10) << "the test feeder holds ten sheets";
    RemoveOutputs();
    const auto batch = Scan({"--source", "ADF", "--transfer", transfer, "--batch=p%d.pnm"});
    EXPECT_EQ(batch.exitCode, 0) << batch.err;
    EXPECT_EQ(Outputs().size(), 10u) << ::testing::PrintToString(Outputs());
    EXPECT_TRUE(Contains(batch.err, "10 pages scanned")) << batch.err;
    RemoveOutputs();
  }
}

TEST_F(ScanSaneTest, EveryDeviceConditionIsNamedAndLeavesNothing) {
  struct Case {
    const char* status;
    const char* message;
  };
  for (const Case& c : {Case{"JAMMED", "the paper is jammed"}, Case{"COVER_OPEN", "the cover of the device is open"},
                        Case{"NO_DOCS", "the feeder is empty"},
                        Case{"DEVICE_BUSY", "the device is busy (in use by another program)"},
                        Case{"ACCESS_DENIED", "access to the device was denied"},
                        Case{"NO_MEM", "there is not enough memory to scan"},
                        Case{"IO_ERROR", "the device reported an error"},
                        Case{"CANCELLED", "the scan was cancelled at the device"}}) {
    for (const char* transfer : {"memory", "native"}) {
      SCOPED_TRACE(std::string(c.status) + ", " + transfer);
      Configure(std::string("read-status-code \"SANE_STATUS_") + c.status + "\"\n");
      const auto run = Scan({"--transfer", transfer, "-o", "page.png"});
      EXPECT_EQ(run.exitCode, 1) << run.err;
      EXPECT_TRUE(Contains(run.err, std::string(kDevice) + ": " + c.message + "\n")) << run.err;
      EXPECT_TRUE(Outputs().empty()) << ::testing::PrintToString(Outputs());
    }
  }
}

TEST_F(ScanSaneTest, APageTheDeviceEndsAtOnceIsNotWritten) {
  Configure("test-picture \"Solid white\"\nread-status-code \"SANE_STATUS_EOF\"\n");
  for (const char* transfer : {"memory", "native", "file"}) {
    SCOPED_TRACE(transfer);
    const auto run = Scan({"--transfer", transfer, "-o", "page.png"});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_TRUE(Outputs().empty()) << ::testing::PrintToString(Outputs());
    if (std::string(transfer) == "memory") {
      EXPECT_TRUE(Contains(run.err, "The page ended after 0 of ")) << run.err;
    }
  }
}

TEST_F(ScanSaneTest, SigtermInTheMiddleOfAPageIsACancelThatLeavesNothing) {
  // The backend's reader thread would take SIGTERM's default action for the whole process.
  Configure("read-delay true\nread-delay-duration 40000\nread-limit true\nread-limit-size 65536\n");
  // A page of about 10 s: 16.7 MB in reads of 64 KiB, 40 ms each.
  const auto run = Scan({"--resolution", "300", "--mode", "Color", "-x", "200", "-y", "200", "--progress", "-o", "page.png"},
                        [](int pid, const std::filesystem::path& errFile) {
                          for (int i = 0; i < 3000; ++i) {
                            std::ifstream in(errFile);
                            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                            if (Contains(text, "Progress: ")) break;
                            std::this_thread::sleep_for(std::chrono::milliseconds(10));
                          }
                          kill(pid, SIGTERM);
                        });
  // The status of a program SIGTERM ended (scanimage's here), given only after the clean-up.
  EXPECT_EQ(run.exitCode, 128 + SIGTERM) << run.err;
  EXPECT_TRUE(Contains(run.err, std::string(kDevice) + ": cancelled")) << run.err;
  EXPECT_TRUE(Outputs().empty()) << ::testing::PrintToString(Outputs());
  Configure("");
  const auto next = Scan({"-o", "next.png"});
  EXPECT_EQ(next.exitCode, 0) << next.err;
  EXPECT_EQ(Outputs(), std::vector<std::string>{"next.png"});
}

}  // namespace
