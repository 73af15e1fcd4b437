/*
 * Shows a modal QMessageBox for the framework's message-box call. The dialog type picks the icon.
 * One table turns the requested buttons into Qt standard buttons and turns the pressed Qt button
 * back into a modal result.
 */
#include "framework/qt/QtMessageBoxes.h"

#include "framework/qt/QtTopLevelWindows.h"

#include <QApplication>
#include <QMessageBox>

namespace {

struct ButtonMapping {
  TMsgDlgBtn button;
  QMessageBox::StandardButton qt;
  TModalResult result;
};

// Each Qt button appears once, so the reverse lookup after exec() finds at most one match.
constexpr ButtonMapping kButtons[] = {
    {mbYes, QMessageBox::Yes, mrYes},
    {mbNo, QMessageBox::No, mrNo},
    {mbOK, QMessageBox::Ok, mrOk},
    {mbCancel, QMessageBox::Cancel, mrCancel},
    {mbAbort, QMessageBox::Abort, mrAbort},
    {mbRetry, QMessageBox::Retry, mrRetry},
    {mbIgnore, QMessageBox::Ignore, mrIgnore},
};

QMessageBox::Icon IconOf(TMsgDlgType type) {
  switch (type) {
    case mtWarning:
      return QMessageBox::Warning;
    case mtError:
      return QMessageBox::Critical;
    case mtInformation:
      return QMessageBox::Information;
    case mtConfirmation:
      return QMessageBox::Question;
    // Custom dialogs get no icon.
    case mtCustom:
      break;
  }
  return QMessageBox::NoIcon;
}

}  // namespace

TModalResult QtMessageBoxes::Show(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons) {
  QMessageBox box(IconOf(type), QApplication::applicationDisplayName(), QString::fromStdString(text),
                  QMessageBox::NoButton, MessageBoxOwner());
  QMessageBox::StandardButtons shown;
  for (const ButtonMapping& mapping : kButtons)
    if (buttons.Contains(mapping.button)) shown |= mapping.qt;
  // An empty button set would leave no way to answer, so Ok is shown instead; pressing it then
  // returns mrOk.
  box.setStandardButtons(shown == QMessageBox::NoButton ? QMessageBox::Ok : shown);
  const int pressed = box.exec();
  for (const ButtonMapping& mapping : kButtons)
    if (pressed == mapping.qt) return mapping.result;
  return mrCancel;  // closed without a button
}
