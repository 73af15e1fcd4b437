// The session side of the engine: the device manager and its event subscriptions, the device
// list, connections (by index, by name, through the selection dialog) and the scan dialog.
#include "bitmap/Bitmap.h"
#include "framework/Component.h"
#include "framework/WindowedControl.h"
#include "io/OlvarnIO.h"
#include "wia/Wia.h"
#include "wia/WiaEventCallback.h"
#include "wia/WiaOwner.h"
#include "wia/WiaServiceLibrary.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace {

// Compares byte by byte through tolower, so strings of different length never match. The cast to
// unsigned char keeps bytes above 127 valid tolower arguments.
bool SameText(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

std::string TextOf(const wia::PROPVARIANT& value) {
  const std::string* text = value.AsText();
  return text != nullptr ? *text : std::string();
}

// A type that is not an integer falls back to scanner, like unknown types.
TOVWiaDeviceType DeviceTypeOf(const wia::PROPVARIANT& value) {
  const std::int64_t* raw = value.AsInteger();
  if (raw == nullptr) return ovwScanner;
  switch (wia::GET_STIDEVICE_TYPE(static_cast<wia::LONG>(*raw))) {
    case wia::StiDeviceTypeDigitalCamera:
      return ovwDigitalCamera;
    case wia::StiDeviceTypeStreamingVideo:
      return ovwStreamingVideo;
    default:  // scanners, and types this engine does not know
      return ovwScanner;
  }
}

// One device-info storage as a record; false when it cannot be read.
bool ReadDeviceInfo(wia::IWiaPropertyStorage& storage, TOVWiaDeviceInfo& info) {
  // The order of these ids fixes the indices read below; both must change together.
  const std::array<wia::PROPSPEC, 7> specs{
      wia::PROPSPEC::Id(wia::WIA_DIP_DEV_ID),    wia::PROPSPEC::Id(wia::WIA_DIP_DEV_NAME),
      wia::PROPSPEC::Id(wia::WIA_DIP_DEV_TYPE),  wia::PROPSPEC::Id(wia::WIA_DIP_DRIVER_VERSION),
      wia::PROPSPEC::Id(wia::WIA_DIP_PORT_NAME), wia::PROPSPEC::Id(wia::WIA_DIP_SERVER_NAME),
      wia::PROPSPEC::Id(wia::WIA_DIP_VEND_DESC)};
  std::array<wia::PROPVARIANT, 7> values;
  // Any result other than S_OK drops the device, partial reads included.
  if (storage.ReadMultiple(static_cast<wia::ULONG>(specs.size()), specs.data(), values.data()) != wia::S_OK)
    return false;
  info.ID = TextOf(values[0]);
  info.Name = TextOf(values[1]);
  info.DeviceType = DeviceTypeOf(values[2]);
  info.DriverVersion = TextOf(values[3]);
  info.PortName = TextOf(values[4]);
  info.ServerName = TextOf(values[5]);
  info.Vendor = TextOf(values[6]);
  return true;
}

}  // namespace

// When no manager can be made, fIWiaDevMgr stays empty and RegisterEvents returns at once, leaving
// the engine inert.
TOVWia::TOVWia(TComponent* Owner) : fOwner(Owner) {
  fIWiaDevMgr = CreateWiaDeviceManager(WiaServiceLibraryPath(), fServiceModule);
  RegisterEvents();
}

TOVWia::TOVWia(TComponent* Owner, wia::WiaPtr<wia::IWiaDevMgr> manager)
    : fIWiaDevMgr(std::move(manager)), fOwner(Owner) {
  RegisterEvents();
}

// The sink is detached before the registrations, items and manager are released. fServiceModule,
// declared first, is destroyed after all of them.
TOVWia::~TOVWia() {
  if (fEventSink) fEventSink->Detach();
  fEventCallBack1.Reset();
  fEventCallBack2.Reset();
  fEventCallBack3.Reset();
  fRoot.reset();
  fIWiaDevMgr.Reset();
}

// One sink serves all three events; each registration handle is kept in its own member until the
// destructor resets it.
void TOVWia::RegisterEvents() {
  if (!fIWiaDevMgr) return;
  fEventSink = wia::MakeWia<TWiaEventCallBack>(this);
  fIWiaDevMgr->RegisterEventCallbackInterface(0, "", wia::WIA_EVENT_ITEM_CREATED, fEventSink.Get(),
                                              fEventCallBack1.Receive());
  fIWiaDevMgr->RegisterEventCallbackInterface(0, "", wia::WIA_EVENT_ITEM_DELETED, fEventSink.Get(),
                                              fEventCallBack2.Receive());
  fIWiaDevMgr->RegisterEventCallbackInterface(0, "", wia::WIA_EVENT_TREE_UPDATED, fEventSink.Get(),
                                              fEventCallBack3.Receive());
}

// The store is atomic because events may arrive on the service's thread, where the callback then
// also runs.
void TOVWia::NoteEvent(TOVWiaEvent event) {
  fLastEvent.store(event);
  if (OnItemsTreeUpdated) OnItemsTreeUpdated(this);
}

// ---- the device list ----------------------------------------------------------------------------

void TOVWia::FillDevicesInfo() {
  // The list is read only while it is empty; a failed enumeration leaves it empty, so the next
  // call tries again.
  if (!fIWiaDevMgr || !fDevicesInfo.empty()) return;
  wia::WiaPtr<wia::IEnumWIA_DEV_INFO> devices;
  if (wia::Failed(fIWiaDevMgr->EnumDeviceInfo(wia::WIA_DEVINFO_ENUM_LOCAL, devices.Receive())) || !devices ||
      wia::Failed(devices->Reset()))
    return;
  fDevicesInfo.clear();
  for (;;) {
    wia::WiaPtr<wia::IWiaPropertyStorage> storage;
    wia::ULONG fetched = 0;
    // Enumeration ends at the first result other than S_OK. Devices whose properties cannot be
    // read are skipped, so indices count readable devices only.
    if (devices->Next(1, storage.Receive(), &fetched) != wia::S_OK || fetched == 0 || !storage) break;
    TOVWiaDeviceInfo info;
    if (ReadDeviceInfo(*storage, info)) fDevicesInfo.push_back(std::move(info));
  }
}

// Counting may connect: without a root it connects to device 0, which also fills the list.
int TOVWia::DevicesInfoCount() {
  EnsureConnected();
  FillDevicesInfo();
  return static_cast<int>(fDevicesInfo.size());
}

const TOVWiaDeviceInfo* TOVWia::GetDevicesInfo(int idx) {
  FillDevicesInfo();
  if (idx < 0 || idx >= static_cast<int>(fDevicesInfo.size())) return nullptr;
  return &fDevicesInfo[static_cast<std::size_t>(idx)];
}

// With duplicate names, the first one wins.
int TOVWia::SourceNameToIndex(const std::string& sName) {
  FillDevicesInfo();
  for (std::size_t i = 0; i < fDevicesInfo.size(); ++i)
    if (SameText(fDevicesInfo[i].Name, sName)) return static_cast<int>(i);
  return -1;
}

// ---- connections --------------------------------------------------------------------------------

bool TOVWia::EnsureConnected() {
  // A root means connected; otherwise it tries the first device without selecting the owner's
  // interface.
  if (fRoot) return true;
  return ConnectToDevice(0, false);
}

bool TOVWia::ConnectedToCamera() const {
  if (!fRoot || fCurrentIndex < 0 || fCurrentIndex >= static_cast<int>(fDevicesInfo.size())) return false;
  return fDevicesInfo[static_cast<std::size_t>(fCurrentIndex)].DeviceType == ovwDigitalCamera;
}

// The old connection is dropped and idx recorded before anything can fail. Connecting to 5 with
// three devices leaves no root, fCurrentIndex 5 and returns false.
bool TOVWia::ConnectToDevice(int idx, bool selectInterface) {
  if (!fIWiaDevMgr) return false;
  fRoot.reset();
  fCurrentIndex = idx;
  const TOVWiaDeviceInfo* info = GetDevicesInfo(idx);
  if (info == nullptr) return false;
  auto root = std::make_unique<TOVWiaItem>();
  if (wia::Failed(fIWiaDevMgr->CreateDevice(info->ID, root->This.Receive())) || !root->This) return false;
  fRoot = std::move(root);
  // Cameras start with TakePicture off, every other type with it on.
  fTakePicture = info->DeviceType != ovwDigitalCamera;
  BuildItemTree(*fRoot);
  if (selectInterface) SelectWiaInterfaceOfOwner();
  return true;
}

// The owner itself, or the acquisition part of a TOlvarnIO owner, is asked to select its
// interface; with neither, nothing happens.
void TOVWia::SelectWiaInterfaceOfOwner() {
  IOVWiaOwner* owner = dynamic_cast<IOVWiaOwner*>(fOwner);
  if (owner == nullptr) {
    if (auto* io = dynamic_cast<TOlvarnIO*>(fOwner)) owner = dynamic_cast<IOVWiaOwner*>(io->AcquisitionPart());
  }
  if (owner != nullptr) owner->SelectWiaInterface();
}

bool TOVWia::ConnectTo(int Idx) { return ConnectToDevice(Idx, true); }

bool TOVWia::ConnectTo(const std::string& sName) {
  if (sName.empty()) return false;
  const int index = SourceNameToIndex(sName);
  return index >= 0 && ConnectToDevice(index, true);
}

// The connection is dropped before the dialog opens, so a dialog that returns anything but S_OK
// leaves no device connected.
bool TOVWia::ConnectToUsingDialog() {
  if (!fIWiaDevMgr) return false;
  fRoot.reset();
  std::string id;
  if (fIWiaDevMgr->SelectDeviceDlgID(OwnerWindowHandle(fOwner), 0, wia::WIA_SELECT_DEVICE_NODEFAULT, &id) != wia::S_OK)
    return false;
  FillDevicesInfo();
  // The chosen device is matched by exact ID, unlike name lookup, which ignores case.
  for (std::size_t i = 0; i < fDevicesInfo.size(); ++i)
    if (fDevicesInfo[i].ID == id) return ConnectToDevice(static_cast<int>(i), true);
  return false;
}

bool TOVWia::ShowAcquireDialog(bool SystemDialog) {
  if (!fIWiaDevMgr || !EnsureConnected()) return false;
  // The tree is emptied before the dialog. On success it holds only the user's selection;
  // otherwise UpdateItems is called.
  fRoot->Children.clear();
  std::vector<wia::WiaPtr<wia::IWiaItem>> selected;
  const wia::HRESULT hr = fRoot->This->DeviceDlg(OwnerWindowHandle(fOwner),
                                                 SystemDialog ? wia::WIA_DEVICE_DIALOG_USE_COMMON_UI : 0, 0, &selected);
  if (hr != wia::S_OK) {
    UpdateItems();
    return false;
  }
  // Each chosen item is queried again as IWiaItem before being appended under the root.
  for (wia::WiaPtr<wia::IWiaItem>& chosen : selected) AppendItem(*fRoot, wia::QueryAs<wia::IWiaItem>(chosen.Get()));
  return true;
}
