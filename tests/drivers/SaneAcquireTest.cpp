// The engine, unchanged, scanning from SANE's test backend: TOVTwainParams lists and opens the
// SANE source through our manager and OVTW_Acquire brings the page into the image container,
// by memory strips and by native transfer. The backend's own options travel in the parameter
// set's source settings, as a saved profile would carry them.
#include "SaneTestSupport.h"

#include "bitmap/Bitmap.h"
#include "io/IOParams.h"
#include "platform/FileSystem.h"
#include "platform/MessageQueue.h"
#include "platform/Module.h"
#include "settings/GlobalSettings.h"
#include "support/LibraryTest.h"
#include "twain/engine/TwainAcquire.h"
#include "twain/params/TwainParams.h"
#include "twaindsm/DsmHooks.h"

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>
#include "support/BuildTree.h"

namespace drivertests {
namespace {

// Fixture for the engine cases: it gives the manager a temporary source folder holding only a link
// to Sane.ds plus a "temp" folder, and sets the global TWAIN settings before each test. It skips
// every test when SaneTestBackendProblem() reports a problem.
class SaneAcquireTest : public test_support::LibraryTest {
 protected:
  void SetUp() override {
    const std::string problem = SaneTestBackendProblem();
    // The skip comes before LibraryTest::SetUp, so a skipped test leaves folder_ empty, and
    // TearDown uses that to leave LibraryTest untouched as well.
    if (!problem.empty()) GTEST_SKIP() << "SANE's test backend is unavailable: " << problem;
    LibraryTest::SetUp();
    // mkdtemp replaces the XXXXXX in place, so the template has to be a writable array and not a
    // string literal.
    char pattern[] = "/tmp/sane-acquire-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    std::filesystem::create_directory(folder_ / "temp");
    // The link is the only source in the folder that the manager is pointed at below. The engine
    // therefore reaches the SANE source alone, through the real libtwaindsm.so.
    std::filesystem::create_symlink(std::filesystem::path(test_support::TwainSourceDir()) / "Sane.ds", folder_ / "Sane.ds");
    manager_ = platform::Module::Load(std::string(test_support::LibDir()) + "/libtwaindsm.so");
    // TearDown passes nullptr to the same entry to undo this folder before the temporary folder is
    // removed.
    manager_.Entry<TwainDsmSetSourceFolderProc>(kTwainDsmSetSourceFolderName)(folder_.c_str());
    platform::SetSystemLibraryFolder(test_support::LibDir());
    auto& settings = OVGlobalSettings();
    settings.SetReleaseTwainResources(true);
    settings.SetIsInsideTwain(false);
    // One mebibyte (1048576 bytes) for each transfer buffer the engine asks for.
    settings.SetTwainTransferBufferSize(1048576);
    // The temporary path is given with a trailing "/", so it names the "temp" folder created
    // above.
    settings.SetDefTempPath((folder_ / "temp").string() + "/");
  }
  void TearDown() override {
    // folder_ is empty only when SetUp skipped the test, so neither this fixture's set-up nor
    // LibraryTest's ran.
    if (folder_.empty()) return;
    platform::SetSystemLibraryFolder("");
    if (manager_) manager_.Entry<TwainDsmSetSourceFolderProc>(kTwainDsmSetSourceFolderName)(nullptr);
    platform::MSG leftover;
    // Drains every message left in the queue, so the next test does not start with notifications
    // from this one.
    while (platform::PeekMessage(leftover, 0, platform::PM_REMOVE)) {}
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing inside TearDown.
    std::filesystem::remove_all(folder_, ignored);
    LibraryTest::TearDown();
  }

  // A parameter set for the first test device with the dialog hidden, the backend's picture
  // and switches in the source settings, and the frame in inches.
  std::unique_ptr<TOVTwainParams> Params(const std::string& options, int pixelType, int bitDepth, double dpi,
                                         double widthMm, double heightMm) {
    // The parameter set starts from the first test device. The caller's options follow the
    // "sane-source-settings 1" header line in the source settings.
    auto params = std::make_unique<TOVTwainParams>();
    params->SetVisibleDialog(false);
    EXPECT_TRUE(params->SelectSourceByName(kTestDevice0));
    const std::string text = "sane-source-settings 1\n" + options;
    params->SourceSettings().WriteBuffer(text.data(), text.size());
    params->PixelType().SetCurrentValue(pixelType);
    params->BitDepth().SetCurrentValue(bitDepth);
    params->XResolution().SetCurrentValue(dpi);
    params->YResolution().SetCurrentValue(dpi);
    params->SetAcquireFrameEnabled(true);
    params->SetAcquireFrame(0, 0);
    params->SetAcquireFrame(1, 0);
    // Millimetres become inches. For example, 40 mm / 25.4 = 1.575 in, which at 254 dpi is 400
    // pixels.
    params->SetAcquireFrame(2, widthMm / 25.4);
    params->SetAcquireFrame(3, heightMm / 25.4);
    // Memory transfer is on and file transfer is off. Native transfer is chosen per call by
    // OVTW_Acquire's own argument.
    params->SetBufferedTransfer(true);
    params->SetFileTransfer(false);
    return params;
  }

  std::filesystem::path folder_;
  platform::Module manager_;
};

// Encodes one backend option for the source settings, with each string length-prefixed.
// Option("test-picture", "Grid") gives "option 12:test-picture s 4:Grid\n", and
// Option("three-pass", "1") gives "option 10:three-pass n 1\n". A value made only of digits and
// '-' is written as a number; "SANE_STATUS_JAMMED" is written as a string.
std::string Option(const std::string& name, const std::string& value) {
  const bool number = value.find_first_not_of("-0123456789") == std::string::npos;
  const auto escaped = [](const std::string& s) { return std::to_string(s.size()) + ":" + s; };
  return "option " + escaped(name) + (number ? " n " + value : " s " + escaped(value)) + "\n";
}

TEST_F(SaneAcquireTest, TheParameterSetListsTheSaneDevicesAndReadsTheirCapabilities) {
  TOVTwainParams params;
  // The manager sees exactly the backend's two test devices, in this order.
  ASSERT_EQ(params.SourceCount(), 2);
  EXPECT_EQ(params.SourceName(0), kTestDevice0);
  EXPECT_EQ(params.SourceName(1), kTestDevice1);
  ASSERT_TRUE(params.SelectSourceByName(kTestDevice0));
  EXPECT_EQ(params.PixelType().CurrentValue(), TWPT_GRAY) << "the backend starts in grey";
  EXPECT_EQ(params.XResolution().CurrentValue(), 50) << "test.conf's resolution";
}

// One engine scenario: the requested TWAIN pixel type and depth, whether native transfer is used,
// the container format expected, and the backend's three-pass switch.
struct EngineCase {
  const char* name;
  int pixelType, bitDepth;
  bool native;
  TOVPixelFormat format;
  bool threePass = false;
};

// gtest prints a failing parameter through PrintTo, so the case's name appears instead of its raw
// bytes.
void PrintTo(const EngineCase& c, std::ostream* out) { *out << c.name; }

class SaneAcquireKinds : public SaneAcquireTest, public ::testing::WithParamInterface<EngineCase> {};

TEST_P(SaneAcquireKinds, TheGridLandsInTheContainer) {
  const EngineCase c = GetParam();
  auto params = Params(Option("test-picture", "Grid") + Option("three-pass", c.threePass ? "1" : "0"), c.pixelType,
                       c.bitDepth, 254, 40, 30);
  TOVBitmap bitmap;
  TIOParams io;
  io.BitsPerSample = -1;
  io.SamplesPerPixel = -1;
  // The empty last argument means no page callback, so the single page lands in bitmap.
  ASSERT_TRUE(OVTW_Acquire(&bitmap, false, params.get(), c.native, 0, &params->TwainShared, nullptr, &io, {}));
  // A 40 x 30 mm frame at 254 dpi: 40 / 25.4 * 254 = 400 by 30 / 25.4 * 254 = 300.
  ASSERT_EQ(bitmap.Width(), 400);
  ASSERT_EQ(bitmap.Height(), 300);
  EXPECT_EQ(bitmap.PixelFormat(), c.format);
  EXPECT_EQ(io.DpiX(), 254);
  // Squares of 10 mm (100 pixels), white at the top left; every byte of a pixel is 0 or 0xFF.
  const std::size_t bytesPerPixel = c.format == ov24RGB ? 3 : c.format == ov16g ? 2 : c.format == ov48RGB ? 6 : 1;
  // Each square is 100 pixels, alternating from a white top left. (105,5) and (5,105) are its
  // neighbours, (105,105) is diagonal and white again, and (399,299) lies in square column 3, row
  // 2, an odd sum, so it is black.
  for (auto [x, y, white] : {std::tuple{5, 5, true}, std::tuple{105, 5, false}, std::tuple{5, 105, false},
                             std::tuple{105, 105, true}, std::tuple{399, 299, false}}) {
    const std::uint8_t* row = bitmap.ScanLine(y);
    if (c.format == ov1g) {
      // Lineart packs eight pixels a byte, most significant bit first, with 1 for white. For x =
      // 105 that is byte 13, bit 6.
      EXPECT_EQ((row[x / 8] >> (7 - x % 8)) & 1, white ? 1 : 0) << x << "," << y;
      continue;
    }
    for (std::size_t b = 0; b < bytesPerPixel; ++b)
      EXPECT_EQ(row[x * bytesPerPixel + b], white ? 0xFF : 0x00) << x << "," << y << " byte " << b;
  }
}

// Grey at 8 bits by strips is expected in ov24RGB, so all three bytes of each pixel are checked.
// The name generator turns each case's name into the test's suffix.
INSTANTIATE_TEST_SUITE_P(Engine, SaneAcquireKinds,
                         ::testing::Values(EngineCase{"Color8Strips", TWPT_RGB, 24, false, ov24RGB},
                                           EngineCase{"Color8Native", TWPT_RGB, 24, true, ov24RGB},
                                           EngineCase{"Gray16Native", TWPT_GRAY, 16, true, ov16g},
                                           EngineCase{"Gray8Strips", TWPT_GRAY, 8, false, ov24RGB},
                                           EngineCase{"LineartStrips", TWPT_BW, 1, false, ov1g},
                                           EngineCase{"ThreePassStrips", TWPT_RGB, 24, false, ov24RGB, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SaneAcquireTest, AHandScannerPageOfUnknownLengthArrivesWhole) {
  auto params = Params(Option("test-picture", "Solid white") + Option("hand-scanner", "1"), TWPT_GRAY, 8, 300, 80, 100);
  TOVBitmap bitmap;
  TIOParams io;
  ASSERT_TRUE(OVTW_Acquire(&bitmap, false, params.get(), false, 0, &params->TwainShared, nullptr, &io, {}));
  EXPECT_EQ(bitmap.Width(), 1299);
  // These are the backend's own page size for a hand scanner, not the 80 x 100 mm frame at 300
  // dpi.
  EXPECT_EQ(bitmap.Height(), 2007);
}

TEST_F(SaneAcquireTest, TheFeederBringsItsTenPagesEachInAContainerOfItsOwn) {
  auto params = Params(Option("test-picture", "Grid"), TWPT_GRAY, 8, 50, 40, 30);
  params->SetFeederEnabled(true);
  TIOParams io;
  std::vector<TOVBitmap*> containers;
  int whiteCorners = 0;
  // Called once per page with a container of its own; each pointer is kept only to count the
  // pages.
  auto onPage = [&](TOVBitmap* b, TIOParams*&, int dpiX, int dpiY) {
    containers.push_back(b);
    EXPECT_EQ(dpiX, 50);
    EXPECT_EQ(dpiY, 50);
    // 40 / 25.4 * 50 = 78.7, so the width comes out as 78.
    EXPECT_EQ(b->Width(), 78) << "40 mm at 50 dpi";
    // The height check keeps ScanLine from being called on an empty page.
    if (b->Height() > 0 && b->ScanLine(0)[0] == 0xFF) ++whiteCorners;
  };
  // No container is passed, and the second argument is true, so every page reaches onPage instead.
  ASSERT_TRUE(OVTW_Acquire(nullptr, true, params.get(), true, 0, &params->TwainShared, nullptr, &io, onPage));
  EXPECT_EQ(containers.size(), 10u) << "the test feeder holds ten sheets";
  EXPECT_EQ(whiteCorners, 10);
}

TEST_F(SaneAcquireTest, AJammedPageFailsTheAcquisition) {
  // The backend's reads return SANE_STATUS_JAMMED, which must make OVTW_Acquire return false.
  auto params = Params(Option("read-return-value", "SANE_STATUS_JAMMED"), TWPT_GRAY, 8, 50, 50, 50);
  TOVBitmap bitmap;
  TIOParams io;
  EXPECT_FALSE(OVTW_Acquire(&bitmap, false, params.get(), false, 0, &params->TwainShared, nullptr, &io, {}));
  // The failed acquisition must not leave the "inside TWAIN" flag set.
  EXPECT_FALSE(OVGlobalSettings().IsInsideTwain());
}

}  // namespace
}  // namespace drivertests
