// The engine driven as a client drives it, against scripted sources that misbehave: a
// parameter set never read before a modeless session, handlers and files that raise in the
// middle of a transfer, buffers that cannot be had, pages that never end and strips that lie
// about their size. Every case must end with the source and the manager closed.
#include "TwainTestSupport.h"

#include "bitmap/Bitmap.h"
#include "io/IOParams.h"
#include "io/ProgressRec.h"
#include "library/Library.h"
#include "settings/GlobalSettings.h"
#include "twain/engine/TwainAcquire.h"
#include "twain/engine/TwainLog.h"
#include "twain/engine/TwainModeless.h"
#include "twain/params/TwainParams.h"

#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <chrono>
#include <thread>

namespace {

using namespace twaintest;

// A strip loop that the engine never ends is stopped by the source after this many strips,
// so that the fault shows as a failed expectation instead of a hang.
constexpr int kStripGuard = 3000;

class EngineFaultTest : public EngineTest {
 protected:
  void SetUp() override {
    // Built first, as the program does: the format registry reads transferred files.
    fLibrary = std::make_unique<TOVLibrary>();
    EngineTest::SetUp();
    fParams = std::make_unique<TOVTwainParams>();
    fParams->SetVisibleDialog(false);
  }
  void TearDown() override {
    OVGlobalSettings().SetTwainMaxPageRows(65536);
    OVGlobalSettings().SetTwainTransferIdleTimeout(60000);
    fParams.reset();
    EngineTest::TearDown();
    fLibrary.reset();
  }

  // The scripted source "Scanner" that announces a transfer as soon as it is enabled.
  fakedsm::FakeTransfer& Source(const TW_IMAGEINFO& info, TW_UINT32 preferred = 65536) {
    Script().sources = {Flatbed("Scanner")};
    fakedsm::FakeTransfer& t = Script().sources[0].transfer;
    t.announce = true;
    t.info = info;
    t.preferred = preferred;
    return t;
  }

  bool Acquire(bool multi, TProgressRec* progress = nullptr, TOVMultiCallBack onPage = {}) {
    return OVTW_Acquire(&fBitmap, multi, fParams.get(), false, 0, &fParams->TwainShared, progress, &fIO,
                        std::move(onPage));
  }

  // Whatever the session reached is taken down: pending images ended, the source disabled
  // and closed, the manager closed, the engine free for the next call.
  void ExpectEverythingClosed() {
    EXPECT_FALSE(Calls(DAT_USERINTERFACE, MSG_DISABLEDS).empty());
    EXPECT_EQ(Calls(DAT_IDENTITY, MSG_CLOSEDS).size(), Calls(DAT_IDENTITY, MSG_OPENDS).size());
    EXPECT_TRUE(Script().openSources.empty());
    EXPECT_EQ(Calls(DAT_PARENT, MSG_CLOSEDSM).size(), Calls(DAT_PARENT, MSG_OPENDSM).size());
    EXPECT_EQ(Script().sources[0].transfer.pending, 0);
    EXPECT_FALSE(OVGlobalSettings().IsInsideTwain());
  }

  std::unique_ptr<TOVLibrary> fLibrary;
  std::unique_ptr<TOVTwainParams> fParams;
  TOVBitmap fBitmap;
  TIOParams fIO;
};

// A modeless session on a parameter set that never read the device: the capabilities are
// read through the session itself, which opens the source once, and the manager stays
// loaded under it whether or not resources are released between sessions.
TEST_F(EngineFaultTest, AModelessSessionReadsAnUnreadParameterSetThroughItself) {
  for (bool release : {true, false}) {
    SCOPED_TRACE(release ? "released between sessions" : "kept between sessions");
    Script().Reset();
    Script().sources = {Flatbed("Scanner")};
    OVGlobalSettings().SetReleaseTwainResources(release);
    TOVTwainParams params;
    int closed = 0;
    pgrec session = OVTWAINAcquireOpen(&params, &params.TwainShared, &fIO, false, nullptr, {}, [&] { ++closed; });
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(Calls(DAT_IDENTITY, MSG_OPENDS).size(), 1u);
    EXPECT_TRUE(Calls(DAT_IDENTITY, MSG_CLOSEDS).empty());
    EXPECT_TRUE(params.CapabilitiesValid());
    EXPECT_EQ(params.Capabilities().fXResolution.CurrentValue(), 200);
    EXPECT_TRUE(LogHas("OVTW_SetCapabilities : ICAP_PIXELTYPE"));
    OVTWAINAcquireClose(session);
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(Script().openSources.empty());
  }
}

// Handlers of the caller's that raise in the middle of a transfer: the session is taken down
// from wherever the transfer was, and the exception reaches the caller afterwards.
TEST_F(EngineFaultTest, AHandlerThatRaisesDuringATransferLeavesNothingOpen) {
  struct Case {
    const char* what;
    bool multi;
    bool throwInProgress;
  };
  for (const Case& c : {Case{"progress handler, one image", false, true},
                        Case{"progress handler, every image", true, true}, Case{"per-image callback", true, false}}) {
    SCOPED_TRACE(c.what);
    Script().Reset();
    fakedsm::FakeTransfer& t = Source(PageInfo(64, 40, 8));
    int row = 0;
    t.strip = [&row](TW_IMAGEMEMXFER& strip, TW_UINT16&) {
      const TW_UINT16 rc = DeliverRows(strip, 64, 64, static_cast<std::uint32_t>(row), 10,
                                       row + 10 >= 40 ? TWRC_XFERDONE : TWRC_SUCCESS);
      row += 10;
      return rc;
    };
    TAbortFlag aborting{false};
    TProgressRec progress;
    progress.Aborting = &aborting;
    if (c.throwInProgress) progress.fOnProgress = [](TObject*, int) { throw std::runtime_error("handler"); };
    auto onPage = [&](TOVBitmap*, TIOParams*&, int, int) {
      if (!c.throwInProgress) throw std::runtime_error("callback");
    };
    EXPECT_THROW(Acquire(c.multi, &progress, onPage), std::runtime_error);
    ExpectEverythingClosed();
  }
}

// A file transfer whose file is a truncated BMP: the reader's failure is a failed transfer,
// reported as false with the reason kept, and the session still ends cleanly.
TEST_F(EngineFaultTest, ATruncatedTransferFileIsAFailedTransferNotAnException) {
  fakedsm::FakeTransfer& t = Source(PageInfo(64, 64, 24));
  std::vector<std::uint8_t> bmp(54, 0);
  const auto put32 = [&](std::size_t at, std::uint32_t v) { std::memcpy(bmp.data() + at, &v, 4); };
  bmp[0] = 'B';
  bmp[1] = 'M';
  put32(2, 54 + 64 * 64 * 3);
  put32(10, 54);
  put32(14, 40);
  put32(18, 64);
  put32(22, 64);
  bmp[26] = 1;
  bmp[28] = 24;
  bmp.resize(54 + 100);  // the pixels stop after a few rows' worth of bytes
  t.file = bmp;
  fParams->SetFileTransfer(true);
  bool acquired = true;
  EXPECT_NO_THROW(acquired = Acquire(false));
  EXPECT_FALSE(acquired);
  EXPECT_EQ(fParams->LastError, TWRC_FAILURE);
  EXPECT_EQ(fParams->LastErrorStr.rfind("Cannot load the transferred file", 0), 0u) << fParams->LastErrorStr;
  ExpectEverythingClosed();
}

// No process-wide limit on address space can be set under the sanitizers, which reserve
// their shadow memory up front.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSpaceLimitable = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSpaceLimitable = false;
#else
constexpr bool kAddressSpaceLimitable = true;
#endif
#else
constexpr bool kAddressSpaceLimitable = true;
#endif

// Lowers the process's address space limit so that a buffer of a few GiB cannot be had.
class AddressSpaceLimit {
 public:
  AddressSpaceLimit() {
    getrlimit(RLIMIT_AS, &fOld);
    long kib = 0;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("VmSize:", 0) == 0) kib = std::atol(line.c_str() + 7);
    rlimit lowered = fOld;
    lowered.rlim_cur = static_cast<rlim_t>(kib) * 1024 + (rlim_t{1} << 30);
    setrlimit(RLIMIT_AS, &lowered);
  }
  ~AddressSpaceLimit() { setrlimit(RLIMIT_AS, &fOld); }
  AddressSpaceLimit(const AddressSpaceLimit&) = delete;
  AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;

 private:
  rlimit fOld{};
};

// The source prefers a buffer the engine cannot allocate and refuses every other size: one
// reallocation, then the failure ends the transfer, in both routines.
TEST_F(EngineFaultTest, APreferredBufferThatCannotBeHadIsAskedForOnce) {
  if (!kAddressSpaceLimitable) GTEST_SKIP() << "address space cannot be limited under the sanitizers";
  for (bool multi : {false, true}) {
    SCOPED_TRACE(multi ? "every image" : "one image");
    Script().Reset();
    OVTW_SetLogFile(LogPath());
    constexpr TW_UINT32 kPreferred = 0xFFFF0000u;
    fakedsm::FakeTransfer& t = Source(PageInfo(64, 40, 8), kPreferred);
    int calls = 0;
    t.strip = [&calls](TW_IMAGEMEMXFER& strip, TW_UINT16& condition) -> TW_UINT16 {
      if (++calls > kStripGuard) return TWRC_CANCEL;
      if (strip.Memory.TheMem == nullptr || strip.Memory.Length != kPreferred) {
        condition = TWCC_BADVALUE;
        return TWRC_FAILURE;
      }
      return DeliverRows(strip, 64, 64, 0, 40, TWRC_XFERDONE);
    };
    bool acquired = true;
    {
      const AddressSpaceLimit limit;
      acquired = Acquire(multi);
    }
    EXPECT_FALSE(acquired);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(LogCount("AllocXFerBuffer : failed!"), 2);
    ExpectEverythingClosed();
  }
}

// A page that never ends: a source answering TWRC_CHECKSTATUS for ever, and one sending
// strips of unknown length for ever. Progress is reported for every such answer, so the
// user can stop it.
TEST_F(EngineFaultTest, APageThatNeverEndsReportsProgressSoTheUserCanStopIt) {
  struct Case {
    const char* what;
    int length;
    TW_UINT16 rc;
  };
  for (const Case& c : {Case{"checking status for ever", 40, TWRC_CHECKSTATUS},
                        Case{"strips of unknown length for ever", -1, TWRC_SUCCESS}}) {
    SCOPED_TRACE(c.what);
    Script().Reset();
    fakedsm::FakeTransfer& t = Source(PageInfo(64, c.length, 8));
    int calls = 0;
    t.strip = [&calls, rc = c.rc](TW_IMAGEMEMXFER& strip, TW_UINT16&) -> TW_UINT16 {
      if (++calls > kStripGuard) return TWRC_CANCEL;
      return DeliverRows(strip, 64, 64, static_cast<std::uint32_t>(calls - 1) * 4, 4, rc);
    };
    TAbortFlag aborting{false};
    TProgressRec progress;
    progress.Aborting = &aborting;
    int reports = 0;
    progress.fOnProgress = [&](TObject*, int) {
      if (++reports == 5) aborting = true;
    };
    EXPECT_FALSE(Acquire(false, &progress));
    EXPECT_EQ(reports, 5);
    EXPECT_LT(calls, 10);
    ExpectEverythingClosed();
  }
}

// Without a progress record nobody can stop a page; it ends once it has received more than
// one image can hold. The strips of unknown length claim every byte of a 64 KiB buffer and no
// rows: nothing of them is kept.
TEST_F(EngineFaultTest, APageReceivingMoreThanOneImageHoldsEndsWithAFailure) {
  struct Case {
    const char* what;
    TW_IMAGEINFO info;
    std::function<TW_UINT16(TW_IMAGEMEMXFER&)> strip;
  };
  const Case cases[] = {
      {"rows past the end of a page, for ever", PageInfo(1 << 16, 100, 1),
       [](TW_IMAGEMEMXFER& strip) { return DeliverRows(strip, 8192, 1 << 16, 0, 64, TWRC_SUCCESS); }},
      {"no rows and every byte claimed, length unknown", PageInfo(1 << 20, -1, 8),
       [](TW_IMAGEMEMXFER& strip) {
         strip.Compression = TWCP_NONE;
         strip.BytesPerRow = 1 << 20;
         strip.Columns = 1 << 20;
         strip.Rows = 0;
         strip.XOffset = strip.YOffset = 0;
         strip.BytesWritten = 0xFFFFFFFFu;
         return static_cast<TW_UINT16>(TWRC_SUCCESS);
       }},
  };
  for (const Case& c : cases) {
    for (bool multi : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (multi ? ", every image" : ", one image"));
      Script().Reset();
      fakedsm::FakeTransfer& t = Source(c.info, 1 << 19);
      int calls = 0;
      t.strip = [&calls, &c](TW_IMAGEMEMXFER& strip, TW_UINT16&) -> TW_UINT16 {
        if (++calls > kStripGuard) return TWRC_CANCEL;
        return c.strip(strip);
      };
      int pages = 0;
      EXPECT_FALSE(Acquire(multi, nullptr, [&](TOVBitmap*, TIOParams*&, int, int) { ++pages; }));
      EXPECT_LT(calls, kStripGuard);
      EXPECT_EQ(pages, 0);
      EXPECT_EQ(fParams->LastError, TWRC_FAILURE);
      ExpectEverythingClosed();
    }
  }
}

// Several images with a known length from a source that keeps answering TWRC_CHECKSTATUS:
// the percentage never moves, yet the progress handler still hears of the page every
// quarter of a second, so the user's Cancel reaches the engine.
TEST_F(EngineFaultTest, AStandingPercentageStillReachesTheProgressHandler) {
  constexpr int kGuard = 100;
  fakedsm::FakeTransfer& t = Source(PageInfo(64, 40, 8));
  int calls = 0;
  t.strip = [&calls](TW_IMAGEMEMXFER& strip, TW_UINT16&) -> TW_UINT16 {
    if (++calls > kGuard) return TWRC_CANCEL;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return DeliverRows(strip, 64, 64, 0, 0, TWRC_CHECKSTATUS);
  };
  TAbortFlag aborting{false};
  TProgressRec progress;
  progress.Aborting = &aborting;
  int reports = 0;
  progress.fOnProgress = [&](TObject*, int) {
    if (++reports == 2) aborting = true;
  };
  int pages = 0;
  EXPECT_FALSE(Acquire(true, &progress, [&](TOVBitmap*, TIOParams*&, int, int) { ++pages; }));
  EXPECT_EQ(reports, 2);
  EXPECT_LT(calls, kGuard);
  EXPECT_EQ(pages, 0);
  ExpectEverythingClosed();
}

// Without anyone to stop it, a page is bounded by what a device can scan: no row past a
// known length, no more rows than the source's physical length at the page's resolution
// (or the library's ceiling) when the length is unknown, and no long wait without a row.
TEST_F(EngineFaultTest, APageIsBoundedByWhatADeviceCanScan) {
  struct Case {
    const char* what;
    int length;
    double physicalInches;  // 0: the source does not say
    std::uint32_t rowsPerStrip;
    TW_UINT16 rc;
    int expectedCalls;  // 0: ended by the idle time, whenever that is
    const char* why;
  };
  const Case cases[] = {
      {"rows past a known length", 40, 0, 10, TWRC_SUCCESS, 5, "rows past the end of the page, transfer ended"},
      {"unknown length past the physical length", -1, 1.0, 10, TWRC_SUCCESS, 11,
       "the page is longer than the device can scan, transfer ended"},
      {"unknown length past the library's ceiling", -1, 0, 10, TWRC_SUCCESS, 21,
       "the page is longer than the device can scan, transfer ended"},
      {"checking status for ever", 40, 0, 0, TWRC_CHECKSTATUS, 0, "no image data for 0.1 s, transfer ended"},
      {"strips without rows for ever", -1, 0, 0, TWRC_SUCCESS, 0, "no image data for 0.1 s, transfer ended"},
  };
  for (const Case& c : cases) {
    for (bool multi : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (multi ? ", every image" : ", one image"));
      Script().Reset();
      OVGlobalSettings().SetTwainMaxPageRows(200);
      OVGlobalSettings().SetTwainTransferIdleTimeout(100);
      fakedsm::FakeTransfer& t = Source(PageInfo(64, c.length, 8));
      if (c.physicalInches > 0) Script().sources[0].caps[ICAP_PHYSICALHEIGHT] = Answer(TWON_ONEVALUE, OneFix32(c.physicalInches));
      fParams = std::make_unique<TOVTwainParams>();
      fParams->SetVisibleDialog(false);
      int calls = 0;
      t.strip = [&calls, &c](TW_IMAGEMEMXFER& strip, TW_UINT16&) -> TW_UINT16 {
        if (++calls > kStripGuard) return TWRC_CANCEL;
        if (c.rowsPerStrip == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return DeliverRows(strip, 64, 64, static_cast<std::uint32_t>(calls - 1) * c.rowsPerStrip, c.rowsPerStrip,
                           c.rc);
      };
      int pages = 0;
      EXPECT_FALSE(Acquire(multi, nullptr, [&](TOVBitmap*, TIOParams*&, int, int) { ++pages; }));
      if (c.expectedCalls != 0) {
        EXPECT_EQ(calls, c.expectedCalls);
      } else {
        EXPECT_LT(calls, kStripGuard);
      }
      EXPECT_EQ(pages, 0);
      EXPECT_EQ(fParams->LastErrorStr, c.why);
      ExpectEverythingClosed();
    }
  }
}

// The first error of a session stays visible after later calls overwrite LastError.
TEST_F(EngineFaultTest, TheFirstErrorOfASessionOutlivesLaterOnes) {
  auto source = Flatbed("Scanner");
  source.forced[{DAT_CAPABILITY, MSG_GET}] = {3, TWCC_BUMMER};
  source.forced[{DAT_IMAGELAYOUT, MSG_GET}] = {7, TWCC_BUMMER};
  Script().sources = {source};
  fParams->SetAcquireFrameEnabled(true);
  fParams->GetFromScanner();
  EXPECT_EQ(fParams->LastError, 7);
  EXPECT_EQ(fParams->FirstError, 3);
  EXPECT_EQ(fParams->FirstErrorStr, "Source Manager unable to find the specified Source.");
}

}  // namespace
