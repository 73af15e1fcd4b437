// The windows' module's one export (SaneWindows.h): the dialog and the progress window, made
// only where a QApplication runs.
#include "SaneDialog.h"
#include "SaneWindows.h"
#include "TransferIndicator.h"

namespace sanesource {
namespace {

std::unique_ptr<SaneDialogWindow> OpenDialog(const SaneDialogModel& model, sanecommon::SaneDevice& device,
                                             SaneDialogActions actions) {
  return std::make_unique<SaneDialog>(model, device, std::move(actions));
}

std::unique_ptr<twainsource::TransferProgress> OpenProgress(const std::string& deviceName) {
  return std::make_unique<twainsource::TransferIndicator>(deviceName);
}

constexpr SaneWindows kWindows{&OpenDialog, &OpenProgress};

}  // namespace
}  // namespace sanesource

extern "C" __attribute__((visibility("default"))) const sanesource::SaneWindows* SaneWindowsEntry() {
  return sanesource::IsGuiRunning() ? &sanesource::kWindows : nullptr;
}
