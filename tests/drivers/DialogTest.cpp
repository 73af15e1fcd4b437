// The dialogs of the device side under a running QApplication (offscreen): the manager's
// source selection and the virtual scanner's own dialog with its buttons.
#include "TwainTestSession.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace drivertests {
namespace {

// Two devices, so the selection list has two rows; row 1 is Feeder B.
const char* kDevices = R"(
[Flatbed A]
[Feeder B]
feeder = yes
pages = 2
)";

// Only visible windows count, so a dialog that is hidden but not yet destroyed is reported as
// absent. Returns null when no window matches.
QWidget* FindTopLevel(const char* objectName) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == objectName && w->isVisible()) return w;
  return nullptr;
}

// Answers the manager's modal dialog as soon as it runs its own event loop.
void AnswerSelectionLater(int row, bool accept) {
  // The manager call that follows blocks inside the dialog's modal loop, so this answer must be
  // queued before that call. A zero-delay timer runs once that loop handles events. A failed
  // ASSERT here only leaves the lambda, not the test.
  QTimer::singleShot(0, [=] {
    QWidget* dialog = FindTopLevel("TwainSelectSourceDialog");
    ASSERT_NE(dialog, nullptr) << "no selection dialog is shown";
    auto* list = dialog->findChild<QListWidget*>();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count(), 2);
    list->setCurrentRow(row);
    // done() ends the modal loop: Accepted makes MSG_USERSELECT succeed with the current row's
    // identity, and Rejected makes it return TWRC_CANCEL.
    static_cast<QDialog*>(dialog)->done(accept ? QDialog::Accepted : QDialog::Rejected);
  });
}

TEST(Dialogs, UserSelectShowsTheSourcesAndReturnsTheChoice) {
  TwainTestSession session(kDevices);
  session.OpenManager();
  TW_IDENTITY chosen{};
  AnswerSelectionLater(1, true);
  ASSERT_EQ(session.Manager(DG_CONTROL, DAT_IDENTITY, MSG_USERSELECT, &chosen), TWRC_SUCCESS);
  EXPECT_STREQ(chosen.ProductName, "Feeder B");
  TW_IDENTITY byDefault{};
  ASSERT_EQ(session.Manager(DG_CONTROL, DAT_IDENTITY, MSG_GETDEFAULT, &byDefault), TWRC_SUCCESS);
  EXPECT_STREQ(byDefault.ProductName, "Feeder B") << "the choice becomes the default";

  TW_IDENTITY cancelled{};
  AnswerSelectionLater(0, false);
  // Row 0 is selected but rejected, so cancelling returns TWRC_CANCEL rather than the Flatbed A
  // identity.
  EXPECT_EQ(session.Manager(DG_CONTROL, DAT_IDENTITY, MSG_USERSELECT, &cancelled), TWRC_CANCEL);
}

// Clicks a button of the source's dialog and lets the queued reaction run.
void Click(const char* button) {
  QWidget* dialog = FindTopLevel("VirtualScannerDialog");
  ASSERT_NE(dialog, nullptr) << "the source shows no dialog";
  auto* target = dialog->findChild<QPushButton*>(button);
  ASSERT_NE(target, nullptr) << button;
  // The click only queues the source's reaction; processEvents runs it before the caller checks
  // the notifications.
  target->click();
  QApplication::processEvents();
}

// uiOnly opens the dialog with an ok button in place of scan. Cancel asks for the source to be
// closed in either mode, while ok confirms and scan makes a transfer ready.
TEST(Dialogs, SourceDialogScansCancelsOrConfirms) {
  const struct {
    bool uiOnly;
    const char* button;
    TW_UINT16 notification;
  } cases[] = {
      {false, "scan", MSG_XFERREADY},
      {false, "cancel", MSG_CLOSEDSREQ},
      {true, "ok", MSG_CLOSEDSOK},
      {true, "cancel", MSG_CLOSEDSREQ},
  };
  for (const auto& c : cases) {
    TwainTestSession session(kDevices);
    session.OpenManager();
    ASSERT_EQ(session.OpenSource("Flatbed A"), TWRC_SUCCESS);
    ASSERT_EQ(session.Enable(true, c.uiOnly), TWRC_SUCCESS);
    EXPECT_EQ(session.CountWakeUps(), 0) << "nothing happens before the user answers";
    QWidget* dialog = FindTopLevel("VirtualScannerDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QPushButton*>("scan") != nullptr, !c.uiOnly);
    EXPECT_EQ(dialog->findChild<QPushButton*>("ok") != nullptr, c.uiOnly);
    Click(c.button);
    // Exactly one notification is expected per click; an extra or repeated one fails the
    // comparison.
    EXPECT_EQ(session.PumpNotifications(), std::vector<TW_UINT16>{c.notification}) << c.button;
    if (c.notification == MSG_XFERREADY) {
      TW_PENDINGXFERS pending{};
      // A ready transfer must be reset before Disable, which the TWAIN state order requires.
      ASSERT_EQ(session.Source(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending), TWRC_SUCCESS);
    }
    ASSERT_EQ(session.Disable(), TWRC_SUCCESS);
    // Lets any queued closing of the dialog run before checking that it is gone.
    QApplication::processEvents();
    EXPECT_EQ(FindTopLevel("VirtualScannerDialog"), nullptr) << "disabling closes the dialog";
  }
}

// With dialog = no, enabling with the UI shows no window and still reports a ready transfer on its
// own, using the default answer scan.
TEST(Dialogs, ScriptedAnswersNeedNoDialog) {
  TwainTestSession session("[Quiet]\ndialog = no\n");
  session.OpenManager();
  ASSERT_EQ(session.OpenSource("Quiet"), TWRC_SUCCESS);
  ASSERT_EQ(session.Enable(true), TWRC_SUCCESS);
  EXPECT_EQ(FindTopLevel("VirtualScannerDialog"), nullptr);
  EXPECT_EQ(session.PumpNotifications(), std::vector<TW_UINT16>{MSG_XFERREADY});
}

TEST(Dialogs, ClosingTheSourceWhileAClickIsQueuedIsHarmless) {
  TwainTestSession session(kDevices);
  session.OpenManager();
  ASSERT_EQ(session.OpenSource("Flatbed A"), TWRC_SUCCESS);
  ASSERT_EQ(session.Enable(true), TWRC_SUCCESS);
  QWidget* dialog = FindTopLevel("VirtualScannerDialog");
  ASSERT_NE(dialog, nullptr);
  // The click only queues the reaction, so the source can be disabled and closed before the
  // reaction runs.
  dialog->findChild<QPushButton*>("scan")->click();  // reaction queued, not yet run
  ASSERT_EQ(session.Disable(), TWRC_SUCCESS);
  ASSERT_EQ(session.CloseSource(), TWRC_SUCCESS);
  QApplication::processEvents();  // the queued reaction finds no source and does nothing
  // No wake-up means the reaction neither notified the closed source nor touched it.
  EXPECT_EQ(session.CountWakeUps(), 0);
}

}  // namespace
}  // namespace drivertests
