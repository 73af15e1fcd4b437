// Message boxes shown with QMessageBox, owned by the window they are about (see
// MessageBoxOwner), so that they stay above it. GUI thread only.
#pragma once

#include "framework/MessageBox.h"

class QtMessageBoxes : public IMessageBoxes {
 public:
  TModalResult Show(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons) override;
};
