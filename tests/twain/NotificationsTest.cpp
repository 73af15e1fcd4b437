// The callback a TWAIN 2 manager calls: it finds the session by the two identities, records
// the notification and wakes the session's window; a notification that also came back from
// MSG_PROCESSEVENT is acted on once.
#include "platform/MessageQueue.h"
#include "twain/engine/TwainNotifications.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// Only Id is filled and everything else is zero, so these cases tell sessions apart by Id alone.
TW_IDENTITY Identity(TW_UINT32 id) {
  TW_IDENTITY identity{};
  identity.Id = id;
  return identity;
}

class NotificationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::WindowParams params;
    // The wake-ups go to this window. The class name matches the one the engine's proxy window
    // uses.
    params.className = "TOVProxyWin";
    fWindow = platform::CreateWindow(params);
  }
  void TearDown() override {
    platform::MSG leftover;
    // Empties the whole thread queue so a wake-up left by one test cannot reach the next.
    while (platform::PeekMessage(leftover, 0, platform::PM_REMOVE)) {}
    platform::DestroyWindow(fWindow);
  }
  TW_UINT16 Call(TW_UINT32 origin, TW_UINT32 dest, TW_UINT16 dat, TW_UINT16 msg) {
    TW_IDENTITY from = Identity(origin);
    TW_IDENTITY to = Identity(dest);
    // Calls the same function a manager would be given, with a null data pointer, as a
    // notification carries no data here.
    return TOVTwainNotifications::Callback()(&from, &to, DG_CONTROL, dat, msg, nullptr);
  }
  // The wake-up messages waiting for the window.
  int WakeUps() {
    // Removes and counts only the wake messages meant for the window, so a second call right after
    // returns 0.
    int count = 0;
    platform::MSG msg;
    while (platform::PeekMessage(msg, fWindow, platform::PM_REMOVE)) count += msg.message == kTwainCallbackWakeMessage;
    return count;
  }
  platform::HWND fWindow = 0;
};

struct Delivery {
  const char* name;
  TW_UINT32 origin, dest;
  TW_UINT16 dat, msg;
  bool recorded;
};

class NotificationDeliveryTest : public NotificationsTest, public ::testing::WithParamInterface<Delivery> {};

TEST_P(NotificationDeliveryTest, RecordsOnlyTheSessionsNotifications) {
  const Delivery& d = GetParam();
  // This session is application 7 with source 9. `other` shares the application but not the
  // source, so it must receive nothing.
  TOVTwainNotifications ours(7, 9, fWindow);
  TOVTwainNotifications other(7, 11, fWindow);  // a second source of the same application
  // A call is recorded whichever way the identities are ordered, as ApplicationFirst shows. It is
  // refused for an unknown source, for a message that is not a notification, and for any group
  // other than DAT_NULL. A refused call returns TWRC_FAILURE and posts no wake-up.
  EXPECT_EQ(Call(d.origin, d.dest, d.dat, d.msg), d.recorded ? TWRC_SUCCESS : TWRC_FAILURE);
  EXPECT_EQ(WakeUps(), d.recorded ? 1 : 0);
  const auto taken = ours.Take();
  EXPECT_EQ(taken.has_value(), d.recorded);
  if (taken) {
    EXPECT_EQ(*taken, d.msg);
  }
  // Source 9's notifications never reach the registration for source 11.
  EXPECT_FALSE(other.Take().has_value());
}

INSTANTIATE_TEST_SUITE_P(Calls, NotificationDeliveryTest,
                         ::testing::Values(Delivery{"SourceToApplication", 9, 7, DAT_NULL, MSG_XFERREADY, true},
                                           Delivery{"ApplicationFirst", 7, 9, DAT_NULL, MSG_CLOSEDSREQ, true},
                                           Delivery{"DeviceEvent", 9, 7, DAT_NULL, MSG_DEVICEEVENT, true},
                                           Delivery{"UnknownSource", 13, 7, DAT_NULL, MSG_XFERREADY, false},
                                           Delivery{"NotANotification", 9, 7, DAT_NULL, MSG_ENABLEDS, false},
                                           Delivery{"NotDatNull", 9, 7, DAT_EVENT, MSG_XFERREADY, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(NotificationsTest, ANotificationProcessEventReturnedTooIsTakenOnce) {
  TOVTwainNotifications ours(7, 9, fWindow);
  ASSERT_EQ(Call(9, 7, DAT_NULL, MSG_XFERREADY), TWRC_SUCCESS);
  ASSERT_EQ(Call(9, 7, DAT_NULL, MSG_CLOSEDSREQ), TWRC_SUCCESS);
  // MSG_XFERREADY was already acted on through MSG_PROCESSEVENT, so discarding it leaves only
  // MSG_CLOSEDSREQ for Take, and after that nothing.
  ours.Discard(MSG_XFERREADY);
  EXPECT_EQ(ours.Take(), std::optional<TW_UINT16>(MSG_CLOSEDSREQ));
  EXPECT_FALSE(ours.Take().has_value());
}

TEST_F(NotificationsTest, ACallFromAnotherThreadWakesTheWindowsThread) {
  TOVTwainNotifications ours(7, 9, fWindow);
  // The callback runs on another thread, as a manager may call it. The wake-up is posted to the
  // window, whose thread is this one.
  std::thread source([this] { EXPECT_EQ(Call(9, 7, DAT_NULL, MSG_XFERREADY), TWRC_SUCCESS); });
  platform::MSG msg;
  // GetMessage blocks until the other thread's post arrives, so the test cannot pass on timing
  // alone.
  ASSERT_TRUE(platform::GetMessage(msg, fWindow));  // blocks until the post arrives
  source.join();
  EXPECT_EQ(msg.message, kTwainCallbackWakeMessage);
  EXPECT_EQ(ours.Take(), std::optional<TW_UINT16>(MSG_XFERREADY));
}

TEST_F(NotificationsTest, AnEndedRegistrationIsNoLongerCalled) {
  { TOVTwainNotifications ended(7, 9, fWindow); }
  EXPECT_EQ(Call(9, 7, DAT_NULL, MSG_XFERREADY), TWRC_FAILURE);
  EXPECT_EQ(WakeUps(), 0);
}

}  // namespace
