/*
 * Drives the platform message queue from the test thread and from helper threads. Posts wake a
 * blocked GetMessage, and optional queue hooks replace the internal wait and are run by the
 * posting thread. WM_QUIT ends a loop only after queued work. Messages from each poster keep their
 * order, and peeks can leave or take messages and filter by a window subtree. Destroyed windows
 * and ended threads lose their messages. Windows die with their thread, loop scopes are per
 * thread, and SendMessage bypasses the queue. Windows are held by ScopedWindow, and hooks are
 * cleared before the locals they capture go away.
 */
#include "platform/MessageQueue.h"

#include "platform/ScopedWindow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

using namespace platform;
using platform_test::ScopedWindow;
using platform_test::WithProc;

namespace {

// Above WM_USER, so it never matches the system messages (WM_DESTROY, WM_ACTIVATE) that the same
// procedures also receive.
constexpr UINT kTestMessage = WM_USER + 1;

// Records every message a window procedure receives.
struct Recorder {
  // Filled from the window procedure, and so only on the thread that dispatches. It has no lock,
  // so dispatch must stay on one thread.
  std::vector<MSG> seen;
  WindowProc Proc() {
    // Captures this, so the Recorder must outlive its window. Tests declare it before the
    // ScopedWindow, so the window's WM_DESTROY, sent when it is destroyed at scope exit, still
    // lands in a live vector.
    return [this](HWND h, UINT m, WPARAM w, LPARAM l) {
      seen.push_back(MSG{h, m, w, l, 0});
      return LRESULT{0};
    };
  }
  int Count(UINT message) const {
    int n = 0;
    for (const MSG& m : seen) n += m.message == message ? 1 : 0;
    return n;
  }
};

// Pumps until `done` says so or the thread is asked to quit.
template <typename Done>
void PumpUntil(Done done) {
  // done is checked before each GetMessage, so an already-satisfied condition never blocks; a
  // WM_QUIT also ends the pump.
  MSG msg;
  while (!done() && GetMessage(msg)) DispatchMessage(msg);
}

}  // namespace

TEST(MessageQueue, PostFromAnotherThreadWakesBlockedGetMessage) {
  Recorder recorder;
  ScopedWindow window(WithProc(recorder.Proc()));
  // The test thread must not be inside a loop scope here, so the plain wait path is the one
  // exercised.
  ASSERT_FALSE(IsPlatformLoopRunning());
  std::thread poster([hwnd = window.get()] {
    // Give the main thread time to block; the test is still valid if it has not yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_TRUE(PostMessage(hwnd, kTestMessage, 11, 22));
  });
  MSG msg;
  // Blocks until the poster's message arrives; joining only afterwards lets the post happen while
  // this thread waits.
  ASSERT_TRUE(GetMessage(msg));
  poster.join();
  EXPECT_EQ(msg.hwnd, window.get());
  EXPECT_EQ(msg.message, kTestMessage);
  EXPECT_EQ(msg.wParam, 11u);
  EXPECT_EQ(msg.lParam, 22);
  DispatchMessage(msg);
  ASSERT_EQ(recorder.Count(kTestMessage), 1);
}

TEST(MessageQueue, HooksWaitInsteadOfConditionVariableAndPostsWakeThem) {
  ScopedWindow window;
  std::mutex mutex;
  std::condition_variable woken;
  bool wakePending = false;
  std::atomic<int> waits{0};
  std::atomic<int> wakes{0};
  std::atomic<bool> loopSeenRunning{false};
  std::thread::id wakeThread;
  const ThreadId owner = GetCurrentThreadId();

  // Wait hook, run on the owner thread when its queue is empty: it records the loop flag, then
  // sleeps until the wake hook sets wakePending, and consumes that flag so that a later wait
  // blocks again.
  SetQueueHooks(QueueHooks{[&] {
                             ++waits;
                             loopSeenRunning = IsPlatformLoopRunning();
                             std::unique_lock lock(mutex);
                             woken.wait(lock, [&] { return wakePending; });
                             wakePending = false;
                           },
                           [&] {
                             ++wakes;
                             std::lock_guard lock(mutex);
                             wakeThread = std::this_thread::get_id();
                             wakePending = true;
                             woken.notify_all();
                           }});

  std::thread poster([&] {
    // Post only once the owner sits in its wait hook, so the hook must be what wakes it.
    while (waits == 0) std::this_thread::yield();
    EXPECT_TRUE(PostMessage(window, kTestMessage, 1, 0));
    // A thread message to the owner rather than to a window, so it arrives with hwnd 0.
    EXPECT_TRUE(PostThreadMessage(owner, kTestMessage, 2, 0));
  });
  const std::thread::id posterId = poster.get_id();
  MSG first;
  ASSERT_TRUE(GetMessage(first));
  MSG second;
  // The second message may already be queued when this call starts, so the wait hook may run only
  // once; hence waits >= 1, not 2.
  ASSERT_TRUE(GetMessage(second));
  poster.join();
  // The hooks capture this test's locals by reference, so they must be removed before the test
  // returns.
  ClearQueueHooks();

  EXPECT_EQ(first.hwnd, window.get());
  EXPECT_EQ(first.wParam, 1u);
  EXPECT_EQ(second.hwnd, 0u);
  EXPECT_EQ(second.wParam, 2u);
  EXPECT_GE(waits.load(), 1);
  EXPECT_EQ(wakes.load(), 2);
  EXPECT_EQ(wakeThread, posterId);  // the poster runs the wake hook
  EXPECT_TRUE(loopSeenRunning);     // a toolkit waking inside the hook must not drain
}

TEST(MessageQueue, QuitEndsGetMessageAfterWorkPostedBeforeIt) {
  Recorder recorder;
  ScopedWindow window(WithProc(recorder.Proc()));
  ASSERT_TRUE(PostMessage(window, kTestMessage, 1, 0));
  // Sits between two window posts, yet both are dispatched before GetMessage returns false, so the
  // quit is delivered only after all other queued messages.
  PostQuitMessage(7);
  ASSERT_TRUE(PostMessage(window, kTestMessage, 2, 0));

  MSG msg;
  int loops = 0;
  while (GetMessage(msg)) {
    DispatchMessage(msg);
    // Guards against a quit that never arrives; three messages need far fewer than ten turns.
    ASSERT_LT(++loops, 10);
  }
  // The quit leaves WM_QUIT in msg, with PostQuitMessage's code in wParam.
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 7u);
  EXPECT_EQ(recorder.Count(kTestMessage), 2);
  // The quit is consumed: nothing is left.
  EXPECT_FALSE(PeekMessage(msg, 0, PM_REMOVE));
}

TEST(MessageQueue, EveryMessageFromManyThreadsIsDispatchedExactlyOnceInPostOrder) {
  // 4 threads x 500 = 2000 distinct (thread, sequence) pairs.
  constexpr int kThreads = 4;
  constexpr int kPerThread = 500;
  std::map<std::pair<WPARAM, LPARAM>, int> received;
  std::vector<LPARAM> lastFromThread(kThreads, -1);
  bool ordered = true;
  ScopedWindow window(WithProc([&](HWND, UINT m, WPARAM w, LPARAM l) {
    if (m == kTestMessage) {
      ++received[{w, l}];
      // lastFromThread starts at -1, so each thread's first sequence number 0 passes, and every
      // later one must be larger.
      ordered = ordered && l > lastFromThread[w];
      lastFromThread[w] = l;
    }
    return LRESULT{0};
  }));

  std::atomic<int> failedPosts{0};
  const ThreadId pumping = GetCurrentThreadId();
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t, hwnd = window.get()] {
      for (int i = 0; i < kPerThread; ++i) {
        // wParam carries the poster's index, and lParam its sequence number 0..499.
        if (!PostMessage(hwnd, kTestMessage, static_cast<WPARAM>(t), i)) {
          ++failedPosts;
          PostThreadMessage(pumping, WM_NULL, 0, 0);  // so the pump does not wait for it
        }
      }
    });
  }
  PumpUntil(
      [&] { return received.size() + static_cast<std::size_t>(failedPosts) == std::size_t{kThreads * kPerThread}; });
  // Joined after pumping, since the posters may still be running while the pump drains.
  for (auto& poster : posters) poster.join();
  EXPECT_EQ(failedPosts.load(), 0);

  MSG leftover;
  EXPECT_FALSE(PeekMessage(leftover, 0, PM_REMOVE));
  EXPECT_TRUE(ordered);
  for (const auto& [key, count] : received) ASSERT_EQ(count, 1) << key.first << "/" << key.second;
}

TEST(MessageQueue, PeekWithoutRemoveLeavesTheMessageAndRemoveTakesIt) {
  ScopedWindow window;
  ASSERT_TRUE(PostMessage(window, kTestMessage, 5, 0));
  ASSERT_TRUE(PostMessage(window, kTestMessage, 6, 0));
  MSG msg;
  for (int i = 0; i < 2; ++i) {
    // A non-removing peek twice returns the same front message (5), so nothing was consumed.
    ASSERT_TRUE(PeekMessage(msg, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.wParam, 5u);
  }
  ASSERT_TRUE(PeekMessage(msg, 0, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 5u);
  ASSERT_TRUE(PeekMessage(msg, 0, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 6u);
  EXPECT_FALSE(PeekMessage(msg, 0, PM_REMOVE));
}

TEST(MessageQueue, FilterTakesOnlyThatWindowAndItsChildrenButAlwaysQuit) {
  ScopedWindow parent;
  ScopedWindow child(WithProc({}, false, parent));
  ScopedWindow other;
  ASSERT_TRUE(PostMessage(other, kTestMessage, 1, 0));
  ASSERT_TRUE(PostMessage(child, kTestMessage, 2, 0));
  ASSERT_TRUE(PostMessage(parent, kTestMessage, 3, 0));

  MSG msg;
  // The child's message is taken first although other's was posted before it, because the filter
  // matches the parent and its descendants in post order.
  ASSERT_TRUE(PeekMessage(msg, parent, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 2u);
  ASSERT_TRUE(PeekMessage(msg, parent, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 3u);
  EXPECT_FALSE(PeekMessage(msg, parent, PM_REMOVE));
  PostQuitMessage(0);
  // The other window's message comes before the quit, but the filter hides it.
  EXPECT_FALSE(GetMessage(msg, parent));
  // The hidden message from other survived the filtered calls.
  ASSERT_TRUE(PeekMessage(msg, 0, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, other.get());
}

TEST(MessageQueue, MessagesToADestroyedWindowAreDropped) {
  Recorder doomedRecorder;
  Recorder keptRecorder;
  ScopedWindow doomed(WithProc(doomedRecorder.Proc()));
  ScopedWindow kept(WithProc(keptRecorder.Proc()));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(PostMessage(doomed, kTestMessage, i, 0));
  ASSERT_TRUE(PostMessage(kept, kTestMessage, 0, 0));
  ASSERT_TRUE(PostMessage(doomed, kTestMessage, 9, 0));
  MSG alreadyTaken;
  // Removes the first doomed message (wParam 0) before the window dies, leaving three doomed
  // messages and one kept message queued.
  ASSERT_TRUE(PeekMessage(alreadyTaken, doomed, PM_REMOVE));

  ASSERT_TRUE(DestroyWindow(doomed));
  EXPECT_FALSE(PostMessage(doomed, kTestMessage, 0, 0));
  // A message removed before DestroyWindow and dispatched after it reaches no procedure;
  // DispatchMessage returns 0.
  EXPECT_EQ(DispatchMessage(alreadyTaken), 0);  // taken before, handed in after: dropped

  MSG msg;
  int left = 0;
  while (PeekMessage(msg, 0, PM_REMOVE)) {
    EXPECT_EQ(msg.hwnd, kept.get());
    DispatchMessage(msg);
    ++left;
  }
  // The three remaining doomed messages were dropped with the window, so only the kept one is
  // left.
  EXPECT_EQ(left, 1);
  EXPECT_EQ(doomedRecorder.Count(kTestMessage), 0);
  // The only thing doomed saw was its WM_DESTROY.
  EXPECT_EQ(doomedRecorder.Count(WM_DESTROY), 1);
  EXPECT_EQ(keptRecorder.Count(kTestMessage), 1);
}

TEST(MessageQueue, ThreadMessagesReachOnlyLiveThreads) {
  std::atomic<ThreadId> workerId{0};
  std::atomic<bool> ready{false};
  MSG workerGot;
  bool workerResult = true;
  std::thread worker([&] {
    workerId = GetCurrentThreadId();
    ready = true;
    workerResult = GetMessage(workerGot);
  });
  while (!ready) std::this_thread::yield();
  const ThreadId id = workerId;
  EXPECT_NE(id, GetCurrentThreadId());
  // The worker is blocked in GetMessage (or about to be); the post must reach it and let the
  // thread end.
  ASSERT_TRUE(PostThreadMessage(id, kTestMessage, 42, 0));
  worker.join();
  EXPECT_TRUE(workerResult);
  EXPECT_EQ(workerGot.message, kTestMessage);
  EXPECT_EQ(workerGot.wParam, 42u);
  EXPECT_EQ(workerGot.hwnd, 0u);

  // Once the worker has returned and been joined, its id no longer accepts posts.
  EXPECT_FALSE(PostThreadMessage(id, kTestMessage, 0, 0));           // ended
  EXPECT_FALSE(PostThreadMessage(0xFFFFFFFFu, kTestMessage, 0, 0));  // never existed
}

TEST(MessageQueue, WindowsOfAThreadEndWithIt) {
  HWND hwnd = 0;
  // The window is created on the worker, so it must be gone once that thread has ended.
  std::thread worker([&] { hwnd = CreateWindow({}); });
  worker.join();
  ASSERT_NE(hwnd, 0u);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_FALSE(PostMessage(hwnd, kTestMessage, 0, 0));
}

TEST(MessageQueue, LoopScopesNestAndEndWithTheirBlock) {
  EXPECT_FALSE(IsPlatformLoopRunning());
  {
    PlatformLoopScope outer;
    EXPECT_TRUE(IsPlatformLoopRunning());
    {
      PlatformLoopScope inner;
      EXPECT_TRUE(IsPlatformLoopRunning());
    }
    EXPECT_TRUE(IsPlatformLoopRunning());
    // Another thread has its own loop state.
    bool otherThreadSees = true;
    std::thread([&] { otherThreadSees = IsPlatformLoopRunning(); }).join();
    EXPECT_FALSE(otherThreadSees);
  }
  EXPECT_FALSE(IsPlatformLoopRunning());
  MSG msg;
  // Peeking does not open a loop scope; only PlatformLoopScope sets the flag.
  PeekMessage(msg, 0, PM_REMOVE);
  EXPECT_FALSE(IsPlatformLoopRunning());
}

TEST(MessageQueue, SendMessageCallsTheProcedureAtOnceAndDefaultAnswersWithout) {
  ScopedWindow withProc(WithProc(
      [](HWND, UINT m, WPARAM w, LPARAM) { return m == kTestMessage ? static_cast<LRESULT>(w * 2) : LRESULT{0}; }));
  // The procedure runs at once and its result is returned: 21 * 2 = 42.
  EXPECT_EQ(SendMessage(withProc, kTestMessage, 21, 0), 42);
  MSG msg;
  EXPECT_FALSE(PeekMessage(msg, 0, PM_NOREMOVE));  // nothing went through the queue

  ScopedWindow withoutProc;
  // With no procedure, a user message is answered with 0.
  EXPECT_EQ(SendMessage(withoutProc, kTestMessage, 21, 0), 0);
  // The default procedure destroys a window asked to close.
  SendMessage(withoutProc, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(withoutProc));
}
