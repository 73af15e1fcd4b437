// The SANE source against a backend of the tests' own (fixture-sane-backend/) for the faults
// SANE's test backend cannot show on demand: a device that goes away in the middle of a page,
// and a backend whose sane_cancel never returns. Runs in a program of its own, with only that
// backend enabled.
#include "TwainTestSession.h"

#include "platform/Module.h"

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

namespace drivertests {
namespace {

class SaneStallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static const std::filesystem::path config = [] {
      char pattern[] = "/tmp/scanbench-sane-stall-XXXXXX";
      if (mkdtemp(pattern) == nullptr) throw std::runtime_error("cannot create a temporary folder");
      std::ofstream(std::filesystem::path(pattern) / "dll.conf") << "stall\n";
      setenv("SANE_CONFIG_DIR", pattern, 1);
      // SANE's dll backend looks for backends along LD_LIBRARY_PATH before its own folder.
      setenv("LD_LIBRARY_PATH", STALL_BACKEND_DIR, 1);
      return std::filesystem::path(pattern);
    }();
    (void)config;
    backend_ = platform::Module::Load(std::string(STALL_BACKEND_DIR) + "/libsane-stall.so.1");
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

  platform::Module backend_;
  std::unique_ptr<TwainTestSession> session_;
};

TEST_F(SaneStallTest, ADeviceThatGoesAwayMidPageEndsTheTransferWithAFailure) {
  EXPECT_EQ(ListSources(*session_), (std::vector<std::string>{"Stall Hanging cancel", "Stall Vanishing"}));
  ASSERT_EQ(session_->OpenSource("Stall Vanishing"), TWRC_SUCCESS);
  session_->EnableAndWaitForTransfer();
  // Three reads of ten rows arrive (one strip of 20 rows, then 10 more), the fourth fails.
  EXPECT_EQ(Strips(10), (std::vector<TW_UINT16>{TWRC_SUCCESS, TWRC_FAILURE}));
  EXPECT_EQ(session_->SourceCondition(), TWCC_BUMMER);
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

}  // namespace
}  // namespace drivertests
