// The engine against a manager and a source that follow the Working Group's Linux conventions
// (wg-convention/): memory from the manager's plain allocator, notifications only through the
// registered callback, TIFF in the native handle, unknown triplets refused.
#include "wg-convention/WgConventionControl.h"

#include "bitmap/Bitmap.h"
#include "io/IOParams.h"
#include "platform/FileSystem.h"
#include "platform/MessageQueue.h"
#include "platform/Module.h"
#include "settings/GlobalSettings.h"
#include "support/LibraryTest.h"
#include "twain/engine/TwainAcquire.h"
#include "twain/engine/TwainLog.h"
#include "twain/engine/TwainModeless.h"
#include "twain/engine/TwainSession.h"
#include "twain/params/TwainParams.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include "support/BuildTree.h"

namespace {

using wgdouble::Notify;

// The name the fixture source reports, which Params selects by and the listing test compares
// against.
constexpr const char* kScanner = "WG Convention Scanner";

class WgConventionTest : public test_support::LibraryTest {
 protected:
  // Each test gets a new folder from mkdtemp for its log, loads the fixture manager library and
  // resets its control block so the recorded flags, counts and handles start empty for this test.
  void SetUp() override {
    LibraryTest::SetUp();
    char pattern[] = "/tmp/twain-wg-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    fFolder = pattern;
    fManager = platform::Module::Load(test_support::FixturePath("wg-convention") + "/libtwaindsm.so");
    fControl = fManager.Entry<WgDoubleControlProc>("WgDouble_Control")();
    fControl->Reset();
    // The system library folder points at the fixture folder and the system manager search is off,
    // so the engine loads this manager rather than any other.
    platform::SetSystemLibraryFolder(test_support::FixturePath("wg-convention").c_str());
    OVTW_SetSystemManagerSearch(false);
    OVGlobalSettings().SetReleaseTwainResources(true);
    OVGlobalSettings().SetIsInsideTwain(false);
    OVTW_SetLogFile((fFolder / "engine.log").string());
  }
  // Undoes the SetUp settings, then drains the message queue so a message posted during this test
  // is not dispatched in the next one; remove_all takes an error_code so a folder that cannot be
  // removed does not throw.
  void TearDown() override {
    OVTW_SetLogFile("");
    platform::SetSystemLibraryFolder("");
    OVTW_SetSystemManagerSearch(true);
    OVGlobalSettings().SetReleaseTwainResources(false);
    platform::MSG leftover;
    while (platform::PeekMessage(leftover, 0, platform::PM_REMOVE)) {}
    std::error_code ignored;
    std::filesystem::remove_all(fFolder, ignored);
    LibraryTest::TearDown();
  }

  wgdouble::Control& Control() { return *fControl; }

  // Uses EXPECT rather than ASSERT for the selection because gtest's ASSERT macros can only be
  // used in functions returning void; both resolution axes get the same dpi.
  std::unique_ptr<TOVTwainParams> Params(int pixelType, double dpi, bool buffered) {
    auto params = std::make_unique<TOVTwainParams>();
    params->SetVisibleDialog(false);
    EXPECT_TRUE(params->SelectSourceByName(kScanner));
    params->PixelType().SetCurrentValue(pixelType);
    params->XResolution().SetCurrentValue(dpi);
    params->YResolution().SetCurrentValue(dpi);
    params->SetBufferedTransfer(buffered);
    return params;
  }

  // Matches a line that contains " : " followed by the text and also ends with the text, so the
  // text must be the whole tail after a separator, as in "OVTW_OpenSource : DAT_CALLBACK
  // registered".
  bool LogHas(const std::string& text) const {
    std::ifstream in(fFolder / "engine.log");
    std::string line;
    while (std::getline(in, line)) {
      if (line.find(" : " + text) != std::string::npos && line.size() >= text.size() &&
          line.compare(line.size() - text.size(), text.size(), text) == 0) {
        return true;
      }
    }
    return false;
  }

  // Every pixel of the page the source scanned, as the container holds it (blue first).
  static void ExpectPage(const TOVBitmap& bitmap, int pixelType, double dpi) {
    // Width and height come from the fixture's page formulas for the dpi, and every page arrives
    // as 24-bit whatever the scanned pixel type.
    ASSERT_EQ(bitmap.Width(), wgdouble::PageWidth(dpi));
    ASSERT_EQ(bitmap.Height(), wgdouble::PageHeight(dpi));
    ASSERT_EQ(bitmap.PixelFormat(), ov24RGB);
    for (int y = 0; y < bitmap.Height(); ++y) {
      // ScanLine is called through a const_cast because the bitmap is only read here.
      const std::uint8_t* row = const_cast<TOVBitmap&>(bitmap).ScanLine(y);
      for (int x = 0; x < bitmap.Width(); ++x) {
        const std::uint8_t red = wgdouble::PageSample(x, y, 0);
        // For gray, green and blue must equal the channel-0 sample, so a gray page reads as three
        // equal bytes per pixel.
        const std::uint8_t green = pixelType == TWPT_RGB ? wgdouble::PageSample(x, y, 1) : red;
        const std::uint8_t blue = pixelType == TWPT_RGB ? wgdouble::PageSample(x, y, 2) : red;
        // Each pixel is stored blue at offset 0, green at 1 and red at 2.
        ASSERT_EQ(row[3 * x + 2], red) << x << "," << y;
        ASSERT_EQ(row[3 * x + 1], green) << x << "," << y;
        ASSERT_EQ(row[3 * x + 0], blue) << x << "," << y;
      }
    }
  }

  std::filesystem::path fFolder;

 private:
  platform::Module fManager;
  wgdouble::Control* fControl = nullptr;
};

TEST_F(WgConventionTest, ListsTheSourceAsATwainTwoApplication) {
  TOVTwainParams params;
  params.FillSourceList();
  ASSERT_EQ(params.SourceCount(), 1);
  EXPECT_EQ(params.SourceName(0), kScanner);
  // The control records that the engine declared itself a TWAIN 2 application, that it was given
  // an entry point and that no triplet was refused.
  EXPECT_TRUE(Control().appDeclaredTwain2);
  EXPECT_TRUE(Control().entryPointGiven);
  EXPECT_TRUE(Control().refused.empty());
}

TEST_F(WgConventionTest, ReadsCapabilitiesFromCallocContainers) {
  TOVTwainParams params;
  ASSERT_TRUE(params.SelectSourceByName(kScanner));
  ASSERT_TRUE(params.GetFromScanner());
  ASSERT_EQ(params.XResolution().Count(), 3);
  EXPECT_EQ(params.XResolution().Items(2), 200);
  EXPECT_EQ(params.XResolution().CurrentValue(), 100);
  ASSERT_EQ(params.PixelType().Count(), 2);
  EXPECT_EQ(params.PixelType().CurrentValue(), TWPT_RGB);
  // Every container the source made was freed through the manager, and nothing we sent came
  // from anywhere else.
  EXPECT_TRUE(Control().live.empty());
  // Counts handles the source received that the manager did not allocate; there must be none.
  EXPECT_EQ(Control().foreignHandles, 0);
}

struct AcquireCase {
  const char* name;
  Notify notify;
  TW_UINT16 callback;  // what the manager accepts: DAT_CALLBACK, DAT_CALLBACK2 or nothing (0)
  bool buffered;
  int pixelType;
  double dpi;
};

class WgConventionAcquireTest : public WgConventionTest, public ::testing::WithParamInterface<AcquireCase> {};

TEST_P(WgConventionAcquireTest, NegotiatesAndTakesThePage) {
  const AcquireCase& c = GetParam();
  // Turns the case into manager behaviour: a callback is offered only when the case names one, and
  // DAT_CALLBACK2 alone when that is the one named.
  Control().notify = c.notify;
  Control().offerCallback = c.callback != 0;
  Control().onlyCallback2 = c.callback == DAT_CALLBACK2;
  auto params = Params(c.pixelType, c.dpi, c.buffered);
  TOVBitmap bitmap;
  TIOParams io;
  ASSERT_TRUE(OVTW_Acquire(&bitmap, false, params.get(), false, 0, &params->TwainShared, nullptr, &io, {}));
  // What was negotiated reached the source, and the page came back whole.
  EXPECT_EQ(Control().resolution, c.dpi);
  EXPECT_EQ(Control().pixelType, c.pixelType);
  EXPECT_EQ(Control().xferMech, c.buffered ? TWSX_MEMORY : TWSX_NATIVE);
  ExpectPage(bitmap, c.pixelType, c.dpi);
  EXPECT_EQ(io.DpiX(), static_cast<int>(c.dpi));
  // The callback the engine registered must be the one offered, or 0 when the manager offered
  // none.
  EXPECT_EQ(Control().callbackRegistered, c.callback);
  EXPECT_TRUE(Control().live.empty());
  EXPECT_EQ(Control().foreignHandles, 0);
  // The streamed message is evaluated only when the expectation fails, so front() is only reached
  // on a non-empty list.
  EXPECT_TRUE(Control().refused.empty()) << Control().refused.front().first;
  // The log line expected depends on the callback the case offers.
  EXPECT_TRUE(LogHas(c.callback == 0               ? "OVTW_OpenSource : no callback, the source is polled"
                     : c.callback == DAT_CALLBACK2 ? "OVTW_OpenSource : DAT_CALLBACK2 registered"
                                                   : "OVTW_OpenSource : DAT_CALLBACK registered"));
  // The inside-TWAIN setting is off again once the acquisition has returned.
  EXPECT_FALSE(OVGlobalSettings().IsInsideTwain());
}

// Seven pairings cover native and memory transfer against a callback made inside enable, a
// callback from another thread, a manager offering only DAT_CALLBACK2, and a polled source, across
// RGB and gray at three resolutions; the lambda turns each case name into the test name.
INSTANTIATE_TEST_SUITE_P(
    Pairings, WgConventionAcquireTest,
    ::testing::Values(
        AcquireCase{"NativeTiffCallbackInEnable", Notify::CallbackInEnable, DAT_CALLBACK, false, TWPT_RGB, 150},
        AcquireCase{"NativeTiffCallbackFromThread", Notify::CallbackThread, DAT_CALLBACK, false, TWPT_GRAY, 100},
        AcquireCase{"NativeTiffOnlyCallback2", Notify::CallbackThread, DAT_CALLBACK2, false, TWPT_RGB, 100},
        AcquireCase{"NativeTiffPolled", Notify::ProcessEvent, 0, false, TWPT_GRAY, 200},
        AcquireCase{"BufferedCallbackInEnable", Notify::CallbackInEnable, DAT_CALLBACK, true, TWPT_GRAY, 150},
        AcquireCase{"BufferedCallbackFromThread", Notify::CallbackThread, DAT_CALLBACK, true, TWPT_RGB, 200},
        AcquireCase{"BufferedPolled", Notify::ProcessEvent, 0, true, TWPT_RGB, 100}),
    [](const auto& info) { return std::string(info.param.name); });

// A modeless session has no loop of its own that could ask the source again: with a manager
// that neither calls back nor posts, the page still has to arrive while the application's
// loop only dispatches what comes.
TEST_F(WgConventionTest, ModelessSessionAsksASourceThatCannotCallBack) {
  // The source only reports through the event call and no callback is offered, so the engine has
  // nothing but its own asking to learn that a page is ready.
  Control().notify = Notify::ProcessEvent;
  Control().offerCallback = false;
  auto params = Params(TWPT_RGB, 100, true);
  TIOParams io;
  int pages = 0;
  bool closed = false;
  // The page callback counts pages and checks each one; the close callback records that the
  // session ended.
  pgrec session = OVTWAINAcquireOpen(
      params.get(), &params->TwainShared, &io, false, nullptr,
      [&](TOVBitmap* bitmap, TIOParams*&, int, int) {
        ++pages;
        ExpectPage(*bitmap, TWPT_RGB, 100);
      },
      [&] { closed = true; });
  ASSERT_NE(session, nullptr);
  // Pumps the queue for up to 10 seconds until a page arrives, sleeping 1 ms whenever the queue is
  // empty instead of spinning.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (pages == 0 && std::chrono::steady_clock::now() < deadline) {
    platform::MSG msg;
    if (!platform::PeekMessage(msg, 0, platform::PM_REMOVE)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    platform::TranslateMessage(msg);
    platform::DispatchMessage(msg);
  }
  EXPECT_EQ(pages, 1);
  // No callback was registered, so the page came through the engine asking the source.
  EXPECT_EQ(Control().callbackRegistered, 0);
  // Closing the session must run the close callback and leave no container unfreed.
  OVTWAINAcquireClose(session);
  EXPECT_TRUE(closed);
  EXPECT_TRUE(Control().live.empty());
}

struct BogusNative {
  const char* name;
  std::vector<std::uint8_t> bytes;
};

class WgConventionBogusNativeTest : public WgConventionTest, public ::testing::WithParamInterface<BogusNative> {};

TEST_P(WgConventionBogusNativeTest, IsAFailedTransfer) {
  // These bytes are what the source hands over as its native image, in place of a real page.
  Control().nativeImage = GetParam().bytes;
  auto params = Params(TWPT_RGB, 100, false);
  TOVBitmap bitmap;
  TIOParams io;
  // No image: the acquisition fails and says why.
  EXPECT_FALSE(OVTW_Acquire(&bitmap, false, params.get(), false, 0, &params->TwainShared, nullptr, &io, {}));
  EXPECT_EQ(params->LastError, TWRC_FAILURE);
  // The error text must mention the native image, so the failure is traced to the image rather
  // than to the negotiation.
  EXPECT_NE(params->LastErrorStr.find("native image"), std::string::npos) << params->LastErrorStr;
  EXPECT_TRUE(Control().live.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Headers, WgConventionBogusNativeTest,
    ::testing::Values(
        // A DIB header size of 41 bytes: no DIB has one.
        BogusNative{"DibHeaderOfFortyOneBytes", {41, 0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0}},
        // Neither TIFF nor DIB.
        BogusNative{"PngSignature", {0x89, 'P', 'N', 'G', 13, 10, 26, 10}},
        // A TIFF whose only strip lies 1 GiB further on.
        BogusNative{"TiffStripBeyondAnyBlock",
                    {'I',  'I', 42, 0, 8, 0, 0, 0, 2,  0,                          //
                     0x11, 1,   4,  0, 1, 0, 0, 0, 0,  0, 0, 0x40,                 // StripOffsets 1 GiB
                     0x17, 1,   4,  0, 1, 0, 0, 0, 16, 0, 0, 0,    0, 0, 0, 0}}),  // StripByteCounts 16
    [](const auto& info) { return std::string(info.param.name); });

struct LyingCount {
  const char* name;
  bool sizedMemory;
  TW_UINT32 claimed;
};

class WgConventionLyingCountTest : public WgConventionTest, public ::testing::WithParamInterface<LyingCount> {};

TEST_P(WgConventionLyingCountTest, RefusesTheContainer) {
  // Whether the manager's blocks carry their size, and how many resolution items the source's
  // container claims to hold.
  Control().sizedMemory = GetParam().sizedMemory;
  Control().resolutionItemsClaimed = GetParam().claimed;
  TOVTwainParams params;
  ASSERT_TRUE(params.SelectSourceByName(kScanner));
  params.GetFromScanner();
  // The resolutions are not taken from a container that cannot hold them; the pixel types,
  // honest, still are.
  EXPECT_EQ(params.XResolution().Count(), 0);
  EXPECT_EQ(params.PixelType().Count(), 2);
  EXPECT_TRUE(Control().live.empty());
}

// A sized block that holds three items but claims 4, and an unsized block whose claimed count lies
// beyond the engine's limit.
INSTANTIATE_TEST_SUITE_P(Memories, WgConventionLyingCountTest,
                         ::testing::Values(LyingCount{"SizedBlockHoldsThree", true, 4},
                                           LyingCount{"UnsizedBeyondTheCap", false, 0x10000000}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
