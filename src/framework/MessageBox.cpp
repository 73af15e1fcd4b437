/*
 * Holds one process-wide message-box implementation in a function-local static; SetMessageBoxes
 * swaps it, and MessageDlg shows through whatever is installed at call time.
 */
#include "framework/MessageBox.h"

#include <utility>

namespace {

std::unique_ptr<IMessageBoxes>& Installed() {
  static std::unique_ptr<IMessageBoxes> boxes;
  return boxes;
}

}  // namespace

std::unique_ptr<IMessageBoxes> SetMessageBoxes(std::unique_ptr<IMessageBoxes> boxes) {
  return std::exchange(Installed(), std::move(boxes));
}

IMessageBoxes* CurrentMessageBoxes() { return Installed().get(); }

TModalResult MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons) {
  IMessageBoxes* boxes = CurrentMessageBoxes();
  return boxes != nullptr ? boxes->Show(text, type, buttons) : mrNone;
}

// The answer is dropped, and only an OK button is offered.
void ShowMessage(const std::string& text) { MessageDlg(text, mtCustom, {mbOK}); }
