// The service's configuration file: what each key sets, and the line a mistake is on.
#include "devices/ServiceConfig.h"

#include <gtest/gtest.h>

namespace drivertests {
namespace {

using wiaservice::DeviceKind;
using wiaservice::ParseServiceConfig;

TEST(WiaServiceConfigTest, KeysSetTheServiceAndItsDevices) {
  const auto parsed = ParseServiceConfig(
      "# comment\nsane = no\nselect_device = 2\ndevice_dialog = cancel\ndialogs = scripted\n\n"
      "[Sheets]\nkind = feeder\npages = 7\nduplex = yes\nwidth = 4.5\nband = 128\n"
      "[Snap]\nkind = camera\npictures = 3\nduplex = yes\n");
  ASSERT_EQ(parsed.error, "");
  const auto& s = parsed.settings;
  EXPECT_FALSE(s.listSaneDevices);
  EXPECT_EQ(s.selectDeviceIndex, 2);
  EXPECT_FALSE(s.deviceDialogScans);
  EXPECT_EQ(s.dialogs, wiaservice::DialogMode::Scripted);
  ASSERT_EQ(s.devices.size(), 2u);
  EXPECT_EQ(s.devices[0].kind, DeviceKind::Feeder);
  EXPECT_EQ(s.devices[0].pages, 7);
  EXPECT_TRUE(s.devices[0].duplex);
  EXPECT_DOUBLE_EQ(s.devices[0].widthInches, 4.5);
  EXPECT_EQ(s.devices[0].bandBytes, 128);
  EXPECT_EQ(s.devices[1].kind, DeviceKind::Camera);
  EXPECT_EQ(s.devices[1].pictures, 3);
  EXPECT_FALSE(s.devices[1].duplex) << "only a feeder turns sheets over";
}

TEST(WiaServiceConfigTest, MistakesNameTheirLineAndGiveNoDevices) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"[A]\nkind = scanner\n", "line 2: expected flatbed, feeder or camera"},
      {"sane = maybe\n", "line 1: expected yes or no"},
      {"[A]\n[A]\n", "line 2: device 'A' is listed twice"},
      {"[A\n", "line 1: a device name must end with ']'"},
      {"[A]\npages = -1\n", "line 2: pages must be 0..10000"},
      {"[A]\nband = 63\n", "line 2: band must be 64..67108864"},
      {"[A]\nwidth = 0.2\n", "line 2: width must be 0.5 to 100 inches"},
      {"[A]\nnoise\n", "line 2: expected key = value"},
      {"colour = red\n", "line 1: unknown key 'colour'"},
  };
  for (const auto& c : cases) {
    const auto parsed = ParseServiceConfig(c.text);
    EXPECT_EQ(parsed.error, c.error) << c.text;
    EXPECT_TRUE(parsed.settings.devices.empty()) << c.text;
  }
}

}  // namespace
}  // namespace drivertests
