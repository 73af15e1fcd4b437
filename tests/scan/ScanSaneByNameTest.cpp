// The scan command naming a SANE device whose backend the SANE configuration leaves out: SANE
// still opens "backend:device" by that name, so the command scans it without any search finding
// it, opens it once, and a name SANE cannot open fails with the sources listed.
#include "SaneCallCount.h"
#include "ScanProgramSupport.h"

#include "support/BuildTree.h"
#include "support/ScopedEnv.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

// As in ScanSaneTest.cpp: the backends' reader-thread buffers are no leak of ours.
std::string ChildAsanOptions() {
  const char* inherited = std::getenv("ASAN_OPTIONS");
  return (inherited && *inherited ? std::string(inherited) + ":" : std::string()) + "detect_leaks=0";
}

class ScanSaneByNameTest : public scantest::ScanProgramTest {
 protected:
  void SetUp() override {
    ScanProgramTest::SetUp();
    std::filesystem::create_symlink(std::filesystem::path(test_support::TwainSourceDir()) / "Sane.ds",
                                    fFolder / "Sane.ds");
    std::ofstream(fSane.Path() / "dll.conf") << "# no backend: the test backend is loaded by name only\n";
    std::ofstream(fSane.Path() / "test.conf") << "number_of_devices 2\nresolution 50\n";
    UseDevices("[Virtual Flatbed]\n");
  }

  test_support::TempFolder fSane{"scan-sane-by-name"};
  test_support::ScopedEnv fConfig{"SANE_CONFIG_DIR", fSane.Path().c_str()};
  test_support::ScopedEnv fDebug{"SANE_DEBUG_DLL", "3"};
  test_support::ScopedEnv fChildLeakCheck{"ASAN_OPTIONS", ChildAsanOptions().c_str()};
};

TEST_F(ScanSaneByNameTest, ADeviceOfABackendLeftOutOfTheConfigurationIsScannedByItsSaneName) {
  const auto listing = Run({"-L"});
  ASSERT_EQ(listing.exitCode, 0) << listing.err;
  ASSERT_EQ(listing.out.find("test:"), std::string::npos) << "no search finds the test backend here";

  struct Case {
    const char* device;
    int exitCode;
  };
  for (const Case& c : {Case{"test:0", 0}, Case{"test:1", 0}, Case{"test:7", 1}, Case{"nosuch:0", 1}}) {
    SCOPED_TRACE(c.device);
    const auto run = Run({"-d", c.device, "--mode", "Gray", "--resolution", "50"});
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    if (c.exitCode == 0) {
      const scantest::PnmImage page = scantest::ParsePnm(run.out);
      EXPECT_EQ(page.magic, "P5");
      EXPECT_EQ(page.width, 157) << "the device's default frame, 80 mm at 50 dpi";
      EXPECT_EQ(scantest::CountSaneCalls(run.err).opens, 1) << "opened by name once, for every session";
      EXPECT_EQ(scantest::CountSaneCalls(run.err).searches, 0) << "a device's own name needs no search";
    } else {
      EXPECT_EQ(run.out, "");
      EXPECT_NE(run.err.find(std::string("no source named \"") + c.device + "\""), std::string::npos) << run.err;
    }
  }
  for (const std::string& name : OutputNames()) EXPECT_EQ(name.find("page"), std::string::npos) << name;
}

}  // namespace
