// Listing the sources without waiting for SANE, and SANE's devices arriving from a search in the
// background, through our manager's hooks, with a SANE set-up whose search takes a second (the
// tests' own backend). Each case runs in a fresh process: what a search found is kept for the
// whole process, so an earlier search would hide what is checked here.
#include "TwainTestSession.h"
#include "twaindsm/DsmHooks.h"
#include "twaindsm/SourceListing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>

#include "support/BuildTree.h"
#include "support/TempFolder.h"

namespace drivertests {
namespace {

void UseSlowStallBackend() {
  static const test_support::TempFolder config("scanbench-sane-slow-search");
  std::ofstream(config.Path() / "dll.conf") << "stall\n";
  setenv("SANE_CONFIG_DIR", config.Path().c_str(), 1);
  // SANE's dll backend looks for backends along LD_LIBRARY_PATH before its own folder.
  setenv("LD_LIBRARY_PATH", test_support::FixturePath("sane-stall-backend").c_str(), 1);
  setenv("SCANBENCH_TEST_STALL_SEARCH_MS", "1000", 1);
}

std::size_t SaneSources(TwainTestSession& session) {
  session.OpenManager();
  const auto names = ListSources(session);
  session.CloseManager();
  return static_cast<std::size_t>(
      std::count_if(names.begin(), names.end(), [](const std::string& name) { return name.rfind("Stall ", 0) == 0; }));
}

// Exit codes say which step failed: 0 all well.
[[noreturn]] void ListThenSearchInTheBackground() {
  UseSlowStallBackend();
  TwainTestSession session(TwainTestSession::SourceFile{"Sane.ds"});
  auto setSearch = session.managerLibrary().Entry<TwainDsmSetDeviceSearchProc>(kTwainDsmSetDeviceSearchName);
  auto inBackground =
      session.managerLibrary().Entry<TwainDsmSearchDevicesInBackgroundProc>(kTwainDsmSearchDevicesInBackgroundName);
  if (setSearch == nullptr || inBackground == nullptr) std::_Exit(2);
  setSearch(kTwainDsSearchNever);
  if (SaneSources(session) != 0) std::_Exit(3);  // a listing that must not wait searched
  std::promise<void> ended;
  inBackground([](void* context) { static_cast<std::promise<void>*>(context)->set_value(); }, &ended);
  if (ended.get_future().wait_for(std::chrono::seconds(30)) != std::future_status::ready) std::_Exit(4);
  if (SaneSources(session) != 3) std::_Exit(5);  // the search's devices, still without searching
  setSearch(kTwainDsSearchIfUnknown);
  std::_Exit(0);
}

TEST(SaneDeviceSearchTest, AListingThatMustNotWaitHasNoSaneDevicesUntilABackgroundSearchEnds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, as a program starts
  EXPECT_EXIT(ListThenSearchInTheBackground(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace drivertests

namespace drivertests {
namespace {

// Exit codes say which step failed: 0 all well.
[[noreturn]] void ListWithASearchThatNeverEnds() {
  UseSlowStallBackend();
  setenv("SCANBENCH_TEST_STALL_IN", "search", 1);
  setenv("SCANBENCH_SANE_PATIENCE_MS", "700", 1);
  TwainTestSession session(TwainTestSession::SourceFile{"Sane.ds"});
  const auto began = std::chrono::steady_clock::now();
  if (SaneSources(session) != 0) std::_Exit(3);  // no device from a search that did not end
  if (std::chrono::steady_clock::now() - began > std::chrono::seconds(10)) std::_Exit(4);  // it waited
  // The next listing takes what is known instead of waiting again.
  if (SaneSources(session) != 0) std::_Exit(5);
  if (std::chrono::steady_clock::now() - began > std::chrono::seconds(10)) std::_Exit(6);
  std::_Exit(0);
}

TEST(SaneDeviceSearchTest, ASearchThatNeverEndsLeavesTheListingWithoutSaneDevicesSoon) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ListWithASearchThatNeverEnds(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace drivertests
