// Message boxes shown with QMessageBox, parented to the active window. GUI thread only.
#pragma once

#include "framework/MessageBox.h"

class QtMessageBoxes : public IMessageBoxes {
 public:
  TModalResult Show(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons) override;
};
