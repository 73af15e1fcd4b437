// The service's two dialogs: choosing a device (SelectDeviceDlgID) and choosing what to
// acquire from one (DeviceDlg on the root item). With a running QApplication they are Qt
// dialogs (dialogs/QtDialogs.h); without one, or when the configuration asks for it, they give
// the scripted answer of the service settings, so tests and headless programs never block.
#pragma once

#include "devices/ServiceConfig.h"
#include "items/ServiceItem.h"

#include <string>
#include <vector>

namespace wiaservice {

class ServiceDialogs {
 public:
  explicit ServiceDialogs(const ServiceSettings& settings);

  // S_OK with the index into `names`, S_FALSE when the user cancelled.
  wia::HRESULT SelectDevice(const std::vector<std::string>& names, int& chosen) const;
  // S_OK with the chosen image items (one reference each), S_FALSE when the user cancelled.
  wia::HRESULT ChooseItems(ServiceItem& root, std::vector<wia::WiaPtr<wia::IWiaItem>>& chosen) const;

  // The device dialog as the root item runs it.
  std::shared_ptr<ServiceItem::Dialog> DeviceDialog() const;

 private:
  bool UseGui() const;

  int selectDeviceIndex_;
  bool deviceDialogScans_;
  DialogMode mode_;
};

}  // namespace wiaservice
