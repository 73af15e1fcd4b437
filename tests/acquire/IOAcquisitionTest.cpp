// The input/output component's acquire commands against our manager and the virtual scanner:
// which events fire in which order, what a cancelled scan still does, and the modeless session.
#include "AcquireTestSupport.h"

#include "acquire/AcquireForm.h"
#include "acquire/SourceSelectionForm.h"
#include "acquire/AcquireParams.h"
#include "acquire/IOAcquisition.h"
#include "bitmap/Bitmap.h"
#include "devices/DcimAcquire.h"
#include "devices/FakeDevices.h"
#include "formats/BmpBuilder.h"
#include "framework/OVException.h"
#include "framework/WindowedControl.h"
#include "io/OlvarnIO.h"
#include "platform/MessageQueue.h"
#include "platform/Window.h"
#include "settings/GlobalSettings.h"
#include "twain/params/TwainParams.h"
#include "wia/Wia.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// The view's component: a windowed control once it has a window.
class ViewControl : public TComponent, public IOVWindowedControl {
 public:
  // A handle of 0 means the view has no window yet; the owner-window test sets it after creating
  // one.
  platform::HWND WindowHandleIfCreated() const override { return handle; }
  platform::HWND handle = 0;
};

// A view as the component sees it: its image, and a log of the updates it is asked for.
class RecordingView : public IOVAttachedView {
 public:
  // The log is held by reference, so the fixture declares fLog before fView; otherwise the view
  // would be built around an unconstructed vector.
  explicit RecordingView(std::vector<std::string>& log) : fLog(log) {}
  TComponent* ViewComponent() override { return &control; }
  TOVBitmap* ViewBitmap() override { return &bitmap; }
  // Setting hasImage to false makes the component find no bitmap to fill, which leads to the
  // "Active layer does not contain bitmap" exception.
  bool SelectLayerWithBitmap() override { return hasImage; }
  bool HasParentWindow() override { return window != 0; }
  platform::HWND EnsureWindowHandle() override { return window; }
  void UpdateFromIO() override { fLog.push_back("update"); }
  void ImageChange() override {}
  TColor Background() override { return 0; }
  void SetBackground(TColor) override {}
  bool IsMultiImageView() override { return false; }
  void ClearModified() override {}
  TOVBitmapChangeHandle RegisterBitmapChange(TOVBitmapChangeCallback) override { return this; }
  void RemoveBitmapChange(TOVBitmapChangeHandle) override {}
  // Keeps the dialog pointer so a check running inside the dialog's own loop can confirm the view
  // was told before the dialog appeared.
  void ShowingDialog(TOVDialogKind kind, TObject* dialog) override {
    fLog.push_back(kind == ovfAcquireSource ? "showing acquire-source dialog" : "showing dialog");
    shownDialog = dialog;
  }
  TObject* shownDialog = nullptr;

  TOVBitmap bitmap;
  bool hasImage = true;
  platform::HWND window = 0;
  ViewControl control;

 private:
  std::vector<std::string>& fLog;
};

class IOAcquireTest : public acquiretest::VirtualScannerTest {
 protected:
  // The component (with its kept manager and any open session) goes while its devices are still there.
  void TearDown() override {
    // The component goes first because freeing it closes any open session, which still needs the
    // fixture's devices to exist.
    fIO.reset();
    VirtualScannerTest::TearDown();
  }

  // A component attached to the view, with the device selected for grey buffered scans at 50 dpi.
  enum class Attach { View, Nothing, ExternalImage };
  // Installs the selection form and the acquisition side before touching TwainParams, then turns
  // off the source's dialog so a scan runs without user input. If the device is not found, the
  // assertion prints every listed source name.
  void MakeIO(const std::string& device, Attach attach = Attach::View) {
    OVInstallSourceSelectionForm();
    fIO = std::make_unique<TOlvarnIO>();
    if (attach == Attach::View) fIO->SetAttachedOlvarn(&fView);
    if (attach == Attach::ExternalImage) fIO->SetAttachedOVBitmap(&fExternal);
    OVInstallAcquisition(*fIO);
    TOVTwainParams& twain = *fIO->TwainParams();
    twain.SetVisibleDialog(false);
    ASSERT_TRUE(twain.SelectSourceByName(device)) << device << " among " << [&] {
      std::string names;
      for (int i = 0; i < twain.SourceCount(); ++i) names += twain.SourceName(i) + ";";
      return names;
    }();
    twain.PixelType().SetCurrentValue(1);
    twain.BitDepth().SetCurrentValue(8);
    twain.XResolution().SetCurrentValue(50);
    twain.YResolution().SetCurrentValue(50);
    twain.SetBufferedTransfer(true);
    // A value of 100 is logged under its own name so Folded never merges the final report into the
    // transfer progress.
    fIO->OnProgress = [this](TObject* sender, int per) {
      EXPECT_EQ(sender, fIO.get());
      fLog.push_back(per == 100 ? "progress 100" : "progress");
      fPercents.push_back(per);
    };
    // handled is set from fHandle; when it is true the component leaves the attached image
    // untouched and asks the view for no update.
    fIO->OnAcquireBitmap = [this](TComponent*, TOVBitmap* bitmap, int, int, bool& handled) {
      fLog.push_back("acquire-bitmap");
      fAcquired.push_back(bitmap->Width());
      handled = fHandle;
    };
    fIO->OnFinishWork = [this](TObject*) { fLog.push_back("finish"); };
    fIO->OnAcquireClose = [this](TObject*) { fLog.push_back("close"); };
  }

  // The application's loop: dispatches what is queued until `done` or nothing is left.
  template <typename Done>
  void Pump(Done done) {
    platform::MSG msg;
    // Stops when done() holds, when the queue is empty, on WM_QUIT, or after 10000 messages, so a
    // session that keeps posting cannot hang the test.
    for (int i = 0; i < 10000 && !done() && platform::PeekMessage(msg, 0, platform::PM_REMOVE); ++i) {
      if (msg.message == platform::WM_QUIT) break;
      platform::TranslateMessage(msg);
      platform::DispatchMessage(msg);
    }
  }

  // The log with every run of transfer progress folded into one entry.
  std::vector<std::string> Folded() const {
    std::vector<std::string> folded;
    for (const auto& entry : fLog)
      if (folded.empty() || entry != "progress" || folded.back() != "progress") folded.push_back(entry);
    return folded;
  }

  std::vector<std::string> fLog;
  RecordingView fView{fLog};
  TOVBitmap fExternal;
  std::unique_ptr<TOlvarnIO> fIO;
  std::vector<int> fAcquired;
  std::vector<int> fPercents;
  bool fHandle = false;
};

TEST_F(IOAcquireTest, ScannedImageIsAnnouncedThenShownThenFinished) {
  UseDevices("[Flatbed]\n");
  MakeIO("Flatbed");
  // A small buffer splits the page into several strips, which gives the several progress reports
  // that Folded merges.
  OVGlobalSettings().SetTwainTransferBufferSize(16384);  // several strips, each reported
  EXPECT_TRUE(fIO->Acquire(false));
  const std::vector<std::string> log = Folded();
  ASSERT_GE(log.size(), 5u) << ::testing::PrintToString(log) << ::testing::PrintToString(fPercents);
  EXPECT_EQ(log.front(), "progress");
  // The order of the last four entries is the point of the test: the image is announced, the view
  // is updated, and only then come the final progress report and finish.
  EXPECT_EQ(std::vector<std::string>(log.end() - 4, log.end()),
            (std::vector<std::string>{"acquire-bitmap", "update", "progress 100", "finish"}));
  EXPECT_EQ(fAcquired, std::vector<int>{425});
  EXPECT_EQ(fView.bitmap.Width(), 425);
  EXPECT_EQ(fIO->Params().DpiX(), 50);
  // A TWAIN source reports no device type, so the record carries ovadUnknown.
  EXPECT_EQ(fIO->SelectedAcquireSource(), (TOVAcquireSource{ovaTwain, 0, "Flatbed", ovadUnknown}));
}

TEST_F(IOAcquireTest, CancelledScanStillUpdatesAndFinishesButAnnouncesNoImage) {
  UseDevices("[Canceller]\nuser = cancel\n");
  MakeIO("Canceller");
  fView.bitmap.Allocate(7, 5, ov24RGB);
  // With a cancelled scan, the view is still updated and finish still fires, but no acquire-bitmap
  // entry appears and the 7-pixel-wide image survives.
  EXPECT_FALSE(fIO->Acquire(false));
  EXPECT_EQ(Folded(), (std::vector<std::string>{"update", "progress 100", "finish"}));
  EXPECT_EQ(fView.bitmap.Width(), 7);
}

TEST_F(IOAcquireTest, ResettingParametersIsTheCallersChoice) {
  UseDevices("[Canceller]\nuser = cancel\n");
  MakeIO("Canceller");
  fIO->Params().FileName = "kept.png";
  fIO->Acquire(false);
  EXPECT_EQ(fIO->Params().FileName, "kept.png");
  // Only an argument of true clears the parameters, which is why FileName survives the first call.
  fIO->Acquire(true);
  EXPECT_EQ(fIO->Params().FileName, "");
}

TEST_F(IOAcquireTest, NoImageToFillRaisesAfterFinishing) {
  UseDevices("[Flatbed]\n");
  MakeIO("Flatbed");
  fView.hasImage = false;
  try {
    fIO->Acquire(false);
    ADD_FAILURE() << "no exception";
  } catch (const EOVException& e) {
    EXPECT_EQ(e.Message(), "Active layer does not contain bitmap");
  }
  // No transfer progress is logged, yet the final progress report and finish still come before the
  // exception escapes.
  EXPECT_EQ(fLog, (std::vector<std::string>{"progress 100", "finish"}));
}

TEST_F(IOAcquireTest, SelectingATwainSourceMakesTwainTheSelectedInterface) {
  UseDevices("[Flatbed]\n[Second]\n");
  MakeIO("Flatbed");
  fIO->DCIMParams()->SetDeviceLocations(devicestest::RootsOnly({}));
  // An index is taken as it stands (no camera cards are listed here).
  EXPECT_TRUE(fIO->SetAcquireSource(ovaDCIM, 0));
  EXPECT_EQ(fIO->SelectedAcquireSource(), TOVAcquireSource{});
  EXPECT_EQ(fIO->AcquireParams()->SelectedSourceApi(), ovaDCIM);
  ASSERT_TRUE(fIO->TwainParams()->SelectSourceByName("Second"));
  EXPECT_EQ(fIO->SelectedAcquireSource(), (TOVAcquireSource{ovaTwain, 1, "Second", ovadUnknown}));
  // The WIA engine exists once asked for, and it reports its progress through the component.
  ASSERT_NE(fIO->WIAParams(), nullptr);
  EXPECT_EQ(fIO->WIAParams(), fIO->AcquireParams()->AttachedWIAParams());
  // WIA progress returns true to go on and false once the component is aborting; both calls still
  // reach OnProgress and are logged.
  EXPECT_TRUE(fIO->WIAParams()->OnProgress(40));
  fIO->SetAborting(true);
  EXPECT_TRUE(fIO->AcquireParams()->Aborting());
  EXPECT_FALSE(fIO->WIAParams()->OnProgress(60));
  EXPECT_EQ(fLog, (std::vector<std::string>{"progress", "progress"}));
}

std::vector<std::uint8_t> SmallBmp(int width) {
  BmpLayout layout;
  layout.width = width;
  layout.height = 1;
  // Rows are padded to a multiple of 4 bytes: with a width of 5, 15 bytes of RGB round up to 16.
  layout.pixels.assign(static_cast<std::size_t>((width * 3 + 3) / 4 * 4), 0x55);
  return BuildBmp(layout);
}

TEST_F(IOAcquireTest, CameraCardsAcquireThroughTheComponentAndHonourItsAbort) {
  UseDevices("[Flatbed]\n");
  MakeIO("Flatbed");
  devicestest::TempFolder temp;
  for (int width : {3, 5, 7}) temp.Write("Card/DCIM/" + std::to_string(width) + ".bmp", SmallBmp(width));
  // Limits the card search to the temporary Card folder, so only it is listed; the lowercase
  // "card" below still finds it.
  fIO->DCIMParams()->SetDeviceLocations(devicestest::RootsOnly({temp.Path() + "/Card"}));
  ASSERT_TRUE(fIO->SetAcquireSource(ovaDCIM, "card"));
  EXPECT_EQ(fIO->SelectedAcquireSource(), (TOVAcquireSource{ovaDCIM, 0, "Card", ovadDrive}));

  // The component's Acquire fills the image from the first file only (width 3), even though the
  // card holds three.
  EXPECT_TRUE(fIO->Acquire(false));
  EXPECT_EQ(fView.bitmap.Width(), 3);
  EXPECT_EQ(fAcquired, std::vector<int>{3});
  EXPECT_EQ(fLog.back(), "finish");

  // The component's abort request, made while the first file is announced, ends the run after it.
  int images = 0;
  // The progress callback sets the abort flag during the first file, so the run stops after one
  // image out of three.
  EXPECT_TRUE(fIO->AcquireParams()->Acquire([&](TOVBitmap*, TIOParams*&, int, int) { ++images; },
                                            [&](TObject*, int) { fIO->SetAborting(true); }, false));
  EXPECT_EQ(images, 1);

  // Choosing a card through the acquirer makes camera cards the component's interface.
  ASSERT_TRUE(fIO->SetAcquireSource(ovaTwain, 0));
  // Selecting through the acquirer itself, not through the component, still switches the
  // component's interface back to DCIM.
  fIO->DCIMParams()->SetSelectedSource(0);
  EXPECT_EQ(fIO->AcquireParams()->SelectedSourceApi(), ovaDCIM);
}

TEST_F(IOAcquireTest, SelectionDialogIsAnnouncedToTheViewBeforeItShows) {
  UseDevices("[Flatbed]\n[Second]\n");
  MakeIO("Flatbed");
  // A zero-delay timer fires inside the modal dialog's event loop, so these checks run while the
  // dialog is showing.
  QTimer::singleShot(0, [&] {
    auto* dialog = dynamic_cast<TOVAcquireForm*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(fView.shownDialog, static_cast<TObject*>(dialog));
    // A TWAIN source's raw string carries "---" as its device code, matching the ovadUnknown type
    // it reports.
    EXPECT_EQ(dialog->SelectedSource(), "Flatbed||0||TWN||---");
    dialog->SetSelectedSource("Second||1||TWN||---");
    dialog->btnOK->click();
  });
  EXPECT_TRUE(fIO->SelectAcquireSource({ovaTwain, ovaDCIM}));
  EXPECT_EQ(fLog, std::vector<std::string>{"showing acquire-source dialog"});
  EXPECT_EQ(fIO->SelectedAcquireSource(), (TOVAcquireSource{ovaTwain, 1, "Second", ovadUnknown}));
}

TEST_F(IOAcquireTest, ComponentWithoutAcquisitionSideFinishesAndFails) {
  TOlvarnIO io;
  io.SetAcquisitionPart(nullptr);  // the library gave it one
  int finished = 0;
  io.OnFinishWork = [&](TObject*) { ++finished; };
  // With no acquisition side, Acquire fails but OnFinishWork still fires exactly once, and the
  // TWAIN accessors return null or the none record.
  EXPECT_FALSE(io.Acquire(false));
  EXPECT_EQ(finished, 1);
  EXPECT_FALSE(io.TwainAcquireOpen());
  EXPECT_EQ(io.SelectedAcquireSource(), TOVAcquireSource{});
  EXPECT_EQ(io.TwainParams(), nullptr);
}

TEST_F(IOAcquireTest, AsyncModeAcquiresOnAWorkerThreadAndReturnsAtOnce) {
  UseDevices("[Flatbed]\n");
  MakeIO("Flatbed", Attach::ExternalImage);
  fIO->SetAsyncMode(true);
  std::thread::id finishedOn;
  fIO->OnFinishWork = [&](TObject*) { finishedOn = std::this_thread::get_id(); };
  EXPECT_TRUE(fIO->Acquire(false));
  // Acquire returns true as soon as the worker starts; WaitThreads blocks until it ends, so the
  // checks below see the finished image.
  fIO->WaitThreads(false);
  EXPECT_NE(finishedOn, std::thread::id());
  EXPECT_NE(finishedOn, std::this_thread::get_id());
  EXPECT_EQ(fExternal.Width(), 425);
  EXPECT_EQ(fAcquired, std::vector<int>{425});
}

TEST_F(IOAcquireTest, WorkerReportsProgressThroughTheViewsWindowNotByCallingTheHandler) {
  UseDevices("[Flatbed]\n");
  MakeIO("Flatbed");
  OVGlobalSettings().SetTwainTransferBufferSize(16384);
  std::vector<platform::UINT> posted;
  platform::WindowParams params;
  params.className = "STATIC";
  params.topLevel = false;
  // The window procedure runs on the thread that dispatches the message, so the posted messages
  // are counted as Pump delivers them.
  params.proc = [&](platform::HWND hwnd, platform::UINT msg, platform::WPARAM w, platform::LPARAM l) {
    if (msg == OVM_PROGRESS || msg == OVM_UPDATE || msg == OVM_FINISHWORK) posted.push_back(msg);
    return platform::DefWindowProc(hwnd, msg, w, l);
  };
  fView.window = platform::CreateWindow(params);
  const std::thread::id mainThread = std::this_thread::get_id();
  bool handlerOnWorker = false;
  // Stays false if the handler only ever runs on the main thread, as it does when Pump delivers
  // the worker's posted progress messages.
  fIO->OnProgress = [&](TObject*, int) { handlerOnWorker |= std::this_thread::get_id() != mainThread; };
  fIO->SetAsyncMode(true);
  EXPECT_TRUE(fIO->Acquire(false));
  fIO->WaitThreads(false);
  // Messages posted by the worker are only dispatched here, after the worker has ended.
  Pump([] { return false; });
  platform::DestroyWindow(fView.window);
  EXPECT_FALSE(handlerOnWorker);
  EXPECT_GT(std::count(posted.begin(), posted.end(), OVM_PROGRESS), 2);
  EXPECT_EQ(std::count(posted.begin(), posted.end(), OVM_UPDATE), 1);
  EXPECT_EQ(std::count(posted.begin(), posted.end(), OVM_FINISHWORK), 1);
  EXPECT_EQ(fView.bitmap.Width(), 425);
}

TEST_F(IOAcquireTest, DialogsAndSessionsAreParentedToTheViewsWindowWhichGetsTheFocusBack) {
  UseDevices("[Flatbed]\n");
  MakeIO("Flatbed");
  // OwnerWindow stays 0 until the view's control has a handle; after that, both the acquire
  // parameters and TWAIN take it as their owner.
  EXPECT_EQ(fIO->AcquireParams()->OwnerWindow(), 0u);  // the view has no window yet
  platform::WindowParams params;
  params.className = "STATIC";
  fView.control.handle = platform::CreateWindow(params);
  EXPECT_EQ(fIO->WindowHandleIfCreated(), fView.control.handle);
  EXPECT_EQ(fIO->AcquireParams()->OwnerWindow(), fView.control.handle);
  EXPECT_EQ(fIO->TwainParams()->OwnerWindow(), fView.control.handle);
  // Focus is cleared first so the check after the scan shows the component giving focus back to
  // the view's window.
  platform::SetFocus(0);
  EXPECT_TRUE(fIO->Acquire(false));
  EXPECT_EQ(platform::GetFocus(), fView.control.handle);
  platform::DestroyWindow(fView.control.handle);
}

TEST_F(IOAcquireTest, UnequalResolutionsAreEvenedOutWhenAsked) {
  UseDevices("[Flatbed]\n");
  MakeIO("Flatbed");
  fIO->TwainParams()->YResolution().SetCurrentValue(100);
  ASSERT_TRUE(fIO->Acquire(false));
  EXPECT_EQ(fIO->Params().DpiX(), 50);
  EXPECT_EQ(fIO->Params().DpiY(), 100);
  EXPECT_EQ(fView.bitmap.Width(), 425);
  // With 50 dpi across and 100 dpi down, the auto-adjust scales the 50 dpi axis up to 100, so the
  // width doubles from 425 to 850 pixels.
  fIO->SetAutoAdjustDPI(true);
  ASSERT_TRUE(fIO->Acquire(false));
  // The longer side takes the other axis's resolution.
  EXPECT_EQ(fIO->Params().DpiX(), 100);
  EXPECT_EQ(fIO->Params().DpiY(), 100);
  EXPECT_EQ(fView.bitmap.Width(), 850);
  EXPECT_EQ(fView.bitmap.Height(), 1169);
}

// ---- the modeless session

TEST_F(IOAcquireTest, ModelessPagesFillTheImageAndAcquireWaitsForTheSessionToEnd) {
  UseDevices("[Feeder]\nfeeder = yes\npages = 2\n");
  MakeIO("Feeder");
  // Opening a modeless session only starts it; pages arrive as Pump dispatches messages, and a
  // second open is refused while it runs.
  ASSERT_TRUE(fIO->TwainAcquireOpen());
  EXPECT_FALSE(fIO->AcquireOpen());  // one session at a time
  // Acquire returns true but does nothing while the session runs, which is why the log stays
  // empty.
  EXPECT_TRUE(fIO->Acquire(false));  // nothing acquired while the session runs
  EXPECT_TRUE(fLog.empty());
  Pump([&] { return fAcquired.size() == 2; });
  EXPECT_EQ(fAcquired, (std::vector<int>{425, 425}));
  EXPECT_EQ(fView.bitmap.Width(), 425);
  EXPECT_EQ(std::count(fLog.begin(), fLog.end(), "update"), 2);
  fIO->TwainAcquireClose();
  EXPECT_EQ(std::count(fLog.begin(), fLog.end(), "close"), 1);
  // Closing an already closed session fires no second close event.
  fIO->AcquireClose();
  EXPECT_EQ(std::count(fLog.begin(), fLog.end(), "close"), 1);
  EXPECT_TRUE(fIO->TwainAcquireOpen());  // a new session may start
  Pump([&] { return fAcquired.size() == 4; });
  EXPECT_EQ(fAcquired.size(), 4u);
  fIO->TwainAcquireClose();
  EXPECT_EQ(std::count(fLog.begin(), fLog.end(), "close"), 2);
}

TEST_F(IOAcquireTest, HandledModelessPagesLeaveTheImageAlone) {
  UseDevices("[Feeder]\nfeeder = yes\npages = 2\n");
  MakeIO("Feeder");
  fView.bitmap.Allocate(7, 5, ov24RGB);
  fHandle = true;
  // With the pages marked handled, both pages are announced, but the image stays 7 pixels wide and
  // no update is requested.
  ASSERT_TRUE(fIO->TwainAcquireOpen());
  Pump([&] { return fAcquired.size() == 2; });
  EXPECT_EQ(fAcquired.size(), 2u);
  EXPECT_EQ(fView.bitmap.Width(), 7);
  EXPECT_EQ(std::count(fLog.begin(), fLog.end(), "update"), 0);
  fIO->TwainAcquireClose();
}

TEST_F(IOAcquireTest, SourceClosingItselfEndsTheSession) {
  UseDevices("[Closer]\nuser = cancel\n");
  MakeIO("Closer");
  ASSERT_TRUE(fIO->TwainAcquireOpen());
  // The source ends its own session, which fires close once; the later explicit close adds no
  // entry.
  Pump([&] { return !fIO->AcquisitionPart()->ModelessSessionOpen(); });
  EXPECT_EQ(fLog, std::vector<std::string>{"close"});
  fIO->TwainAcquireClose();
  EXPECT_EQ(fLog, std::vector<std::string>{"close"});
}

TEST_F(IOAcquireTest, ModelessSessionNeedsAView) {
  UseDevices("[Feeder]\nfeeder = yes\n");
  MakeIO("Feeder", Attach::Nothing);
  // Without an attached view the session cannot open, and no event fires.
  EXPECT_FALSE(fIO->TwainAcquireOpen());
  EXPECT_TRUE(fLog.empty());
}

TEST_F(IOAcquireTest, FreeingTheComponentEndsAnOpenSession) {
  UseDevices("[Waiter]\nuser = wait\n");
  MakeIO("Waiter");
  ASSERT_TRUE(fIO->TwainAcquireOpen());
  // Freeing the component alone closes the session: the close event fires and the driver log shows
  // the source closed successfully.
  fIO.reset();
  EXPECT_EQ(fLog, std::vector<std::string>{"close"});
  EXPECT_TRUE(LogHas("OVTW_CloseSource : Ok"));
}

}  // namespace
