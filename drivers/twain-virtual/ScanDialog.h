// The device's own dialog: the device name, pixel type and resolution, and Scan and Cancel
// (OK and Cancel when only the settings are asked for). Non-modal, like a real source's
// dialog: the application keeps pumping messages while it is open.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QDialog;

namespace virtualscanner {

bool IsGuiRunning();

struct ScanDialogModel {
  std::string deviceName;
  bool settingsOnly = false;
  std::vector<int> pixelTypes;  // TWPT_ codes offered
  int pixelType = 2;
  std::vector<double> resolutions;
  double resolution = 100;
};

struct ScanDialogActions {
  std::function<void(int pixelType, double resolution)> apply;  // before scan or OK
  std::function<void()> scan;
  std::function<void()> ok;
  std::function<void()> cancel;
};

class ScanDialog {
 public:
  ScanDialog(const ScanDialogModel& model, ScanDialogActions actions);
  ~ScanDialog();
  ScanDialog(const ScanDialog&) = delete;
  ScanDialog& operator=(const ScanDialog&) = delete;

 private:
  std::unique_ptr<QDialog> dialog_;
};

}  // namespace virtualscanner
