// The scan command with a SANE set-up whose device search is slow (a backend of the tests' own
// that takes seconds per search, as network backends do): a virtual device named on the
// command line is scanned without any SANE call, and a SANE device's search happens once.
#include "SaneCallCount.h"
#include "ScanProgramSupport.h"

#include "support/BuildTree.h"
#include "support/ScopedEnv.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

namespace {

using scantest::CountSaneCalls;
using scantest::SaneCalls;

class ScanSaneSearchTest : public scantest::ScanProgramTest {
 protected:
  void SetUp() override {
    ScanProgramTest::SetUp();
    std::filesystem::create_symlink(std::filesystem::path(test_support::TwainSourceDir()) / "Sane.ds",
                                    fFolder / "Sane.ds");
    std::ofstream(fSane.Path() / "dll.conf") << "stall\n";
    UseDevices("[Virtual Flatbed]\n");
  }

  test_support::TempFolder fSane{"scan-sane-slow-search"};
  test_support::ScopedEnv fConfig{"SANE_CONFIG_DIR", fSane.Path().c_str()};
  // SANE's dll backend looks for backends along LD_LIBRARY_PATH before its own folder.
  test_support::ScopedEnv fBackends{"LD_LIBRARY_PATH", test_support::FixturePath("sane-stall-backend").c_str()};
  test_support::ScopedEnv fSlowSearch{"SCANBENCH_TEST_STALL_SEARCH_MS", "1500"};
  test_support::ScopedEnv fDebug{"SANE_DEBUG_DLL", "3"};
};

TEST_F(ScanSaneSearchTest, AVirtualDeviceByNameNeverWaitsForSane) {
  const auto run = Run({"-d", "Virtual Flatbed", "--resolution", "50", "-o", "page.pnm"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const SaneCalls calls = CountSaneCalls(run.err);
  EXPECT_EQ(calls.searches, 0) << run.err;
  EXPECT_EQ(calls.inits, 0) << "SANE is not even set up";
}

TEST_F(ScanSaneSearchTest, ASaneDeviceByNameIsSearchedForOnceAndAListingSearchesOnce) {
  const auto scan = Run({"-d", "Stall Sensors", "--resolution", "50", "-o", "page.pnm"});
  ASSERT_EQ(scan.exitCode, 0) << scan.err;
  const SaneCalls calls = CountSaneCalls(scan.err);
  EXPECT_EQ(calls.searches, 1);
  EXPECT_EQ(calls.opens, 1);
  // The TWAIN and WIA listings share one search.
  const auto list = Run({"-L"});
  ASSERT_EQ(list.exitCode, 0) << list.err;
  EXPECT_NE(list.out.find("is a Stall Sensors"), std::string::npos) << list.out;
  EXPECT_EQ(CountSaneCalls(list.err).searches, 1);
}

}  // namespace

namespace {

TEST_F(ScanSaneSearchTest, ADeviceThatStopsAnsweringMidPageEndsTheScanWithThatAndLeavesNothing) {
  // Long enough for the slow search of this set-up, short for the read that never returns.
  const test_support::ScopedEnv patience("SCANBENCH_SANE_PATIENCE_MS", "3000");
  const test_support::ScopedEnv stall("SCANBENCH_TEST_STALL_IN", "read");
  const auto began = std::chrono::steady_clock::now();
  const auto run = Run({"-d", "Stall Hanging cancel", "--resolution", "50", "-o", "page.pnm"});
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(20)) << "the command waited on the read";
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_NE(run.err.find("does not answer"), std::string::npos) << run.err;
  for (const std::string& name : OutputNames())
    EXPECT_EQ(name.find("page"), std::string::npos) << name << ": nothing left, not even a partial file";
}

}  // namespace
