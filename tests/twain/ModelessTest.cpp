// The modeless session: images arrive through the proxy window while the application runs
// its own loop, and the session ends exactly once, whoever ends it.
#include "AcquireTestSupport.h"

#include "bitmap/Bitmap.h"
#include "io/IOParams.h"
#include "platform/FileSystem.h"
#include "platform/MessageQueue.h"
#include "twain/engine/TwainLog.h"
#include "twain/engine/TwainModeless.h"

namespace {

class ModelessTest : public acquiretest::VirtualScannerTest {
 protected:
  // The application's loop: dispatches what is queued until `done` or nothing is left.
  template <typename Done>
  void Pump(Done done) {
    platform::MSG msg;
    // Stops after 10000 messages so a queue that keeps refilling cannot hang the test. PeekMessage
    // with PM_REMOVE returns false once the queue is empty, so the pump never blocks.
    for (int i = 0; i < 10000 && !done() && platform::PeekMessage(msg, 0, platform::PM_REMOVE); ++i) {
      // A quit ends the pump without being dispatched.
      if (msg.message == platform::WM_QUIT) break;
      platform::TranslateMessage(msg);
      platform::DispatchMessage(msg);
    }
  }
};

TEST_F(ModelessTest, FeederPagesReachTheCallbackAndCloseRunsTheCallbackOnce) {
  UseDevices("[Feeder]\nfeeder = yes\npages = 2\n");
  auto params = ParamsFor("Feeder", TWPT_GRAY, 8, 50, true);
  TIOParams io;
  std::vector<int> widths;
  int closed = 0;
  pgrec session = nullptr;
  session = OVTWAINAcquireOpen(
      params.get(), &params->TwainShared, &io, true, nullptr,
      [&](TOVBitmap* b, TIOParams*&, int, int) { widths.push_back(b->Width()); },
      [&] {
        ++closed;
        // Clearing the session here mirrors what an owner does with its handle. Clear and count
        // must both happen for the checks below to hold.
        session = nullptr;
      });
  ASSERT_NE(session, nullptr);
  // The open call logs the session pointer in %p form, so the expected text is built the same way.
  EXPECT_TRUE(LogHas("OVTWAINAcquireOpen : result= " + [&] {
    char text[32];
    std::snprintf(text, sizeof text, "%p", static_cast<void*>(session));
    return std::string(text);
  }()));
  // Runs until both feeder pages have reached the image callback. Width 425 is what this scripted
  // device gives at these parameters.
  Pump([&] { return widths.size() == 2; });
  EXPECT_EQ(widths, (std::vector<int>{425, 425}));
  EXPECT_EQ(io.Width, 425);
  EXPECT_EQ(closed, 0);
  EXPECT_GT(LogCountPrefix("TOVProxyWin.WndProc. Msg="), 0);
  // Closing through a copy shows that the close call clears the handle it is given, while the
  // callback clears `session` on its own.
  pgrec handle = session;
  OVTWAINAcquireClose(handle);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(closed, 1);
  // A single begin line proves the close ran once, even though both the caller and the callback
  // drop their handles.
  EXPECT_EQ(LogCount("_OVTWAINAcquireClose : begin"), 1);
  EXPECT_TRUE(LogHas("OVTW_CloseSource : Ok"));
}

TEST_F(ModelessTest, SourceClosingItselfEndsTheSessionInsideTheHook) {
  UseDevices("[Closer]\nuser = cancel\n");
  auto params = ParamsFor("Closer", TWPT_RGB, 24, 50, true);
  TIOParams io;
  int closed = 0;
  pgrec session = nullptr;
  session = OVTWAINAcquireOpen(params.get(), &params->TwainShared, &io, false, nullptr, {}, [&] {
    ++closed;
    session = nullptr;  // what the input/output component's close callback does
  });
  ASSERT_NE(session, nullptr);
  // No close is called here. The source's cancel reaches the message hook during pumping, and the
  // hook ends the session and runs the callback.
  Pump([&] { return closed > 0; });
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(session, nullptr);
  // The program closes its (cleared) session later: nothing happens.
  OVTWAINAcquireClose(session);
  EXPECT_EQ(closed, 1);
  // The later close on the cleared handle adds no second begin line.
  EXPECT_EQ(LogCount("_OVTWAINAcquireClose : begin"), 1);
  EXPECT_TRUE(LogHas("OVTW_MessageHook : processed MSG_CLOSEDSREQ"));
}

TEST_F(ModelessTest, OpenWithoutManagerFailsAndCallsTheCloseCallbackOnce) {
  UseDevices("[Flatbed]\n");
  auto params = ParamsFor("Flatbed", TWPT_RGB, 24, 50, true);
  // Pointing the library folder at an empty temporary folder makes loading the manager fail inside
  // the open call.
  platform::SetSystemLibraryFolder(TempFolder().string());  // no manager there
  TIOParams io;
  int closed = 0;
  // Even though the open fails, the close callback runs once and the close path logs its begin
  // once, so an owner gets its cleanup call here too.
  pgrec session = OVTWAINAcquireOpen(params.get(), &params->TwainShared, &io, false, nullptr, {}, [&] { ++closed; });
  EXPECT_EQ(session, nullptr);
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(LogCount("_OVTWAINAcquireClose : begin"), 1);
}

}  // namespace
