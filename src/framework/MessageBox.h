// Message boxes behind an interface: the program installs the Qt one, tests a recording
// one. The library shows its boxes through MessageDlg/ShowMessage and never blocks on a box
// when no implementation is installed.
#pragma once

#include "framework/Set.h"

#include <memory>
#include <string>

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn { mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore };
using TMsgDlgButtons = TSet<TMsgDlgBtn>;

enum TModalResult { mrNone, mrOk, mrCancel, mrAbort, mrRetry, mrIgnore, mrYes, mrNo };

class IMessageBoxes {
 public:
  virtual ~IMessageBoxes() = default;
  // Shows `text` and waits for the user; returns the button pressed (mrCancel when the box
  // is closed without choosing).
  virtual TModalResult Show(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons) = 0;
};

// Installs the implementation used from now on; returns the previous one.
std::unique_ptr<IMessageBoxes> SetMessageBoxes(std::unique_ptr<IMessageBoxes> boxes);
IMessageBoxes* CurrentMessageBoxes();

// With no implementation installed these show nothing and answer mrNone.
TModalResult MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons);
void ShowMessage(const std::string& text);
