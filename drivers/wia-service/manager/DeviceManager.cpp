/*
 * Builds the device list once in the constructor, virtual devices first and then SANE devices,
 * each with a unique display name. IWiaDevMgr calls are answered from that list. CreateDevice
 * finds a device by id, and Connect builds a new item tree over that device's state, giving the
 * root the device dialog. Virtual scanner and camera state is made on first connection and kept in
 * the Device. A SANE scanner's state is held weakly, so it closes when its last tree goes and is
 * reopened on the next connection.
 */
#include "manager/DeviceManager.h"

#include "camera/VirtualCamera.h"
#include "devices/VirtualScanner.h"
#include "manager/DeviceInfoEnumerator.h"
#include "sane/SaneDeviceList.h"
#include "sane/SaneScanner.h"
#include "scanner/ScannerItems.h"

#include <algorithm>
#include <optional>

namespace wiaservice {

using namespace wia;

struct DeviceManager::Device {
  DeviceIdentity identity;
  std::optional<VirtualDeviceSettings> virtualDevice;  // else a SANE device named identity.port
  std::shared_ptr<ScannerState> virtualScanner;        // kept for the manager's life
  std::shared_ptr<CameraState> camera;                 // likewise
  std::weak_ptr<ScannerState> saneScanner;             // open while a tree holds it
};

namespace {

// Band size for SANE scanners; virtual scanners use the bandBytes of their settings.
constexpr int kSaneBandBytes = 64 * 1024;

// Two devices of one model get " #2", " #3" ... so every name picks one device.
std::string UniqueName(const std::string& name, const std::vector<std::string>& taken) {
  // With "Scan" and "Scan #2" taken, the loop tries "Scan", then "Scan #2", and returns "Scan #3".
  std::string candidate = name;
  for (int n = 2; std::find(taken.begin(), taken.end(), candidate) != taken.end(); ++n)
    candidate = name + " #" + std::to_string(n);
  return candidate;
}

}  // namespace

DeviceManager::DeviceManager(const ServiceSettings& settings)
    : events_(std::make_shared<EventHub>()), dialogs_(settings) {
  std::vector<std::string> names;
  for (const auto& config : settings.devices) {
    Device device;
    // The id comes from the configured name, while the display name may carry a number from
    // UniqueName.
    device.identity.id = "virtual:" + config.name;
    device.identity.name = UniqueName(config.name, names);
    device.identity.vendor = config.vendor;
    device.identity.port = "virtual";
    const bool camera = config.kind == DeviceKind::Camera;
    device.identity.type = MAKE_STIDEVICE_TYPE(camera ? StiDeviceTypeDigitalCamera : StiDeviceTypeScanner, 0);
    // The settings are copied so Connect can build the device's state from them later.
    device.virtualDevice = config;
    names.push_back(device.identity.name);
    devices_.push_back(std::move(device));
  }
  // SANE devices are listed only when the settings ask for them.
  if (!settings.listSaneDevices) return;
  // One search per process, shared with the SANE source: the list an earlier search found.
  for (const auto& sane : sanecommon::ListDevices(sanecommon::DeviceSearch::IfUnknown)) {
    Device device;
    device.identity.id = "sane:" + sane.name;
    // A device opened by its SANE name alone comes without vendor and model: that name stands.
    const bool described = !sane.vendor.empty() || !sane.model.empty();
    // A vendor "V" and model "M" give the name "V M"; with both empty the SANE name is used.
    device.identity.name = UniqueName(described ? sane.vendor + " " + sane.model : sane.name, names);
    device.identity.vendor = sane.vendor;
    // The port holds the SANE name, which Connect passes to SaneScanner::Open.
    device.identity.port = sane.name;
    names.push_back(device.identity.name);
    devices_.push_back(std::move(device));
  }
}

DeviceManager::~DeviceManager() = default;

HRESULT DeviceManager::EnumDeviceInfo(LONG /*flags*/, IEnumWIA_DEV_INFO** devices) {
  if (devices == nullptr) return E_POINTER;
  std::vector<DeviceIdentity> identities;
  for (const auto& device : devices_) identities.push_back(device.identity);
  *devices = MakeWia<DeviceInfoEnumerator>(identities).Detach();
  return S_OK;
}

HRESULT DeviceManager::Connect(Device& device, WiaPtr<IWiaItem>& root) {
  WiaPtr<ServiceItem> tree;
  // Camera state is made on the first connection and reused by every later tree, so its pictures
  // persist.
  if (device.virtualDevice && device.virtualDevice->kind == DeviceKind::Camera) {
    if (!device.camera) device.camera = std::make_shared<CameraState>(*device.virtualDevice);
    tree = BuildCameraTree(device.identity, device.camera, events_);
  } else if (device.virtualDevice) {
    if (!device.virtualScanner)
      device.virtualScanner = std::make_shared<ScannerState>(std::make_unique<VirtualScanner>(*device.virtualDevice),
                                                             device.virtualDevice->bandBytes);
    tree = BuildScannerTree(device.identity, device.virtualScanner);
  } else {
    // A SANE scanner still held by a live tree is shared rather than opened a second time.
    std::shared_ptr<ScannerState> state = device.saneScanner.lock();
    if (!state) {
      auto scanner = SaneScanner::Open(device.identity.port);
      // When opening fails the weak pointer stays empty, so the next connection tries to open
      // again.
      if (!scanner) return WIA_ERROR_OFFLINE;
      state = std::make_shared<ScannerState>(std::move(scanner), kSaneBandBytes);
      device.saneScanner = state;
    }
    tree = BuildScannerTree(device.identity, state);
  }
  // Every new root gets the same dialog object from the service dialogs.
  tree->SetDialog(dialogs_.DeviceDialog());
  root = std::move(tree);
  return S_OK;
}

HRESULT DeviceManager::CreateDevice(const std::string& deviceId, IWiaItem** root) {
  if (root == nullptr) return E_POINTER;
  *root = nullptr;
  for (auto& device : devices_) {
    if (device.identity.id != deviceId) continue;
    WiaPtr<IWiaItem> tree;
    const HRESULT hr = Connect(device, tree);
    if (Succeeded(hr)) *root = tree.Detach();
    return hr;
  }
  // An id that matches no listed device is rejected.
  return E_INVALIDARG;
}

HRESULT DeviceManager::SelectDeviceDlgID(HWND /*parent*/, LONG deviceType, LONG /*flags*/, std::string* deviceId) {
  if (deviceId == nullptr) return E_POINTER;
  std::vector<const Device*> offered;
  std::vector<std::string> names;
  for (const auto& device : devices_) {
    // StiDeviceTypeDefault offers every device; any other value keeps only devices of that major
    // type.
    if (deviceType != StiDeviceTypeDefault && GET_STIDEVICE_TYPE(device.identity.type) != deviceType) continue;
    offered.push_back(&device);
    names.push_back(device.identity.name);
  }
  int chosen = 0;
  const HRESULT hr = dialogs_.SelectDevice(names, chosen);
  // `offered` runs parallel to `names`, so the dialog's index picks the device; the id is written
  // only on S_OK.
  if (hr == S_OK) *deviceId = offered[chosen]->identity.id;
  return hr;
}

HRESULT DeviceManager::RegisterEventCallbackInterface(LONG /*flags*/, const std::string& deviceId, const GUID& event,
                                                      IWiaEventCallback* callback, IUnknown** registration) {
  if (callback == nullptr || registration == nullptr) return E_POINTER;
  *registration = events_->Subscribe(deviceId, event, callback).Detach();
  return S_OK;
}

}  // namespace wiaservice
