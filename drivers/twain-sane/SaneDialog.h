// The source's own dialog, generated from the device's option descriptors: one box per option
// group; ranges as spin boxes with their unit, word and string lists as combo boxes, booleans
// as check boxes, buttons as buttons; inactive options hidden, read-only ones disabled. A change
// goes to the device at once, and the editors are built again from what the device then says.
// Scan and Cancel below (OK and Cancel when only the settings are asked for); the chooser
// source adds the list of devices on top. Non-modal, like a real source's dialog.
#pragma once

#include "SaneDialogWindow.h"

#include <memory>

class QDialog;
class QScrollArea;
class QWidget;

namespace sanesource {

bool IsGuiRunning();

class SaneDialog : public SaneDialogWindow {
 public:
  SaneDialog(const SaneDialogModel& model, sanecommon::SaneDevice& device, SaneDialogActions actions);
  ~SaneDialog() override;
  SaneDialog(const SaneDialog&) = delete;
  SaneDialog& operator=(const SaneDialog&) = delete;

  void SetScanning(bool scanning) override;

 private:
  void BuildOptions();
  // Wide enough for every option beside the vertical scroll bar, as tall as the options, both
  // within the screen's free area.
  void FitToContents();
  QWidget* EditorFor(int index);

  sanecommon::SaneDevice* device_;
  SaneDialogActions actions_;
  std::unique_ptr<QDialog> dialog_;
  QScrollArea* scroll_ = nullptr;  // holds the pane of option editors
  QWidget* accept_ = nullptr;      // Scan or OK
};

}  // namespace sanesource
