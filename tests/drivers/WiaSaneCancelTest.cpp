// A cancel of a SANE page of the WIA service from a thread other than the one reading it: the
// page ends at the reader's next read, a cancel that comes after its page ended never touches
// the page the device runs then, and the page after a cancel comes whole.
#include "SaneTestSupport.h"

#include "sane/SaneKeptDevices.h"
#include "sane/SaneScanner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <thread>
#include <utility>
#include <vector>

namespace drivertests {
namespace {

using Clock = std::chrono::steady_clock;

struct ReadPage {
  bool ok = true;  // no read failed
  bool last = false;
  std::vector<std::uint8_t> rows;
};

// Reads at most `maxRows` more rows of `page` (all that are left by default), 16 at a time.
void ReadOn(wiaservice::PageStream& page, ReadPage& result, int maxRows = 1 << 30) {
  const wiaservice::PageFormat& format = page.Format();
  const std::size_t stride = (static_cast<std::size_t>(format.width) * format.channels * format.depth + 7) / 8;
  std::vector<std::uint8_t> band(stride * 16);
  for (int done = 0; !result.last && done < maxRows;) {
    const auto chunk = page.ReadRows(band.data(), 16);
    if (!chunk.ok) return void(result.ok = false), void(result.last = true);
    result.rows.insert(result.rows.end(), band.begin(), band.begin() + static_cast<std::ptrdiff_t>(stride * chunk.rows));
    result.last = chunk.last;
    done += chunk.rows;
  }
}

ReadPage ReadToEnd(wiaservice::PageStream& page) {
  ReadPage result;
  ReadOn(page, result);
  return result;
}

void CancelFromAnotherThread(wiaservice::PageStream& page) {
  std::thread([&page] { page.Cancel(); }).join();
}

class WiaSaneCancelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string problem = SaneTestBackendProblem();
    if (!problem.empty()) GTEST_SKIP() << "SANE's test backend is unavailable: " << problem;
    ASSERT_NO_FATAL_FAILURE(ReadInSmallPieces());
    scanner_ = wiaservice::SaneScanner::Open("test:0");
    ASSERT_NE(scanner_, nullptr);
    ASSERT_TRUE(scanner_->SetDataType(wiaservice::DataType::Grayscale));
    ASSERT_TRUE(scanner_->SetResolution(100, 100));
    const wiaservice::ScannerTraits& traits = scanner_->Traits();
    ASSERT_TRUE(scanner_->SetFrame(wiaservice::FrameInches{0, 0, traits.bedWidthInches, traits.bedHeightInches}));
    auto page = Start();
    ASSERT_NE(page, nullptr);
    whole_ = ReadToEnd(*page);
    ASSERT_TRUE(whole_.ok);
    ASSERT_GT(whole_.rows.size(), 100u * 4096) << "a page of many reads";
  }
  void TearDown() override {
    if (scanner_) scanner_->EndAcquisition();
  }

  // Small reads, so that a page takes many: set on the device before the service's first
  // session of it in this process, whose values every later session starts from (the backend
  // keeps values from one open to the next).
  static void ReadInSmallPieces() {
    SANE_Status status = SANE_STATUS_GOOD;
    auto device = sanecommon::TakeDevice("test:0", status);
    ASSERT_NE(device, nullptr) << sanecommon::StatusText(status);
    for (const auto& [name, value] : {std::pair{"read-limit", 1.0}, std::pair{"read-limit-size", 4096.0}}) {
      const auto index = device->Find(name);
      ASSERT_TRUE(index) << name;
      ASSERT_EQ(device->SetNumber(*index, value), SANE_STATUS_GOOD) << name;
    }
    sanecommon::KeepDevice(std::move(device));
  }

  std::unique_ptr<wiaservice::PageStream> Start() {
    wiaservice::PageProblem why = wiaservice::PageProblem::None;
    auto page = scanner_->StartPage(why);
    EXPECT_NE(page, nullptr) << "no page: " << static_cast<int>(why);
    return page;
  }

  void ExpectWhole(const ReadPage& page) {
    EXPECT_TRUE(page.ok) << "the page was cut short";
    EXPECT_EQ(page.rows.size(), whole_.rows.size());
    EXPECT_TRUE(page.rows == whole_.rows) << "the page differs from a whole one";
  }

  std::unique_ptr<wiaservice::ScannerDevice> scanner_;
  ReadPage whole_;
};

TEST_F(WiaSaneCancelTest, ACancelMidPageEndsItAtTheNextReadAndTheNextPageComesWhole) {
  auto page = Start();
  ASSERT_NE(page, nullptr);
  ReadPage first;
  ReadOn(*page, first, 32);
  ASSERT_FALSE(first.last);
  CancelFromAnotherThread(*page);
  ReadOn(*page, first);
  EXPECT_FALSE(first.ok) << "the page went on after its cancel";
  auto next = Start();
  ASSERT_NE(next, nullptr);
  ExpectWhole(ReadToEnd(*next));
}

TEST_F(WiaSaneCancelTest, ACancelThatComesAfterItsPageEndedNeverTouchesTheNextPage) {
  auto page = Start();
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(ReadToEnd(*page).ok);
  // The ended page is still alive (as a transfer holds it) while the next one runs.
  auto next = Start();
  ASSERT_NE(next, nullptr);
  CancelFromAnotherThread(*page);
  ExpectWhole(ReadToEnd(*next));
}

// The same at random moments, the cancel racing the reader: from before the first read to well
// into the next page.
TEST_F(WiaSaneCancelTest, ACancelRacingTheReaderLeavesTheNextPageWhole) {
  Clock::duration pageTime{};
  for (int i = 0; i < 2; ++i) {
    const auto began = Clock::now();
    auto page = Start();
    ASSERT_NE(page, nullptr);
    ReadToEnd(*page);
    pageTime = std::max<Clock::duration>(Clock::now() - began, std::chrono::microseconds(100));
  }
  std::mt19937 random(2718);
  std::uniform_int_distribution<long long> delay(0,
                                                 std::chrono::duration_cast<std::chrono::microseconds>(pageTime * 2).count());
  for (int round = 0; round < 30 && !HasFailure(); ++round) {
    SCOPED_TRACE(round);
    auto page = Start();
    ASSERT_NE(page, nullptr);
    std::thread canceller([&page, wait = std::chrono::microseconds(delay(random))] {
      std::this_thread::sleep_for(wait);
      page->Cancel();
    });
    ReadToEnd(*page);
    auto next = Start();
    ASSERT_NE(next, nullptr);
    const ReadPage second = ReadToEnd(*next);
    canceller.join();
    next.reset();
    page.reset();
    ExpectWhole(second);
  }
}

}  // namespace
}  // namespace drivertests
