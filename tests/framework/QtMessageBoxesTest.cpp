/*
 * Checks that QtMessageBoxes::Show opens a modal QMessageBox whose icon and standard buttons match
 * the asked dialog type and button set, and that it turns the button pressed, or a rejection, into
 * a modal result. Show blocks, so a zero-delay timer is queued before it. The timer fires inside
 * the box's own event loop, reads the active modal widget and then closes it, which lets Show
 * return.
 */
#include "framework/qt/QtMessageBoxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// One table row: what is asked, what the box must show, which button the timer presses and the
// result Show must return.
struct BoxCase {
  TMsgDlgType type;
  TMsgDlgButtons buttons;
  QMessageBox::Icon icon;
  QMessageBox::StandardButtons shown;
  QMessageBox::StandardButton pressed;  // NoButton: close the box with Escape/reject
  TModalResult result;
};

TEST(QtMessageBoxes, ShowsTheAskedButtonsAndReportsThePressedOne) {
  const BoxCase cases[] = {
      {mtConfirmation, {mbYes, mbNo}, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No, mrNo},
      {mtError,
       {mbRetry, mbCancel},
       QMessageBox::Critical,
       QMessageBox::Retry | QMessageBox::Cancel,
       QMessageBox::Retry,
       mrRetry},
      {mtInformation, {mbOK}, QMessageBox::Information, QMessageBox::Ok, QMessageBox::Ok, mrOk},
      {mtWarning, {}, QMessageBox::Warning, QMessageBox::Ok, QMessageBox::Ok, mrOk},  // never buttonless
      {mtWarning,
       {mbOK, mbCancel},
       QMessageBox::Warning,
       QMessageBox::Ok | QMessageBox::Cancel,
       QMessageBox::NoButton,
       mrCancel},
  };
  for (const BoxCase& c : cases) {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons shown;
    QString text;
    // The lambda captures the locals by reference. That holds because Show returns only after the
    // lambda has closed the box, so the locals are still alive when it runs.
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      icon = box->icon();
      shown = box->standardButtons();
      text = box->text();
      // reject() acts as the Escape key. With buttons {mbOK, mbCancel} that must give mrCancel, as
      // the last row expects.
      if (c.pressed == QMessageBox::NoButton) box->reject();
      else box->button(c.pressed)->click();
    });
    QtMessageBoxes boxes;
    EXPECT_EQ(boxes.Show("Scanner not found", c.type, c.buttons), c.result);
    EXPECT_EQ(icon, c.icon);
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(text, QStringLiteral("Scanner not found"));
  }
}

}  // namespace
