// The service's configuration file: what each key sets, and the line a mistake is on.
#include "devices/ServiceConfig.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>

namespace drivertests {
namespace {

using wiaservice::DeviceKind;
using wiaservice::ParseServiceConfig;

// One text sets both levels: keys before the first bracketed name set the service, and keys after
// a name set that device until the next name. Blank lines and lines starting with '#' are skipped.
// The camera's "duplex = yes" parses without error but reads back false.
TEST(WiaServiceConfigTest, KeysSetTheServiceAndItsDevices) {
  const auto parsed = ParseServiceConfig(
      "# comment\nsane = no\nselect_device = 2\ndevice_dialog = cancel\ndialogs = scripted\n\n"
      "[Sheets]\nkind = feeder\npages = 7\nduplex = yes\nwidth = 4.5\nband = 128\n"
      "[Snap]\nkind = camera\npictures = 3\nduplex = yes\n");
  // An empty error string means the whole text parsed.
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
  // Each case parses on its own, so a mistake in one text cannot affect the next.
  for (const auto& c : cases) {
    const auto parsed = ParseServiceConfig(c.text);
    EXPECT_EQ(parsed.error, c.error) << c.text;
    EXPECT_TRUE(parsed.settings.devices.empty()) << c.text;
  }
}

TEST(WiaServiceConfigTest, AByteOrderMarkIsSkipped) {
  // The three leading bytes are UTF-8's byte order mark. The key right after them must still parse
  // as "sane", and the device must keep its name.
  const auto parsed = ParseServiceConfig("\xEF\xBB\xBFsane = no\n[Flat]\nkind = flatbed\n");
  ASSERT_EQ(parsed.error, "");
  EXPECT_FALSE(parsed.settings.listSaneDevices);
  ASSERT_EQ(parsed.settings.devices.size(), 1u);
  EXPECT_EQ(parsed.settings.devices[0].name, "Flat");
}

class WiaServiceConfigFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the trailing XXXXXX in place and creates the folder, so the pattern must be
    // a writable string whose buffer is passed directly.
    std::string pattern = (std::filesystem::temp_directory_path() / "wiaconfig-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder = pattern;
  }
  // Removes the folder together with every file, FIFO or subfolder a test put in it.
  void TearDown() override { std::filesystem::remove_all(folder); }
  // Returns the full path so a call can sit directly in a case table. Binary mode keeps the bytes
  // exactly as given, byte order mark included.
  std::string Write(const std::string& name, const std::string& text) const {
    const std::string path = folder + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  std::string folder;
};

TEST_F(WiaServiceConfigFileTest, OnlyASmallRegularFileIsRead) {
  const std::string fifo = folder + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // One byte over the limit, so only the size check can refuse this file.
  std::string huge(wiaservice::kMaxServiceConfigBytes + 1, '#');
  const struct {
    std::string path;
    const char* error;  // "" : read
  } cases[] = {
      {Write("good.conf", "\xEF\xBB\xBF[Flat]\n"), ""},
      {fifo, "not a regular file"},
      {"/dev/zero", "not a regular file"},
      {folder, "not a regular file"},
      {Write("huge.conf", huge), "larger than 1048576 bytes"},
      {folder + "/missing.conf", "cannot open it: No such file or directory"},
  };
  // Each read runs on its own thread. A read that blocks, as opening a FIFO with no writer would,
  // then fails the test after 20 seconds instead of hanging it.
  for (const auto& c : cases) {
    auto reading = std::async(std::launch::async, [&] { return wiaservice::ReadServiceConfigFile(c.path); });
    if (reading.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      // Blocked on the FIFO: give it a writer so the test ends, and fail.
      const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) close(writer);
      ADD_FAILURE() << "reading " << c.path << " blocked";
    }
    // get waits for the read to finish, whether or not it went past the timeout.
    const auto result = reading.get();
    EXPECT_EQ(result.error, c.error) << c.path;
    // A file that is read gives the single [Flat] device of good.conf; every refused file gives
    // none.
    EXPECT_EQ(result.settings.devices.size(), *c.error == '\0' ? 1u : 0u) << c.path;
  }
}

TEST_F(WiaServiceConfigFileTest, ARefusedFileIsReportedOnStandardError) {
  // The old value is copied before setenv, because the pointer getenv returned may not stay valid
  // once the environment changes.
  const char* previous = std::getenv("SCANBENCH_WIA_CONFIG");
  const std::string saved = previous != nullptr ? previous : "";
  // Points the service at a folder, which the reader refuses as not a regular file.
  setenv("SCANBENCH_WIA_CONFIG", folder.c_str(), 1);
  ::testing::internal::CaptureStderr();
  // Capture starts before loading, so the refusal's message ends up in `said`.
  const auto settings = wiaservice::LoadServiceSettings();
  const std::string said = ::testing::internal::GetCapturedStderr();
  // Restores the variable, or removes it if it was unset, so later tests in the process see the
  // environment unchanged.
  if (previous != nullptr) setenv("SCANBENCH_WIA_CONFIG", saved.c_str(), 1);
  else unsetenv("SCANBENCH_WIA_CONFIG");
  // A refused file falls back to no devices. The message must name both the path and the reason.
  EXPECT_TRUE(settings.devices.empty());
  EXPECT_NE(said.find(folder), std::string::npos) << said;
  EXPECT_NE(said.find("not a regular file"), std::string::npos) << said;
}

}  // namespace
}  // namespace drivertests
