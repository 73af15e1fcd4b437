// The acquisition's modal loop inside a running Qt application: while the engine waits for
// its source, Qt must go on firing timers, handling posted events and painting windows, or
// the program would freeze for as long as the scanner's own dialog is open.
#include "AcquireTestSupport.h"

#include "bitmap/Bitmap.h"
#include "framework/qt/QtEventBridge.h"
#include "io/IOParams.h"
#include "io/ProgressRec.h"
#include "platform/MessageQueue.h"
#include "twain/engine/TwainAcquire.h"

#include <QPaintEvent>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

class PaintCountingWidget : public QWidget {
 public:
  int paints = 0;

 protected:
  void paintEvent(QPaintEvent*) override { ++paints; }
};

// The fixture's tear-down empties the queue, so a quit the loop met and posted again never
// reaches Qt's own loop after the test.
class ModalLoopQtTest : public acquiretest::VirtualScannerTest {};

TEST_F(ModalLoopQtTest, QtKeepsRunningTimersAndPaintingWhileTheSourceWaits) {
  QtEventBridge bridge;
  // The device is enabled and then never answers, as a scanner whose dialog stays open.
  UseDevices("[Silent]\nuser = wait\n");
  auto params = ParamsFor("Silent", TWPT_RGB, 24, 50, true);

  PaintCountingWidget window;
  window.resize(200, 100);
  window.show();
  int ticks = 0;
  int paintsWhileWaiting = -1;
  QTimer timer;
  timer.setInterval(10);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    ++ticks;
    if (paintsWhileWaiting < 0 && LogHas("OVTW_ModalEventLoop")) paintsWhileWaiting = window.paints;
    window.update();
    // Once Qt has shown it keeps running inside the loop, the user quits the program.
    if (ticks == 20) platform::PostQuitMessage(0);
  });
  timer.start();

  // Without Qt running inside the loop nobody would quit: a watchdog ends the loop so the
  // test fails instead of hanging.
  std::atomic<bool> finished{false};
  const platform::ThreadId uiThread = platform::GetCurrentThreadId();
  std::thread watchdog([&] {
    for (int i = 0; i < 1000 && !finished; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!finished) platform::PostThreadMessage(uiThread, platform::WM_QUIT, 0, 0);
  });

  TOVBitmap bitmap;
  TIOParams io;
  TAbortFlag aborting{false};
  TProgressRec progress;
  progress.Aborting = &aborting;
  EXPECT_FALSE(OVTW_Acquire(&bitmap, false, params.get(), false, 0, &params->TwainShared, &progress, &io, {}));
  finished = true;
  watchdog.join();
  timer.stop();

  EXPECT_GE(ticks, 20) << "the timer stopped firing while the modal loop waited";
  ASSERT_GE(paintsWhileWaiting, 0) << "no timer tick arrived after the modal loop had started";
  EXPECT_GT(window.paints, paintsWhileWaiting) << "the window was not repainted while the modal loop waited";
  EXPECT_TRUE(LogHas("OVTW_ModalEventLoop : end"));
  EXPECT_TRUE(LogHas("OVTW_CloseSource : Ok"));
}

}  // namespace
