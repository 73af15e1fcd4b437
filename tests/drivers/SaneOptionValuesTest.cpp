// Option values of a SANE device as the call thread hands them over: the settable options are
// read in one hand-over and kept until something is set or a page starts, so a source that
// reads the same option many times while it sets up a scan asks the backend once; read-only
// options (a paper sensor) are asked for every time, and a value set is what is read next.
// The tests' own backend counts the value reads it answers.
#include "sane/SaneDevice.h"
#include "sane/SaneRuntime.h"

#include "platform/Module.h"
#include "support/BuildTree.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>

namespace drivertests {
namespace {

class SaneOptionValuesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static const test_support::TempFolder config("scanbench-sane-option-values");
    std::ofstream(config.Path() / "dll.conf") << "stall\n";
    setenv("SANE_CONFIG_DIR", config.Path().c_str(), 1);
    // SANE's dll backend looks for backends along LD_LIBRARY_PATH before its own folder.
    setenv("LD_LIBRARY_PATH", test_support::FixturePath("sane-stall-backend").c_str(), 1);
  }

  void SetUp() override {
    backend_ = platform::Module::Load(test_support::FixturePath("sane-stall-backend") + "/libsane-stall.so.1");
    SANE_Status status = SANE_STATUS_INVAL;
    device_ = sanecommon::SaneDevice::Open(sanecommon::SaneRuntime::Acquire(), "stall:sensors", status);
    ASSERT_EQ(status, SANE_STATUS_GOOD);
    ASSERT_NE(device_, nullptr);
  }

  int BackendReads() { return backend_.Entry<int (*)()>("stall_value_reads")(); }
  int Index(const char* name) { return device_->Find(name).value_or(-1); }

  platform::Module backend_;
  std::unique_ptr<sanecommon::SaneDevice> device_;
};

TEST_F(SaneOptionValuesTest, SettableValuesAreReadOnceUntilSomethingIsSet) {
  const int brightness = Index("brightness"), contrast = Index("contrast"), source = Index("source");
  ASSERT_GT(brightness, 0);
  ASSERT_EQ(device_->GetNumber(brightness), 0.0);
  const int afterFirst = BackendReads();
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(device_->GetNumber(brightness), 0.0);
    EXPECT_EQ(device_->GetNumber(contrast), 100.0);
    EXPECT_EQ(device_->GetString(source), "Flatbed");
  }
  EXPECT_EQ(BackendReads(), afterFirst) << "kept values are not asked for again";

  // Whatever is set, every value is read anew: a backend may change others with it.
  struct Case {
    const char* what;
    std::function<SANE_Status()> set;
    std::function<bool()> readBack;
  };
  for (const Case& c : {Case{"integer", [&] { return device_->SetNumber(brightness, -40); },
                             [&] { return device_->GetNumber(brightness) == -40.0; }},
                        Case{"fixed point", [&] { return device_->SetNumber(contrast, 150.5); },
                             [&] { return device_->GetNumber(contrast) == 150.5; }},
                        Case{"string", [&] { return device_->SetString(source, "ADF Front"); },
                             [&] { return device_->GetString(source) == "ADF Front"; }}}) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(c.set(), SANE_STATUS_GOOD);
    EXPECT_TRUE(c.readBack());
  }
  // A page started may change values too.
  const int beforeStart = BackendReads();
  ASSERT_EQ(device_->Start(), SANE_STATUS_GOOD);
  EXPECT_EQ(device_->GetNumber(brightness), -40.0);
  EXPECT_GT(BackendReads(), beforeStart);
  device_->Cancel();
}

TEST_F(SaneOptionValuesTest, AReadOnlySensorIsAskedEveryTime) {
  const int sensor = Index("page-loaded");
  ASSERT_GT(sensor, 0);
  EXPECT_EQ(device_->GetNumber(sensor), 0.0);  // the flatbed: no paper in a feeder
  const int before = BackendReads();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(device_->GetNumber(sensor), 0.0);
  EXPECT_EQ(BackendReads(), before + 3);
}

}  // namespace
}  // namespace drivertests
