// A cancel of a SANE page of the WIA service from a thread other than the one reading it: the
// page ends at the reader's next read, and the page after it comes whole, however late the
// cancel lands (also while the next page already runs).
#include "SaneTestSupport.h"

#include "sane/SaneScanner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

namespace drivertests {
namespace {

using Clock = std::chrono::steady_clock;

struct ReadPage {
  bool ok = true;   // no read failed
  bool last = false;
  std::vector<std::uint8_t> rows;
};

// Reads `page` to its end, a few rows at a time.
ReadPage ReadToEnd(wiaservice::PageStream& page) {
  const wiaservice::PageFormat& format = page.Format();
  const std::size_t stride = (static_cast<std::size_t>(format.width) * format.channels * format.depth + 7) / 8;
  ReadPage result;
  std::vector<std::uint8_t> band(stride * 16);
  while (!result.last) {
    const auto chunk = page.ReadRows(band.data(), 16);
    if (!chunk.ok) return result.ok = false, result.last = true, result;
    result.rows.insert(result.rows.end(), band.begin(), band.begin() + static_cast<std::ptrdiff_t>(stride * chunk.rows));
    result.last = chunk.last;
  }
  return result;
}

// The backend keeps option values from one open to the next: a grid (whose rows differ) in grey,
// read in small pieces so that a page takes many reads.
void PrepareTestDevice() {
  SANE_Status status = SANE_STATUS_GOOD;
  auto device = sanecommon::SaneDevice::Open(sanecommon::SaneRuntime::Acquire(), "test:0", status);
  ASSERT_NE(device, nullptr) << sanecommon::StatusText(status);
  const auto set = [&](const char* name, auto value) {
    const auto index = device->Find(name);
    ASSERT_TRUE(index) << name;
    if constexpr (std::is_same_v<decltype(value), const char*>) ASSERT_EQ(device->SetString(*index, value), SANE_STATUS_GOOD) << name;
    else ASSERT_EQ(device->SetNumber(*index, value), SANE_STATUS_GOOD) << name;
  };
  set("source", "Flatbed");
  set("mode", "Gray");
  set("depth", 8);
  set("resolution", 100);
  set("test-picture", "Grid");
  set("read-limit", 1);
  set("read-limit-size", 4096);
}

TEST(WiaSaneCancelTest, ACancelFromAnotherThreadEndsItsPageAndNeverTouchesTheNext) {
  const std::string problem = SaneTestBackendProblem();
  if (!problem.empty()) GTEST_SKIP() << "SANE's test backend is unavailable: " << problem;
  ASSERT_NO_FATAL_FAILURE(PrepareTestDevice());
  auto scanner = wiaservice::SaneScanner::Open("test:0");
  ASSERT_NE(scanner, nullptr);

  wiaservice::PageProblem why = wiaservice::PageProblem::None;
  const auto began = Clock::now();
  auto reference = scanner->StartPage(why);
  ASSERT_NE(reference, nullptr) << static_cast<int>(why);
  const ReadPage whole = ReadToEnd(*reference);
  reference.reset();
  ASSERT_TRUE(whole.ok);
  ASSERT_FALSE(whole.rows.empty());
  const auto pageTime = std::max<Clock::duration>(Clock::now() - began, std::chrono::milliseconds(1));

  // The cancel lands anywhere from before the first read to well into the next page.
  std::mt19937 random(2718);
  std::uniform_int_distribution<long long> delay(0, std::chrono::duration_cast<std::chrono::microseconds>(pageTime * 2).count());
  int cancelledMidPage = 0;
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    auto page = scanner->StartPage(why);
    ASSERT_NE(page, nullptr) << static_cast<int>(why);
    std::thread canceller([&page, wait = std::chrono::microseconds(delay(random))] {
      std::this_thread::sleep_for(wait);
      page->Cancel();
    });
    const ReadPage first = ReadToEnd(*page);
    if (!first.ok) ++cancelledMidPage;
    // The cancelled page is still alive (as a transfer holds it) while the next one runs.
    auto next = scanner->StartPage(why);
    ASSERT_NE(next, nullptr) << static_cast<int>(why);
    const ReadPage second = ReadToEnd(*next);
    canceller.join();
    next.reset();
    page.reset();
    EXPECT_TRUE(second.ok) << "the page after a cancel was cut short";
    EXPECT_TRUE(second.rows == whole.rows) << "the page after a cancel differs from a whole page";
    if (HasFailure()) break;
  }
  EXPECT_GT(cancelledMidPage, 0) << "no cancel landed in the middle of a page: the test proves nothing";
  scanner->EndAcquisition();
}

}  // namespace
}  // namespace drivertests
