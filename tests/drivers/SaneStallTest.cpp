// The SANE source against a backend of the tests' own (fixture-sane-backend/) for the faults
// SANE's test backend cannot show on demand: a device that goes away in the middle of a page,
// a backend whose sane_cancel never returns, and a device that stops answering in any call.
// Runs in a program of its own, with only that
// backend enabled.
#include "TwainTestSession.h"

#include "platform/Module.h"
#include "support/TempFolder.h"

#include <string>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/GlobalMemory.h"
#include "support/BuildTree.h"

namespace drivertests {
namespace {

class SaneStallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static const test_support::TempFolder config("scanbench-sane-stall");
    static const bool enabled = [] {
      std::ofstream(config.Path() / "dll.conf") << "stall\n";
      setenv("SANE_CONFIG_DIR", config.Path().c_str(), 1);
      // SANE's dll backend looks for backends along LD_LIBRARY_PATH before its own folder.
      return setenv("LD_LIBRARY_PATH", test_support::FixturePath("sane-stall-backend").c_str(), 1) == 0;
    }();
    (void)enabled;
    backend_ = platform::Module::Load(test_support::FixturePath("sane-stall-backend") + "/libsane-stall.so.1");
    session_ = std::make_unique<TwainTestSession>(TwainTestSession::SourceFile{"Sane.ds"});
    session_->OpenManager();
  }

  // Strips of 20 rows until the transfer ends or fails; the codes in order.
  std::vector<TW_UINT16> Strips(int atMost) {
    std::vector<TW_UINT16> codes;
    TW_HANDLE buffer = platform::GlobalAlloc(platform::GHND, 2000);
    for (int i = 0; i < atMost; ++i) {
      TW_IMAGEMEMXFER strip{};
      strip.Memory = TW_MEMORY{TWMF_APPOWNS | TWMF_HANDLE, 2000, buffer};
      codes.push_back(session_->Source(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &strip));
      if (codes.back() != TWRC_SUCCESS) break;
    }
    platform::GlobalFree(buffer);
    return codes;
  }

  std::string Settings() {
    TW_CUSTOMDSDATA data{};
    if (session_->Source(DG_CONTROL, DAT_CUSTOMDSDATA, MSG_GET, &data) != TWRC_SUCCESS) return {};
    std::string text(static_cast<const char*>(platform::GlobalLock(data.hData)), data.InfoLength);
    platform::GlobalUnlock(data.hData);
    platform::GlobalFree(data.hData);
    return text;
  }
  bool SettingsHave(const std::string& line) { return Settings().find(line + "\n") != std::string::npos; }

  void TearDown() override {
    // Calls still stalled in the backend return (and their threads end) before the next test.
    backend_.Entry<void (*)()>("stall_release")();
  }

  platform::Module backend_;
  std::unique_ptr<TwainTestSession> session_;
};

// An environment variable set for one scope.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) { setenv(name, value.c_str(), 1); }
  ~ScopedVariable() { unsetenv(name_); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
};

TW_UINT32 Fix(double v) { return Fix32ToItem(ToFix32(v)); }

TEST_F(SaneStallTest, DocumentSourcePaperSensorAndPictureControlsBecomeCapabilities) {
  ASSERT_EQ(session_->OpenSource("Stall Sensors"), TWRC_SUCCESS);
  EXPECT_EQ(session_->GetCap(CAP_PAPERDETECTABLE).Current(), 1u) << "the device has a paper sensor";
  EXPECT_EQ(session_->GetCap(CAP_DUPLEX).Current(), 1u);
  EXPECT_EQ(session_->GetCap(CAP_FEEDERLOADED).Current(), 0u) << "flatbed: the sensor sees no paper";

  struct Step {
    TW_UINT16 cap;
    TW_UINT32 value;
    const char* source;  // the device's source afterwards
    TW_UINT32 feeder, duplex, loaded;
  };
  const Step steps[] = {
      {CAP_FEEDERENABLED, 1, "ADF Front", 1, 0, 1}, {CAP_DUPLEXENABLED, 1, "ADF Duplex", 1, 1, 1},
      {CAP_DUPLEXENABLED, 0, "ADF Front", 1, 0, 1}, {CAP_DUPLEXENABLED, 1, "ADF Duplex", 1, 1, 1},
      {CAP_FEEDERENABLED, 0, "Flatbed", 0, 0, 0},
  };
  for (const Step& step : steps) {
    ASSERT_EQ(session_->SetOne(step.cap, TWTY_BOOL, step.value), TWRC_SUCCESS) << step.source;
    EXPECT_TRUE(
        SettingsHave("option 6:source s " + std::to_string(std::string(step.source).size()) + ":" + step.source))
        << Settings();
    EXPECT_EQ(session_->GetCap(CAP_FEEDERENABLED).Current(), step.feeder) << step.source;
    EXPECT_EQ(session_->GetCap(CAP_DUPLEXENABLED).Current(), step.duplex) << step.source;
    EXPECT_EQ(session_->GetCap(CAP_FEEDERLOADED).Current(), step.loaded) << step.source;
  }

  // TWAIN's scales over the device's own: brightness -1000..1000 over -100..100, contrast
  // -1000..1000 over 0..200 %.
  const CapValue brightness = session_->GetCap(ICAP_BRIGHTNESS);
  ASSERT_EQ(brightness.conType, TWON_RANGE);
  EXPECT_EQ(FromFix32(ItemToFix32(brightness.items[0])), -1000);
  EXPECT_EQ(FromFix32(ItemToFix32(brightness.items[1])), 1000);
  EXPECT_EQ(FromFix32(ItemToFix32(brightness.items[4])), 0) << "the device starts at 0";
  ASSERT_EQ(session_->SetOne(ICAP_BRIGHTNESS, TWTY_FIX32, Fix(500)), TWRC_SUCCESS);
  EXPECT_TRUE(SettingsHave("option 10:brightness n 50")) << Settings();
  ASSERT_EQ(session_->SetOne(ICAP_CONTRAST, TWTY_FIX32, Fix(-500)), TWRC_SUCCESS);
  EXPECT_TRUE(SettingsHave("option 8:contrast n 50")) << Settings();
  EXPECT_EQ(FromFix32(ItemToFix32(session_->GetCap(ICAP_CONTRAST).Current())), -500);
  EXPECT_EQ(session_->GetCap(ICAP_THRESHOLD).rc, TWRC_FAILURE) << "no threshold option, no capability";
}

TEST_F(SaneStallTest, ADeviceThatGoesAwayMidPageEndsTheTransferWithAFailure) {
  EXPECT_EQ(ListSources(*session_),
            (std::vector<std::string>{"Stall Hanging cancel", "Stall Vanishing", "Stall Sensors"}));
  ASSERT_EQ(session_->OpenSource("Stall Vanishing"), TWRC_SUCCESS);
  session_->EnableAndWaitForTransfer();
  // Three reads of ten rows arrive (one strip of 20 rows, then 10 more), the fourth fails.
  EXPECT_EQ(Strips(10), (std::vector<TW_UINT16>{TWRC_SUCCESS, TWRC_FAILURE}));
  EXPECT_EQ(session_->SourceCondition(), TWCC_OPERATIONERROR) << "SANE's I/O error";
  TW_UINT16 count = 0xBEEF;
  EXPECT_EQ(session_->EndTransfer(count), TWRC_SUCCESS);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(session_->Disable(), TWRC_SUCCESS);
  EXPECT_EQ(session_->CloseSource(), TWRC_SUCCESS);
}

TEST_F(SaneStallTest, ACancelThatNeverReturnsIsAbandonedAndTheSessionStillCloses) {
  using IntProc = int (*)();
  using VoidProc = void (*)();
  const int closedBefore = backend_.Entry<IntProc>("stall_closed")();
  ASSERT_EQ(session_->OpenSource("Stall Hanging cancel"), TWRC_SUCCESS);
  session_->EnableAndWaitForTransfer();
  EXPECT_EQ(Strips(2), (std::vector<TW_UINT16>{TWRC_SUCCESS, TWRC_SUCCESS}));

  // Ending the page mid-way cancels it; the backend never comes back from that. The guard
  // fails the test instead of hanging the suite should the source wait for ever.
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    if (!done.wait_for(lock, std::chrono::seconds(120), [&] { return finished; })) {
      std::fprintf(stderr, "watchdog: the source waited for the hanging cancel; aborting\n");
      std::abort();
    }
  });
  TW_UINT16 count = 0xBEEF;
  const TW_UINT16 rc = session_->EndTransfer(count);
  {
    std::lock_guard lock(mutex);
    finished = true;
  }
  done.notify_all();
  watchdog.join();
  EXPECT_EQ(rc, TWRC_SUCCESS);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(session_->PumpNotifications(), std::vector<TW_UINT16>{MSG_CLOSEDSREQ}) << "the device is lost";
  EXPECT_EQ(session_->SourceCondition(), TWCC_BUMMER);
  EXPECT_EQ(session_->Enable(false), TWRC_FAILURE) << "state 5: the session must be disabled first";
  EXPECT_EQ(session_->Disable(), TWRC_SUCCESS);
  EXPECT_EQ(session_->CloseSource(), TWRC_SUCCESS);
  EXPECT_EQ(backend_.Entry<IntProc>("stall_closed")(), closedBefore) << "the handle still belongs to the cancel";

  // When the backend finally returns, the abandoned handle is closed after all.
  backend_.Entry<VoidProc>("stall_release")();
  for (int i = 0; i < 20000 && backend_.Entry<IntProc>("stall_closed")() == closedBefore; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(backend_.Entry<IntProc>("stall_closed")(), closedBefore + 1);
}

TEST_F(SaneStallTest, ADeviceThatStopsAnsweringEndsTheScanSoonAndAnotherDeviceStillScans) {
  using Clock = std::chrono::steady_clock;
  for (const std::string call : {"open", "start", "parameters", "read"}) {
    SCOPED_TRACE(call);
    const Clock::time_point began = Clock::now();
    {
      const ScopedVariable patience("SCANBENCH_SANE_PATIENCE_MS", "700");
      const ScopedVariable stall("SCANBENCH_TEST_STALL_IN", call);
      if (call == "open") {
        EXPECT_EQ(session_->OpenSource("Stall Hanging cancel"), TWRC_FAILURE);
        EXPECT_EQ(session_->ManagerCondition(), TWCC_CHECKDEVICEONLINE);
      } else {
        ASSERT_EQ(session_->OpenSource("Stall Hanging cancel"), TWRC_SUCCESS);
        ASSERT_EQ(session_->Enable(false), TWRC_SUCCESS);
        if (call == "read") {
          ASSERT_EQ(session_->PumpNotifications(), std::vector<TW_UINT16>{MSG_XFERREADY});
          // Three reads of ten rows arrive (one strip of 20 rows), the fourth never returns.
          EXPECT_EQ(Strips(10), (std::vector<TW_UINT16>{TWRC_SUCCESS, TWRC_FAILURE}));
          EXPECT_EQ(session_->SourceCondition(), TWCC_CHECKDEVICEONLINE);
          TW_UINT16 count = 0xBEEF;
          EXPECT_EQ(session_->EndTransfer(count), TWRC_SUCCESS);
          EXPECT_EQ(count, 0);
        }
        EXPECT_EQ(session_->PumpNotifications(), std::vector<TW_UINT16>{MSG_CLOSEDSREQ}) << "the device is lost";
        // A read's failure was said above (reading the condition clears it).
        if (call != "read") {
          EXPECT_EQ(session_->SourceCondition(), TWCC_CHECKDEVICEONLINE) << "why the scan ended";
        }
        EXPECT_EQ(session_->Disable(), TWRC_SUCCESS);
        EXPECT_EQ(session_->CloseSource(), TWRC_SUCCESS);
      }
    }
    EXPECT_LT(Clock::now() - began, std::chrono::seconds(10)) << "the scan waited on the stalled call";

    // The process is still usable: another device of the same backend scans a whole page.
    ASSERT_EQ(session_->OpenSource("Stall Sensors"), TWRC_SUCCESS);
    session_->EnableAndWaitForTransfer();
    const std::vector<TW_UINT16> strips = Strips(10);
    ASSERT_FALSE(strips.empty());
    EXPECT_EQ(strips.back(), TWRC_XFERDONE);
    EXPECT_EQ(strips.size(), 5u) << "100 rows in strips of 20";
    TW_UINT16 count = 0xBEEF;
    EXPECT_EQ(session_->EndTransfer(count), TWRC_SUCCESS);
    EXPECT_EQ(session_->Disable(), TWRC_SUCCESS);
    EXPECT_EQ(session_->CloseSource(), TWRC_SUCCESS);
  }
}

}  // namespace
}  // namespace drivertests
