#include "framework/MessagePump.h"
#include "framework/qt/QtEventBridge.h"
#include "framework/qt/QtTopLevelWindows.h"
#include "platform/MessageQueue.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <stdexcept>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace platform;

constexpr UINT kNumbered = WM_USER + 10;

// A platform window on the GUI thread that counts how often each numbered message arrives.
class CountingWindow {
 public:
  CountingWindow() {
    WindowParams params;
    params.className = "BridgeTarget";
    params.topLevel = false;
    params.proc = [this](HWND, UINT msg, WPARAM wParam, LPARAM) -> LRESULT {
      if (msg == kNumbered) {
        ++deliveries[static_cast<int>(wParam)];
        ++(IsPlatformLoopRunning() ? byPlatformLoop : byQtLoop);
      }
      return 0;
    };
    handle = CreateWindow(params);
  }
  ~CountingWindow() { DestroyWindow(handle); }
  CountingWindow(const CountingWindow&) = delete;
  CountingWindow& operator=(const CountingWindow&) = delete;

  int Total() const {
    int total = 0;
    for (const auto& [number, count] : deliveries) total += count;
    return total;
  }

  HWND handle = 0;
  std::map<int, int> deliveries;
  int byPlatformLoop = 0;  // dispatched inside a platform loop
  int byQtLoop = 0;        // dispatched by the bridge from Qt's loop
};

// Runs Qt's own loop (no platform loop) until `done` or the time is up.
void RunQtLoopUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < timeoutMs)
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
}

void EmptyQueue() {
  MSG msg;
  while (PeekMessage(msg, 0, PM_REMOVE)) {}
}

class QtEventBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EmptyQueue();
    bridge = std::make_unique<QtEventBridge>();
  }
  void TearDown() override {
    bridge.reset();
    EmptyQueue();
  }
  std::unique_ptr<QtEventBridge> bridge;
};

TEST_F(QtEventBridgeTest, RefusedOffTheGuiThreadAndWhenAlreadyInstalled) {
  EXPECT_THROW(QtEventBridge second, std::logic_error);
  bool threwOffGuiThread = false;
  bridge.reset();
  std::thread worker([&] {
    try {
      QtEventBridge offThread;
    } catch (const std::logic_error&) {
      threwOffGuiThread = true;
    }
  });
  worker.join();
  EXPECT_TRUE(threwOffGuiThread);
  bridge = std::make_unique<QtEventBridge>();  // free again once the first one is gone
}

TEST_F(QtEventBridgeTest, PostFromAnotherThreadWakesBlockedGetMessage) {
  CountingWindow window;
  // A timer proves that Qt's processing ran inside the wait, not a bare condition variable:
  // only the wait can fire it, and the post waits for three ticks.
  std::atomic<int> ticks{0};
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
  timer.start(5);

  std::thread poster([&ticks, handle = window.handle] {
    // Bounded, so a wait that never runs Qt fails the expectation below instead of hanging.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ticks < 3 && std::chrono::steady_clock::now() < giveUp)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    PostMessage(handle, kNumbered, 42, 0);
  });
  MSG msg;
  ASSERT_TRUE(GetMessage(msg));
  poster.join();
  EXPECT_EQ(msg.hwnd, window.handle);
  EXPECT_EQ(msg.message, kNumbered);
  EXPECT_EQ(msg.wParam, 42u);
  EXPECT_GE(ticks, 3);
}

TEST_F(QtEventBridgeTest, QtTimerKeepsFiringWhilePlatformLoopWaits) {
  CountingWindow window;
  int ticks = 0;
  QTimer timer;
  // Only the timer can end the platform loop: after ten ticks it posts a quit.
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (++ticks == 10) PostQuitMessage(5);
  });
  timer.start(2);
  MSG msg;
  int loops = 0;
  while (GetMessage(msg)) ++loops;
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 5u);
  EXPECT_EQ(ticks, 10);
  EXPECT_EQ(loops, 0);
}

TEST_F(QtEventBridgeTest, QtLoopDispatchesPostedMessagesWhenNoPlatformLoopRuns) {
  CountingWindow window;
  PostMessage(window.handle, kNumbered, 1, 0);  // from the GUI thread itself
  std::thread poster([handle = window.handle] { PostMessage(handle, kNumbered, 2, 0); });
  poster.join();
  RunQtLoopUntil([&] { return window.Total() == 2; });
  EXPECT_EQ(window.deliveries, (std::map<int, int>{{1, 1}, {2, 1}}));
}

TEST_F(QtEventBridgeTest, EachMessageReachesItsWindowOnceWhicheverLoopDrains) {
  CountingWindow window;
  constexpr int kMessages = 2000;
  std::atomic<bool> started{false};
  std::thread poster([&, handle = window.handle] {
    started = true;
    for (int i = 0; i < kMessages; ++i) {
      PostMessage(handle, kNumbered, static_cast<WPARAM>(i), 0);
      if (i % 20 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  while (!started) std::this_thread::yield();
  // Alternate: a platform loop takes messages for a while, then Qt's loop for a while.
  QElapsedTimer clock;
  clock.start();
  bool platformTurn = true;
  while (window.Total() < kMessages && clock.elapsed() < 20000) {
    if (platformTurn) {
      PlatformLoopScope scope;
      for (int i = 0; i < 100 && window.Total() < kMessages; ++i) {
        MSG msg;
        if (PeekMessage(msg, 0, PM_REMOVE)) DispatchMessage(msg);
        else QCoreApplication::processEvents(QEventLoop::AllEvents, 1);  // Qt must not drain here
      }
    } else {
      RunQtLoopUntil([&] { return window.Total() >= kMessages; }, 5);
    }
    platformTurn = !platformTurn;
  }
  poster.join();
  RunQtLoopUntil([&] { return window.Total() >= kMessages; }, 1000);
  ASSERT_EQ(window.deliveries.size(), static_cast<std::size_t>(kMessages));
  for (const auto& [number, count] : window.deliveries) ASSERT_EQ(count, 1) << "message " << number;
  // Both loops really took part.
  EXPECT_GT(window.byPlatformLoop, 0);
  EXPECT_GT(window.byQtLoop, 0);
}

TEST_F(QtEventBridgeTest, MessagesLeftByAPlatformLoopAreDispatchedByQtLater) {
  CountingWindow window;
  {
    PlatformLoopScope scope;
    PostMessage(window.handle, kNumbered, 7, 0);
    // Qt runs inside the platform loop: the bridge must leave the message alone.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(window.Total(), 0);
  }
  RunQtLoopUntil([&] { return window.Total() == 1; });
  EXPECT_EQ(window.deliveries, (std::map<int, int>{{7, 1}}));
  EXPECT_EQ(window.byQtLoop, 1);
}

TEST_F(QtEventBridgeTest, QuitReachingQtsLoopEndsTheApplicationLoop) {
  // exec(), not a local QEventLoop: a quit ends the application, which leaves Qt refusing
  // every later local loop until the application loop runs again.
  QTimer::singleShot(0, [] { PostQuitMessage(3); });
  QTimer lost;  // ends the loop only if the quit got lost; gone with the test
  lost.setSingleShot(true);
  QObject::connect(&lost, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
  lost.start(5000);
  EXPECT_EQ(QApplication::exec(), 3);
  MSG msg;
  EXPECT_FALSE(PeekMessage(msg, 0, PM_REMOVE));  // taken, not left for a later loop
}

TEST_F(QtEventBridgeTest, ProcessMessagesRunsQtAndPlatformWorkOnce) {
  CountingWindow window;
  bool qtEventRan = false;
  QTimer::singleShot(0, [&] { qtEventRan = true; });
  PostMessage(window.handle, kNumbered, 1, 0);
  PostQuitMessage(9);  // belongs to the loop that owns the thread: must survive
  ProcessMessages();
  EXPECT_TRUE(qtEventRan);
  EXPECT_EQ(window.deliveries, (std::map<int, int>{{1, 1}}));
  MSG msg;
  ASSERT_TRUE(PeekMessage(msg, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 9u);
}

TEST_F(QtEventBridgeTest, TaskWindowsDisabledAndRestored) {
  QWidget keep, enabledForm, disabledForm;
  keep.setWindowTitle("keep");
  for (QWidget* w : {&keep, &enabledForm, &disabledForm}) w->show();
  disabledForm.setEnabled(false);
  const HWND keepHandle = PlatformHandleOf(&keep);
  const HWND enabledHandle = PlatformHandleOf(&enabledForm);
  const HWND disabledHandle = PlatformHandleOf(&disabledForm);
  ASSERT_NE(keepHandle, 0u);
  ASSERT_NE(enabledHandle, 0u);
  ASSERT_NE(disabledHandle, 0u);
  EXPECT_EQ(GetWindowText(keepHandle), "keep");
  keep.setWindowTitle("kept");
  EXPECT_EQ(GetWindowText(keepHandle), "kept");
  EXPECT_EQ(WidgetOfPlatformHandle(enabledHandle), &enabledForm);
  EXPECT_FALSE(IsWindowEnabled(disabledHandle));  // Qt's state reached the platform

  const WindowList disabled = DisableTaskWindows(keepHandle);
  EXPECT_TRUE(keep.isEnabled());
  EXPECT_FALSE(enabledForm.isEnabled());
  EXPECT_FALSE(disabledForm.isEnabled());
  EXPECT_EQ(disabled, WindowList{enabledHandle});

  EnableTaskWindows(disabled);
  EXPECT_TRUE(keep.isEnabled());
  EXPECT_TRUE(enabledForm.isEnabled());
  EXPECT_FALSE(disabledForm.isEnabled()) << "was disabled before, must stay so";
}

TEST_F(QtEventBridgeTest, HandleGoesWithItsWidget) {
  auto form = std::make_unique<QWidget>();
  form->show();
  const HWND handle = PlatformHandleOf(form.get());
  ASSERT_TRUE(IsWindow(handle));
  form.reset();
  EXPECT_FALSE(IsWindow(handle));
  EXPECT_EQ(WidgetOfPlatformHandle(handle), nullptr);
  // Child widgets and popups are not task windows.
  QWidget parent;
  QWidget child(&parent);
  EXPECT_EQ(PlatformHandleOf(&child), 0u);
  QWidget popup(nullptr, Qt::Popup);
  EXPECT_EQ(PlatformHandleOf(&popup), 0u);
}

TEST_F(QtEventBridgeTest, WidgetFreedByItsProcedureWhileTheBridgeGoes) {
  QWidget other;
  other.show();
  auto* form = new QWidget;
  bool freed = false;
  QObject::connect(form, &QObject::destroyed, [&] { freed = true; });
  const HWND handle = PlatformHandleOf(form, [form](HWND, UINT msg, WPARAM, LPARAM) -> LRESULT {
    if (msg == WM_DESTROY) delete form;
    return 0;
  });
  ASSERT_NE(handle, 0u);
  form->show();
  // The bridge destroys every handle it made; this one's widget leaves the bridge's table
  // while the bridge is still walking it.
  bridge.reset();
  EXPECT_TRUE(freed);
  EXPECT_FALSE(IsWindow(handle));
}

TEST_F(QtEventBridgeTest, ActivatingThroughThePlatformActivatesTheWidget) {
  QWidget first, second;
  first.show();
  second.show();
  const HWND firstHandle = PlatformHandleOf(&first);
  ASSERT_NE(firstHandle, 0u);
  SetActiveWindow(firstHandle);
  EXPECT_EQ(GetActiveWindow(), firstHandle);
  RunQtLoopUntil([&] { return QApplication::activeWindow() == &first; }, 1000);
  EXPECT_EQ(QApplication::activeWindow(), &first);
}

}  // namespace
