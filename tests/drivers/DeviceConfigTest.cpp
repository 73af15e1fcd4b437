// The virtual scanner's configuration file.
#include "virtual-devices/DeviceConfig.h"

#include <gtest/gtest.h>

namespace virtualscanner {
namespace {

// Every key in one section, each set to a value other than its default, so a key the parser
// ignored would fail its own check below.
TEST(DeviceConfig, ReadsEveryKey) {
  // The text opens with an empty line and a '#' line before the first section, so the parser must
  // skip both without error.
  const auto result = ParseDeviceConfig(R"(
# comment
[Scripted Feeder]
feeder = yes
pages = 7
duplex = yes
width = 8.27
height = 14
resolutions = range
enable = refuse
user = cancel
length = unknown
buffer = 0x4000
buffer_limit = yes
rows = 100-899
fail_page = 3
fail_condition = 21
pixel_flavor = vanilla
xresolution = minus-one
missing = 0x111f, 4386
throw_on = 0x0101
strip_delay_ms = 25
file_format = 7
dialog = no
)");
  ASSERT_EQ(result.error, "");
  ASSERT_EQ(result.devices.size(), 1u);
  const auto& d = result.devices[0];
  EXPECT_EQ(d.name, "Scripted Feeder");
  EXPECT_TRUE(d.feeder);
  EXPECT_EQ(d.pages, 7);
  EXPECT_TRUE(d.duplex);
  EXPECT_DOUBLE_EQ(d.widthInches, 8.27);
  // A whole number such as 14 is accepted for a size and read as 14.0.
  EXPECT_DOUBLE_EQ(d.heightInches, 14.0);
  EXPECT_TRUE(d.resolutionRange);
  EXPECT_TRUE(d.refuseEnable);
  EXPECT_EQ(d.userAnswer, UserAnswer::Cancel);
  EXPECT_TRUE(d.unknownLength);
  // Hexadecimal is accepted here: 0x4000 is 16384, inside the 64..67108864 range that the error
  // cases below enforce.
  EXPECT_EQ(d.preferredBufferBytes, 0x4000u);
  EXPECT_TRUE(d.limitBufferToPreferred);
  ASSERT_TRUE(d.rowRange.has_value());
  EXPECT_EQ(*d.rowRange, std::make_pair(100, 899));
  EXPECT_EQ(d.failPage, 3);
  EXPECT_EQ(d.failCondition, 21);
  EXPECT_TRUE(d.forceVanilla);
  EXPECT_TRUE(d.xResolutionMinusOne);
  // The list mixes hexadecimal and decimal and keeps its order: 4386 is 4096 + 256 + 32 + 2, which
  // is 0x1122.
  EXPECT_EQ(d.missingCaps, (std::vector<std::uint16_t>{0x111f, 0x1122}));
  ASSERT_TRUE(d.throwOnDat.has_value());
  EXPECT_EQ(*d.throwOnDat, 0x0101);
  EXPECT_EQ(d.stripDelayMs, 25);
  ASSERT_TRUE(d.proposedFileFormat.has_value());
  EXPECT_EQ(*d.proposedFileFormat, 7);
  EXPECT_FALSE(d.dialog);
  // The answer wait is checked in its own small file, since the section above already gives user
  // the value cancel.
  EXPECT_EQ(ParseDeviceConfig("[W]\nuser = wait\n").devices.at(0).userAnswer, UserAnswer::Wait);
}

// A has no keys and shows every default; B and C both set pages, but only B is a feeder.
TEST(DeviceConfig, DefaultsDescribeAWellBehavedFlatbed) {
  const auto result = ParseDeviceConfig("[A]\n[B]\nfeeder = yes\npages = 4\n[C]\npages = 9\n");
  ASSERT_EQ(result.devices.size(), 3u);
  const auto& a = result.devices[0];
  EXPECT_FALSE(a.feeder);
  EXPECT_EQ(a.pages, 1);
  EXPECT_FALSE(a.refuseEnable);
  EXPECT_EQ(a.userAnswer, UserAnswer::Scan);
  EXPECT_EQ(a.failPage, 0);
  EXPECT_FALSE(a.rowRange.has_value());
  EXPECT_EQ(result.devices[1].pages, 4);
  // C sets pages = 9 without feeder = yes, yet its count stays 1, so the page count only takes
  // effect on a feeder.
  EXPECT_EQ(result.devices[2].pages, 1) << "a flatbed scans one page whatever the file says";
}

// Order matters: the flatbed comes first and the feeder second, and the feeder has more than one
// page.
TEST(DeviceConfig, BuiltInDevicesAreTheFlatbedAndTheFeeder) {
  const auto devices = DefaultDevices();
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0].name, "Virtual Flatbed");
  EXPECT_FALSE(devices[0].feeder);
  EXPECT_EQ(devices[1].name, "Virtual Feeder");
  EXPECT_TRUE(devices[1].feeder);
  EXPECT_GT(devices[1].pages, 1);
}

TEST(DeviceConfig, ErrorsNameTheLineAndListNoDevice) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"feeder = yes\n", "line 1: a key before the first [device]"},
      {"[A]\nfeeder = maybe\n", "line 2: expected yes or no"},
      {"[A]\n\n# x\ncolour = red\n", "line 4: unknown key 'colour'"},
      {"[A\n", "line 1: a device name must end with ']'"},
      {"[]\n", "line 1: a device name must have 1 to 33 characters"},
      {"[0123456789012345678901234567890123]\n", "line 1: a device name must have 1 to 33 characters"},
      {"[A]\n[A]\n", "line 2: device 'A' is listed twice"},
      {"[A]\npages = -1\n", "line 2: pages must be 0..10000"},
      {"[A]\npages = 12abc\n", "line 2: pages must be 0..10000"},
      {"[A]\nbuffer = 99999999999\n", "line 2: buffer must be 64..67108864"},
      {"[A]\nrows = 50-10\n", "line 2: expected FIRST-LAST with FIRST <= LAST"},
      {"[A]\nwidth = 0\n", "line 2: size must be 0.5 to 100 inches"},
      {"[A]\nwidth = nan\n", "line 2: size must be 0.5 to 100 inches"},
      {"[A]\nfail_page = 0\n", "line 2: fail_page must be 1..10000"},
      {"[A]\nmissing = 0x1122, pixeltype\n", "line 2: missing takes capability numbers such as 0x111f"},
      {"[A]\njust words\n", "line 2: expected key = value"},
      {"[A]\nuser = later\n", "line 2: expected scan, cancel, ok or wait"},
  };
  for (const auto& c : cases) {
    const auto result = ParseDeviceConfig(c.text);
    EXPECT_EQ(result.error, c.error) << c.text;
    EXPECT_TRUE(result.devices.empty()) << c.text;
  }
}

// Which devices a library file offers, by its file name.
TEST(DeviceConfig, EachFileNameOffersItsOwnDevice) {
  // "Feeder-B 2" and "Feeder B2" differ only in punctuation and spacing, so both reduce to the
  // stem FeederB2.
  const auto devices = ParseDeviceConfig("[Flatbed A]\n[Feeder-B 2]\n[Feeder B2]\n").devices;
  ASSERT_EQ(devices.size(), 3u);
  EXPECT_EQ(DeviceFileStem("Virtual Flatbed"), "VirtualFlatbed");
  // In these examples the stem keeps ASCII letters and digits in order and drops spaces, '-', the
  // parentheses and the two UTF-8 bytes of é.
  EXPECT_EQ(DeviceFileStem("Feeder-B 2 (\xc3\xa9)"), "FeederB2");
  struct Case {
    const char* stem;
    std::vector<std::string> names;
  };
  // The stem VirtualScanner offers every device. A device's own stem offers only the first device
  // with that stem, and a stem that matches none, including a different letter case, offers
  // nothing.
  const Case cases[] = {
      {"VirtualScanner", {"Flatbed A", "Feeder-B 2", "Feeder B2"}},
      {"FlatbedA", {"Flatbed A"}},
      {"FeederB2", {"Feeder-B 2"}},  // the first of two devices that share a file name
      {"flatbeda", {}},              // names are compared as written
      {"Sane", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> names;
    for (const auto& device : DevicesOfFile(devices, c.stem)) names.push_back(device.name);
    EXPECT_EQ(names, c.names) << c.stem;
  }
  // The built-in devices are what the build installs one file each of.
  std::vector<std::string> builtIn;
  // Stems come out in DefaultDevices order, so the expected list also checks flatbed before
  // feeder.
  for (const auto& device : DefaultDevices()) builtIn.push_back(DeviceFileStem(device.name));
  EXPECT_EQ(builtIn, (std::vector<std::string>{"VirtualFlatbed", "VirtualFeeder"}));
}

}  // namespace
}  // namespace virtualscanner
