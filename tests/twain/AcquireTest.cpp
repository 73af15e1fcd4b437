// The blocking acquisition's own behaviour: the user's answers in the source's dialog, a
// source that refuses to be enabled, the re-entry guard, quit messages and the windows that
// are disabled while the source runs.
#include "AcquireTestSupport.h"

#include "bitmap/Bitmap.h"
#include "io/IOParams.h"
#include "io/ProgressRec.h"
#include "platform/MessageQueue.h"
#include "settings/GlobalSettings.h"
#include "twain/engine/TwainAcquire.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

class AcquireTest : public acquiretest::VirtualScannerTest {
 protected:
  void TearDown() override {
    if (fWindow != 0) platform::DestroyWindow(fWindow);
    VirtualScannerTest::TearDown();
  }
  // The application's main window, active while it acquires.
  platform::HWND MainWindow() {
    platform::WindowParams p;
    p.className = "TForm1";
    p.topLevel = true;
    fWindow = platform::CreateWindow(p);
    platform::SetActiveWindow(fWindow);
    return fWindow;
  }
  // Posts to `window` from another thread once the modal loop has started.
  std::thread PostOnceLooping(platform::HWND window, platform::UINT msg) {
    return std::thread([this, window, msg] {
      for (int i = 0; i < 2000 && !LogHas("OVTW_ModalEventLoop"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      platform::PostMessage(window, msg, 0, 0);
    });
  }
  platform::HWND fWindow = 0;
};

TEST_F(AcquireTest, CancelInTheDialogEndsTheLoopWithoutImage) {
  UseDevices("[Cancel]\nuser = cancel\n");
  auto params = ParamsFor("Cancel", TWPT_RGB, 24, 50, true);
  TOVBitmap bitmap;
  TIOParams io;
  EXPECT_FALSE(OVTW_Acquire(&bitmap, false, params.get(), false, 0, &params->TwainShared, nullptr, &io, {}));
  EXPECT_TRUE(LogHas("OVTW_MessageHook : processed MSG_CLOSEDSREQ"));
  EXPECT_TRUE(LogHas("OVTW_CloseSourceManager : Ok"));
  EXPECT_EQ(bitmap.Width(), 0);
  EXPECT_FALSE(OVGlobalSettings().IsInsideTwain());
}

TEST_F(AcquireTest, SettingsOnlyWithOkKeepsTheSourceSettings) {
  UseDevices("[Settings]\nuser = ok\n");
  auto params = ParamsFor("Settings", TWPT_GRAY, 8, 150, true);
  params->SetShowSettingsOnly(true);
  ASSERT_EQ(params->SourceSettings().Size(), 0);
  TOVBitmap bitmap;
  TIOParams io;
  EXPECT_TRUE(OVTW_Acquire(&bitmap, false, params.get(), false, 0, &params->TwainShared, nullptr, &io, {}));
  EXPECT_TRUE(LogHas("OVTW_MessageHook : processed MSG_CLOSEDSOK"));
  EXPECT_GT(params->SourceSettings().Size(), 0);
  EXPECT_EQ(bitmap.Width(), 0);  // no image was transferred
}

TEST_F(AcquireTest, OkWithoutSettingsOnlyScansAsUsual) {
  UseDevices("[Settings]\nuser = ok\n");
  // The OK answer only closes the dialog in settings-only mode; otherwise the device scans.
  auto params = ParamsFor("Settings", TWPT_GRAY, 8, 50, true);
  TOVBitmap bitmap;
  TIOParams io;
  EXPECT_TRUE(OVTW_Acquire(&bitmap, false, params.get(), false, 0, &params->TwainShared, nullptr, &io, {}));
  EXPECT_FALSE(LogHas("OVTW_MessageHook : processed MSG_CLOSEDSOK"));
  EXPECT_EQ(bitmap.Width(), 425);
}

TEST_F(AcquireTest, RefusedEnableUnwindsAndReactivatesTheMainWindow) {
  UseDevices("[Refuses]\nenable = refuse\n");
  auto params = ParamsFor("Refuses", TWPT_RGB, 24, 50, true);
  const platform::HWND main = MainWindow();
  TOVBitmap bitmap;
  TIOParams io;
  EXPECT_FALSE(OVTW_Acquire(&bitmap, false, params.get(), false, main, &params->TwainShared, nullptr, &io, {}));
  EXPECT_TRUE(LogHas("OVTW_EnableSource : FAILED!"));
  EXPECT_TRUE(LogHas("OVTW_CloseSource : Ok"));
  EXPECT_TRUE(LogHas("OVTW_CloseSourceManager : Ok"));
  EXPECT_EQ(platform::GetActiveWindow(), main);
  EXPECT_TRUE(platform::IsWindowEnabled(main));
  EXPECT_FALSE(OVGlobalSettings().IsInsideTwain());
}

TEST_F(AcquireTest, WindowsAreDisabledWhileTheSourceRunsAndEnabledAfterwards) {
  UseDevices("[Flatbed]\nbuffer = 16384\n");
  OVGlobalSettings().SetTwainTransferBufferSize(16384);  // several strips, so progress is reported
  auto params = ParamsFor("Flatbed", TWPT_RGB, 24, 50, true);
  const platform::HWND main = MainWindow();
  platform::WindowParams p;
  p.className = "TOther";
  const platform::HWND other = platform::CreateWindow(p);
  TAbortFlag aborting{false};
  TProgressRec progress;
  progress.Aborting = &aborting;
  bool otherDisabledDuringTransfer = false;
  progress.fOnProgress = [&](TObject*, int) { otherDisabledDuringTransfer |= !platform::IsWindowEnabled(other); };
  TOVBitmap bitmap;
  TIOParams io;
  EXPECT_TRUE(OVTW_Acquire(&bitmap, false, params.get(), false, main, &params->TwainShared, &progress, &io, {}));
  EXPECT_TRUE(otherDisabledDuringTransfer);
  EXPECT_TRUE(platform::IsWindowEnabled(other));
  EXPECT_TRUE(platform::IsWindowEnabled(main));
  platform::DestroyWindow(other);
}

TEST_F(AcquireTest, SecondAcquisitionWhileOneRunsFailsAtOnce) {
  UseDevices("[Flatbed]\n");
  auto params = ParamsFor("Flatbed", TWPT_RGB, 24, 50, true);
  OVGlobalSettings().SetIsInsideTwain(true);
  TOVBitmap bitmap;
  TIOParams io;
  EXPECT_FALSE(OVTW_Acquire(&bitmap, false, params.get(), false, 0, &params->TwainShared, nullptr, &io, {}));
  EXPECT_FALSE(LogHas("OVTW_Acquire"));
  EXPECT_TRUE(OVGlobalSettings().IsInsideTwain());  // the running one still owns the flag
}

TEST_F(AcquireTest, QuitPostedWhileTheLoopWaitsEndsItAndTheSourceIsStillClosed) {
  UseDevices("[Silent]\nuser = wait\n");
  auto params = ParamsFor("Silent", TWPT_RGB, 24, 50, true);
  // A window that asks the application to quit once the loop hands it its message.
  platform::WindowParams p;
  p.className = "TQuitter";
  p.proc = [](platform::HWND h, platform::UINT msg, platform::WPARAM w, platform::LPARAM l) -> platform::LRESULT {
    if (msg == platform::WM_USER + 1) platform::PostQuitMessage(3);
    return platform::DefWindowProc(h, msg, w, l);
  };
  const platform::HWND quitter = platform::CreateWindow(p);
  TOVBitmap bitmap;
  TIOParams io;
  TAbortFlag aborting{false};
  TProgressRec progress;
  progress.Aborting = &aborting;
  std::thread poster = PostOnceLooping(quitter, platform::WM_USER + 1);
  EXPECT_FALSE(OVTW_Acquire(&bitmap, false, params.get(), false, 0, &params->TwainShared, &progress, &io, {}));
  poster.join();
  EXPECT_TRUE(LogHas("OVTW_ModalEventLoop : end"));
  EXPECT_TRUE(LogHas("OVTW_CloseSource : Ok"));
  EXPECT_TRUE(LogHas("OVTW_CloseSourceManager : Ok"));
  platform::DestroyWindow(quitter);
}

TEST_F(AcquireTest, QuitMetWhileDrainingIsPostedAgain) {
  UseDevices("[Flatbed]\nbuffer = 16384\n");
  OVGlobalSettings().SetTwainTransferBufferSize(16384);
  auto params = ParamsFor("Flatbed", TWPT_RGB, 24, 50, true);
  TAbortFlag aborting{false};
  TProgressRec progress;
  progress.Aborting = &aborting;
  bool posted = false;
  progress.fOnProgress = [&](TObject*, int) {
    if (!posted) platform::PostQuitMessage(5);
    posted = true;
  };
  TOVBitmap bitmap;
  TIOParams io;
  EXPECT_TRUE(OVTW_Acquire(&bitmap, false, params.get(), false, 0, &params->TwainShared, &progress, &io, {}));
  EXPECT_TRUE(posted);
  platform::MSG msg;
  ASSERT_TRUE(platform::PeekMessage(msg, 0, platform::PM_REMOVE));
  EXPECT_EQ(msg.message, platform::WM_QUIT);
  EXPECT_EQ(msg.wParam, 5u);
}

TEST_F(AcquireTest, HandlerFailureInsideTheLoopIsSwallowed) {
  UseDevices("[Silent]\nuser = wait\n");
  auto params = ParamsFor("Silent", TWPT_RGB, 24, 50, true);
  int calls = 0;
  platform::WindowParams p;
  p.className = "TThrower";
  p.proc = [&calls](platform::HWND h, platform::UINT msg, platform::WPARAM w, platform::LPARAM l) -> platform::LRESULT {
    if (msg == platform::WM_USER + 2) {
      ++calls;
      if (calls == 1) {
        platform::PostMessage(h, platform::WM_USER + 2, 0, 0);
        throw std::runtime_error("handler failed");
      }
      platform::PostQuitMessage(0);
    }
    return platform::DefWindowProc(h, msg, w, l);
  };
  const platform::HWND thrower = platform::CreateWindow(p);
  std::thread poster = PostOnceLooping(thrower, platform::WM_USER + 2);
  TOVBitmap bitmap;
  TIOParams io;
  EXPECT_FALSE(OVTW_Acquire(&bitmap, false, params.get(), false, 0, &params->TwainShared, nullptr, &io, {}));
  poster.join();
  EXPECT_EQ(calls, 2);  // the loop went on after the failure
  EXPECT_TRUE(LogHas("OVTW_CloseSource : Ok"));
  platform::DestroyWindow(thrower);
}

// A plain acquisition from the virtual flatbed: every call the engine makes is answered with
// success, so the session leaves no error behind, neither the last nor the first.
TEST_F(AcquireTest, ACleanAcquisitionLeavesNoErrorBehind) {
  UseDevices("[Flatbed]\n");
  for (bool buffered : {true, false}) {
    SCOPED_TRACE(buffered ? "buffered" : "native");
    auto params = ParamsFor("Flatbed", TWPT_RGB, 24, 50, buffered);
    TOVBitmap bitmap;
    TIOParams io;
    ASSERT_TRUE(OVTW_Acquire(&bitmap, false, params.get(), false, 0, &params->TwainShared, nullptr, &io, {}));
    EXPECT_EQ(params->LastError, 0) << params->LastErrorStr;
    EXPECT_EQ(params->FirstError, 0) << params->FirstErrorStr;
    EXPECT_EQ(LogCountPrefix("SetOnBoolCapability : FAILED!"), 0);
  }
}

// Our manager tells the session through its callback that a transfer is ready. The log names
// that notification in the hook's own line, as it does for one that MSG_PROCESSEVENT returns,
// and the callback's line follows it.
TEST_F(AcquireTest, ATransferAnnouncedThroughTheCallbackIsLoggedAsTheHooksEvent) {
  UseDevices("[Flatbed]\n");
  auto params = ParamsFor("Flatbed", TWPT_GRAY, 8, 50, true);
  TOVBitmap bitmap;
  TIOParams io;
  ASSERT_TRUE(OVTW_Acquire(&bitmap, false, params.get(), false, 0, &params->TwainShared, nullptr, &io, {}));
  const auto lines = LogLines();
  const auto callback = std::find(lines.begin(), lines.end(), "OVTW_MessageHook : callback msg=$0101");
  ASSERT_NE(callback, lines.end());
  ASSERT_NE(callback, lines.begin());
  EXPECT_EQ(*(callback - 1), "OVTW_MessageHook : event.msg=$0101");
}

}  // namespace
