/*
 * Tests DrainPostedMessages against a non-top-level platform window whose procedure records the
 * wParam of each kPing it receives. Repost and Consume differ in what happens to a quit met while
 * draining: Repost leaves it for the next GetMessage with its exit code, and Consume removes it.
 * TearDown empties the queue before destroying the window, so no message outlives its test.
 */
#include "framework/MessagePump.h"
#include "platform/MessageQueue.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace platform;

// Offset from WM_USER so the number is a private message for this window.
constexpr UINT kPing = WM_USER + 1;

class MessagePump : public ::testing::Test {
 protected:
  void SetUp() override {
    WindowParams params;
    params.className = "PumpTarget";
    params.topLevel = false;
    // The procedure captures this, so the window must be destroyed before the fixture is, which
    // TearDown does.
    params.proc = [this](HWND, UINT msg, WPARAM wParam, LPARAM) -> LRESULT {
      if (msg == kPing) received.push_back(static_cast<int>(wParam));
      return 0;
    };
    window = CreateWindow(params);
    ASSERT_NE(window, 0u);
  }
  void TearDown() override {
    MSG msg;
    while (PeekMessage(msg, 0, PM_REMOVE)) {}
    DestroyWindow(window);
  }

  HWND window = 0;
  std::vector<int> received;
};

TEST_F(MessagePump, DispatchesEveryMessageOnceInOrder) {
  for (int i = 1; i <= 3; ++i) ASSERT_TRUE(PostMessage(window, kPing, i, 0));
  const TDrainResult result = DrainPostedMessages(TQuitHandling::Repost);
  EXPECT_EQ(result.dispatched, 3);
  EXPECT_FALSE(result.quit);
  EXPECT_EQ(received, (std::vector<int>{1, 2, 3}));
  // A second drain finds an empty queue, showing that the first drain removed each message it
  // dispatched.
  EXPECT_EQ(DrainPostedMessages(TQuitHandling::Repost).dispatched, 0);
  EXPECT_EQ(received.size(), 3u);
}

TEST_F(MessagePump, QuitMetWhileDrainingIsPostedAgain) {
  PostMessage(window, kPing, 1, 0);
  // The ping is posted before the quit, so the drain dispatches it before meeting the quit.
  PostQuitMessage(7);
  const TDrainResult result = DrainPostedMessages(TQuitHandling::Repost);
  EXPECT_TRUE(result.quit);
  EXPECT_EQ(result.exitCode, 7);
  EXPECT_EQ(received, (std::vector<int>{1}));
  // The outer loop still sees the quit, with its exit code.
  MSG msg;
  // GetMessage returns false for WM_QUIT, with the exit code in wParam.
  EXPECT_FALSE(GetMessage(msg));
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 7u);
}

TEST_F(MessagePump, ConsumedQuitIsGone) {
  PostQuitMessage(3);
  const TDrainResult result = DrainPostedMessages(TQuitHandling::Consume);
  EXPECT_TRUE(result.quit);
  EXPECT_EQ(result.exitCode, 3);
  MSG msg;
  // The queue is empty here, where Repost would have left a WM_QUIT.
  EXPECT_FALSE(PeekMessage(msg, 0, PM_REMOVE));
}

}  // namespace
