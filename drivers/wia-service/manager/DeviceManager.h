// The service's IWiaDevMgr: the device list (virtual devices from the service settings, then
// every SANE device), connecting to a device (its item tree), the device-selection dialog and
// event subscriptions. The list is fixed when the manager is made. What a device keeps between
// connections (the feeder's sheets, the camera's pictures) lives here as long as the manager;
// a SANE device stays open while any of its item trees lives, and is opened again after.
#pragma once

#include "devices/ServiceConfig.h"
#include "dialogs/ServiceDialogs.h"
#include "manager/DeviceIdentity.h"
#include "manager/EventHub.h"
#include "wia/interface/WiaInterfaces.h"

#include <memory>
#include <vector>

namespace wiaservice {

struct ScannerState;
class CameraState;

class DeviceManager final : public wia::WiaObject<wia::IWiaDevMgr> {
 public:
  explicit DeviceManager(const ServiceSettings& settings);
  ~DeviceManager() override;

  wia::HRESULT QueryInterface(const wia::IID& iid, void** object) override { return AnswerInterface(iid, object); }
  wia::HRESULT EnumDeviceInfo(wia::LONG flags, wia::IEnumWIA_DEV_INFO** devices) override;
  wia::HRESULT CreateDevice(const std::string& deviceId, wia::IWiaItem** root) override;
  wia::HRESULT SelectDeviceDlgID(wia::HWND parent, wia::LONG deviceType, wia::LONG flags,
                                 std::string* deviceId) override;
  wia::HRESULT RegisterEventCallbackInterface(wia::LONG flags, const std::string& deviceId, const wia::GUID& event,
                                              wia::IWiaEventCallback* callback, wia::IUnknown** registration) override;

 private:
  struct Device;
  wia::HRESULT Connect(Device& device, wia::WiaPtr<wia::IWiaItem>& root);

  std::vector<Device> devices_;
  std::shared_ptr<EventHub> events_;
  ServiceDialogs dialogs_;
};

}  // namespace wiaservice
