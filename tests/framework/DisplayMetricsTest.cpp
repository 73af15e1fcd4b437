/*
 * Checks that creating a QtEventBridge writes Qt's values into the platform display metrics, and
 * which platform-name and display-string pairs IsRemoteDisplay treats as remote.
 */
#include "framework/qt/QtDisplayMetrics.h"
#include "framework/qt/QtEventBridge.h"

#include <QApplication>
#include <QStyle>

#include <gtest/gtest.h>

namespace {

TEST(QtDisplayMetrics, BridgeFeedsThePlatformLayer) {
  // Marker values are stored first, so the expectations below see what the bridge writes rather
  // than whatever was set before.
  platform::DisplayMetrics marker;
  marker.verticalScrollBarWidth = 1;
  marker.horizontalScrollBarHeight = 1;
  ASSERT_TRUE(platform::SetDisplayMetrics(marker));
  {
    QtEventBridge bridge;
    // Both scroll bar dimensions are expected to equal the style's single scroll bar extent.
    const int extent = QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const platform::DisplayMetrics fed = platform::GetDisplayMetrics();
    EXPECT_EQ(fed.verticalScrollBarWidth, extent);
    EXPECT_EQ(fed.horizontalScrollBarHeight, extent);
    EXPECT_GT(fed.colorBits, 0);
    EXPECT_GT(fed.dpiX, 0);
  }
  // Resets to default-constructed metrics so later tests do not inherit the bridge's values.
  platform::SetDisplayMetrics(platform::DisplayMetrics{});
}

TEST(QtDisplayMetrics, RemoteDisplays) {
  struct Case {
    const char* platformName;
    const char* display;
    bool remote;
  };
  // For xcb, ":0", ":1.0" and "unix:0" are local while a named host, localhost included, is
  // remote; vnc is remote with an empty display, and offscreen and wayland are local whatever the
  // display string says.
  const Case cases[] = {
      {"xcb", ":0", false},
      {"xcb", ":1.0", false},
      {"xcb", "unix:0", false},
      {"xcb", "localhost:10.0", true},
      {"xcb", "host.example:0", true},
      {"vnc", "", true},
      {"offscreen", "remote:0", false},
      {"wayland", "", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsRemoteDisplay(c.platformName, c.display), c.remote) << c.platformName << " " << c.display;
}

}  // namespace
