// A page read from a SANE device through its call thread: one read call gathers what several of
// the backend's reads deliver (the tests' own backend hands out ten rows a read), and a status met
// after some bytes had arrived comes with the next read, the bytes first.
#include "sane/SaneDevice.h"
#include "sane/SaneRuntime.h"

#include "support/BuildTree.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <vector>

namespace drivertests {
namespace {

constexpr int kPageBytes = 100 * 100;  // the backend's grey page
constexpr int kBackendRead = 1000;     // what one of its reads delivers

class SaneGatheredReadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static const test_support::TempFolder config("scanbench-sane-gathered-read");
    std::ofstream(config.Path() / "dll.conf") << "stall\n";
    setenv("SANE_CONFIG_DIR", config.Path().c_str(), 1);
    // SANE's dll backend looks for backends along LD_LIBRARY_PATH before its own folder.
    setenv("LD_LIBRARY_PATH", test_support::FixturePath("sane-stall-backend").c_str(), 1);
  }

  std::unique_ptr<sanecommon::SaneDevice> OpenStarted(const char* name) {
    SANE_Status status = SANE_STATUS_INVAL;
    auto device = sanecommon::SaneDevice::Open(sanecommon::SaneRuntime::Acquire(), name, status);
    EXPECT_EQ(status, SANE_STATUS_GOOD) << name;
    if (device && device->Start() != SANE_STATUS_GOOD) ADD_FAILURE() << "start " << name;
    return device;
  }

  struct Read {
    SANE_Status status;
    int length;
  };
  static Read ReadInto(sanecommon::SaneDevice& device, std::vector<std::uint8_t>& buffer, int capacity) {
    buffer.assign(static_cast<std::size_t>(capacity), 0);
    int length = -1;
    const SANE_Status status = device.Read(buffer, 0, capacity, length);
    return {status, length};
  }
};

TEST_F(SaneGatheredReadTest, OneReadGathersSeveralOfTheBackendsAndTheEndComesNext) {
  auto device = OpenStarted("stall:sensors");
  ASSERT_NE(device, nullptr);
  std::vector<std::uint8_t> buffer;
  // More room than the page: the whole page in one hand-over, the end with the next one.
  Read read = ReadInto(*device, buffer, 2 * kPageBytes);
  EXPECT_EQ(read.status, SANE_STATUS_GOOD);
  EXPECT_GT(read.length, kBackendRead) << "one hand-over, several backend reads";
  int total = read.length;
  while (read.status == SANE_STATUS_GOOD && total < kPageBytes) {
    read = ReadInto(*device, buffer, 2 * kPageBytes);
    total += read.length;
  }
  EXPECT_EQ(total, kPageBytes);
  EXPECT_EQ(buffer[static_cast<std::size_t>(read.length) - 1], 0x80);
  read = ReadInto(*device, buffer, 2 * kPageBytes);
  EXPECT_EQ(read.status, SANE_STATUS_EOF);
  EXPECT_EQ(read.length, 0);

  // A held end belongs to its page: the next page reads from its start.
  ASSERT_EQ(device->Start(), SANE_STATUS_GOOD);
  read = ReadInto(*device, buffer, kBackendRead);
  EXPECT_EQ(read.status, SANE_STATUS_GOOD);
  EXPECT_EQ(read.length, kBackendRead);
}

TEST_F(SaneGatheredReadTest, AFailureAfterSomeBytesKeepsTheBytesAndFailsTheNextRead) {
  // Three reads of ten rows arrive, the fourth fails with an I/O error.
  auto device = OpenStarted("stall:vanish");
  ASSERT_NE(device, nullptr);
  std::vector<std::uint8_t> buffer;
  int total = 0;
  Read read{SANE_STATUS_GOOD, 0};
  for (int i = 0; i < 10 && read.status == SANE_STATUS_GOOD; ++i) {
    read = ReadInto(*device, buffer, kPageBytes);
    if (read.status == SANE_STATUS_GOOD) total += read.length;
  }
  EXPECT_EQ(total, 3 * kBackendRead) << "every byte before the failure";
  EXPECT_EQ(read.status, SANE_STATUS_IO_ERROR);
  EXPECT_EQ(read.length, 0);
}

}  // namespace
}  // namespace drivertests
