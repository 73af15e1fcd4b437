// The WIA service's cancel of a SANE page against a backend whose sane_cancel does not return
// until the test releases it (fixture-sane-backend/): a cancel from a thread other than the
// reader's only signals, so it returns at once, and the reader ends the page itself.
#include "sane/SaneScanner.h"

#include "platform/Module.h"
#include "support/BuildTree.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

namespace drivertests {
namespace {

using Clock = std::chrono::steady_clock;

TEST(WiaSaneStallCancelTest, ACancelFromAnotherThreadNeverWaitsOnTheDeviceAndTheReaderEndsThePage) {
  static const test_support::TempFolder config("scanbench-wia-sane-stall");
  std::ofstream(config.Path() / "dll.conf") << "stall\n";
  setenv("SANE_CONFIG_DIR", config.Path().c_str(), 1);
  // SANE's dll backend looks for backends along LD_LIBRARY_PATH before its own folder.
  setenv("LD_LIBRARY_PATH", test_support::FixturePath("sane-stall-backend").c_str(), 1);
  platform::Module backend =
      platform::Module::Load(test_support::FixturePath("sane-stall-backend") + "/libsane-stall.so.1");
  const auto release = backend.Entry<void (*)()>("stall_release");
  ASSERT_NE(release, nullptr);

  auto scanner = wiaservice::SaneScanner::Open("stall:hang");
  ASSERT_NE(scanner, nullptr);
  wiaservice::PageProblem why = wiaservice::PageProblem::None;
  auto page = scanner->StartPage(why);
  ASSERT_NE(page, nullptr) << static_cast<int>(why);
  const wiaservice::PageFormat& format = page->Format();
  std::vector<std::uint8_t> rows(static_cast<std::size_t>(format.width) * format.channels * 16);
  ASSERT_TRUE(page->ReadRows(rows.data(), 1).ok);

  const auto began = Clock::now();
  std::thread([&page] { page->Cancel(); }).join();
  EXPECT_LT(Clock::now() - began, std::chrono::seconds(1)) << "the cancelling thread waited on the device";

  // The reader's own cancel meets the stalled sane_cancel: released until the read returns.
  std::atomic<bool> done{false};
  std::thread releaser([&] {
    while (!done) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      release();
    }
  });
  const auto chunk = page->ReadRows(rows.data(), 16);
  done = true;
  releaser.join();
  EXPECT_FALSE(chunk.ok) << "the page went on after its cancel";
  EXPECT_TRUE(chunk.last);
  EXPECT_FALSE(page->ReadRows(rows.data(), 16).ok) << "a cancelled page stays ended";
  page.reset();
  scanner.reset();
  release();
}

}  // namespace
}  // namespace drivertests
