// The SANE source's progress window (CAP_INDICATORS) under a running QApplication (offscreen),
// with a slow page of SANE's test device: shown while the page arrives by each transfer
// mechanism, its Cancel ending the transfer as a cancel, and no window when indicators are off.
#include "SaneTestSupport.h"

#include "platform/GlobalMemory.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include <cstring>
#include <filesystem>

namespace drivertests {
namespace {

// Only a visible window counts, so a window that is already hidden gives null.
QWidget* Indicator() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "TransferIndicator" && w->isVisible()) return w;
  return nullptr;
}

// Watches for the progress window while a transfer runs (the window pumps Qt's events) and
// presses its Cancel when asked to.
class IndicatorWatch {
 public:
  explicit IndicatorWatch(bool pressCancel) {
    // The timer fires only while Qt's event loop runs, and the progress window drives that loop
    // during a transfer. Once seen_ is set it stays set. Cancel is found by the object name
    // "cancel" and is clicked only when pressCancel is true.
    QObject::connect(&timer_, &QTimer::timeout, [this, pressCancel] {
      QWidget* window = Indicator();
      if (window == nullptr) return;
      seen_ = true;
      if (auto* cancel = window->findChild<QPushButton*>("cancel"); pressCancel && cancel != nullptr) cancel->click();
    });
    timer_.start(5);
  }
  bool Seen() const { return seen_; }

 private:
  QTimer timer_;
  bool seen_ = false;
};

enum class Mechanism { Memory, Native, File };

class SaneTransferIndicatorTest : public SaneSourceTest {
 protected:
  // A grey page of about 394 x 394 pixels read 4 KiB at a time, 5 ms apart: about 200 ms.
  void SlowPage(Mechanism mechanism, bool indicators) {
    // Grey 8-bit at 100 dpi over 100 mm gives 100 / 25.4 * 100, about 394 pixels a side, or 155236
    // bytes. Read 4096 bytes at a time with read-delay-duration 5000 as the 5 ms pause, that takes
    // 38 reads, about 190 ms.
    Open();
    SetPage("Grid", TWPT_GRAY, 8, 100, 100, 100);
    // SetPage's ASSERTs return only from SetPage, so this check is what stops SlowPage after one
    // of them fails.
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(SetOptions({{"read-limit", "1"},
                          {"read-limit-size", "4096"},
                          {"read-delay", "1"},
                          {"read-delay-duration", "5000"}}),
              TWRC_SUCCESS);
    ASSERT_EQ(session_->SetOne(CAP_INDICATORS, TWTY_BOOL, indicators ? 1 : 0), TWRC_SUCCESS);
    const TW_UINT16 mech =
        mechanism == Mechanism::Memory ? TWSX_MEMORY : (mechanism == Mechanism::Native ? TWSX_NATIVE : TWSX_FILE);
    ASSERT_EQ(session_->SetOne(ICAP_XFERMECH, TWTY_UINT16, mech), TWRC_SUCCESS);
    if (mechanism == Mechanism::File) {
      TW_SETUPFILEXFER setup{};
      // setup is zeroed and at most size - 1 bytes are copied, so FileName stays zero-terminated.
      std::strncpy(setup.FileName, File().c_str(), sizeof setup.FileName - 1);
      setup.Format = TWFF_BMP;
      ASSERT_EQ(session_->Source(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup), TWRC_SUCCESS);
    }
    session_->EnableAndWaitForTransfer();
    TW_IMAGEINFO info{};
    ASSERT_EQ(session_->Source(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
    // The length before the transfer is the row count that a complete memory transfer must
    // deliver.
    height_ = info.ImageLength;
  }

  int height_ = 0;

  std::filesystem::path File() const { return session_->folder() / "page.bmp"; }

  // The transfer's last code; `rows` what a memory transfer delivered.
  TW_UINT16 Transfer(Mechanism mechanism, int& rows) {
    rows = 0;
    if (mechanism == Mechanism::Native) {
      TW_HANDLE dib = nullptr;
      const TW_UINT16 rc = session_->Source(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dib);
      if (dib != nullptr) platform::GlobalFree(dib);
      return rc;
    }
    if (mechanism == Mechanism::File) return session_->Source(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr);
    // Room for 20 rows of 394 one-byte grey pixels. The loop ends at the first code other than
    // success, and the rows of a cancelled call are not counted.
    constexpr TW_UINT32 kStrip = 394 * 20;
    TW_HANDLE buffer = platform::GlobalAlloc(platform::GHND, kStrip);
    TW_UINT16 rc = TWRC_SUCCESS;
    for (int guard = 0; guard < 1000 && rc == TWRC_SUCCESS; ++guard) {
      TW_IMAGEMEMXFER strip{};
      strip.Memory = TW_MEMORY{TWMF_APPOWNS | TWMF_HANDLE, kStrip, buffer};
      rc = session_->Source(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &strip);
      if (rc == TWRC_SUCCESS || rc == TWRC_XFERDONE) rows += static_cast<int>(strip.Rows);
    }
    platform::GlobalFree(buffer);
    return rc;
  }
};

TEST_F(SaneTransferIndicatorTest, CancelInTheProgressWindowEndsEachMechanismAsACancel) {
  for (Mechanism mechanism : {Mechanism::Memory, Mechanism::Native, Mechanism::File}) {
    // The trace names the failing mechanism by its enumerator value: 0 memory, 1 native, 2 file.
    SCOPED_TRACE(static_cast<int>(mechanism));
    SlowPage(mechanism, true);
    ASSERT_FALSE(HasFatalFailure());
    IndicatorWatch watch(/*pressCancel=*/true);
    int rows = 0;
    EXPECT_EQ(Transfer(mechanism, rows), TWRC_CANCEL);
    EXPECT_TRUE(watch.Seen()) << "the progress window was shown during the transfer";
    EXPECT_LT(rows, height_) << "the page stopped before its end";
    EXPECT_FALSE(std::filesystem::exists(File())) << "no file of a cancelled page";
    // Starts far from 0, so the expectation of 0 proves that EndTransfer wrote the count.
    TW_UINT16 count = 0xBEEF;
    ASSERT_EQ(session_->EndTransfer(count), TWRC_SUCCESS);
    EXPECT_EQ(count, 0);
    // Lets Qt handle the window's pending events before Indicator looks for it.
    QApplication::processEvents();
    EXPECT_EQ(Indicator(), nullptr) << "the window closes with the transfer";
    // Each pass goes all the way down to closing the manager, so the next SlowPage opens
    // everything afresh.
    ASSERT_EQ(session_->Disable(), TWRC_SUCCESS);
    session_->CloseSource();
    session_->CloseManager();
  }
}

TEST_F(SaneTransferIndicatorTest, WithIndicatorsOffNoWindowAndWithThemOnTheWholePageUntouched) {
  for (bool indicators : {false, true}) {
    SlowPage(Mechanism::Memory, indicators);
    ASSERT_FALSE(HasFatalFailure());
    IndicatorWatch watch(/*pressCancel=*/false);
    int rows = 0;
    // With indicators off, the same slow page must still arrive whole, and no window may appear.
    EXPECT_EQ(Transfer(Mechanism::Memory, rows), TWRC_XFERDONE) << indicators;
    EXPECT_EQ(rows, height_) << indicators;
    EXPECT_EQ(watch.Seen(), indicators);
    QApplication::processEvents();
    EXPECT_EQ(Indicator(), nullptr) << "closed when the page ended";
    TW_UINT16 count = 0;
    ASSERT_EQ(session_->EndTransfer(count), TWRC_SUCCESS);
    ASSERT_EQ(session_->Disable(), TWRC_SUCCESS);
    session_->CloseSource();
    session_->CloseManager();
  }
}

}  // namespace
}  // namespace drivertests
