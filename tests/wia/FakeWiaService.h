// A small in-test WIA service: a device manager over a list of devices, item trees with
// property storages and scripted banded transfers, scripted dialogs, and event subscriptions
// that a test (or a camera taking a picture) can fire. Everything answers through the interface
// set exactly as the engine sees a real service.
#pragma once

#include "wia/interface/Wia.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace fake_wia {

using namespace wia;

class FakeItem;
using FakeItemPtr = WiaPtr<FakeItem>;

// One page of a transfer: its bands in order.
struct FakePage {
  // Each band is handed to the callback in one IT_MSG_DATA message, and its offset counts from the
  // start of its own page.
  std::vector<std::vector<std::uint8_t>> bands;
};

// A property storage held in plain maps: tests preload `values` and `attributes`, script failing
// writes, and afterwards inspect `writes`.
class FakeStorage : public WiaObject<IWiaPropertyStorage> {
 public:
  std::map<PROPID, PROPVARIANT> values;
  std::map<PROPID, std::pair<ULONG, PROPVARIANT>> attributes;
  // Any write batch that names one of these ids fails as a whole.
  std::vector<PROPID> refused;                                // writes that fail
  std::vector<std::pair<PROPID, PROPVARIANT>> refusedValues;  // values a write may not set
  // Every accepted write in arrival order, repeats included, while `values` keeps only the latest
  // value per id.
  std::vector<std::pair<PROPID, PROPVARIANT>> writes;

  HRESULT QueryInterface(const IID& iid, void** object) override { return AnswerInterface(iid, object); }
  // Ids with no value come back as an empty PROPVARIANT; the answer is S_FALSE only when none of
  // the requested ids exists, so reading two ids where one is present gives S_OK with one empty
  // slot.
  HRESULT ReadMultiple(ULONG count, const PROPSPEC specs[], PROPVARIANT out[]) override {
    bool any = false;
    for (ULONG i = 0; i < count; ++i) {
      auto it = values.find(specs[i].propid);
      out[i] = it != values.end() ? it->second : PROPVARIANT{};
      any = any || it != values.end();
    }
    return any ? S_OK : S_FALSE;
  }
  // All specs are checked before anything is stored, so a refused id or value anywhere in the
  // batch leaves `values` and `writes` untouched; the trailing PROPID is ignored.
  HRESULT WriteMultiple(ULONG count, const PROPSPEC specs[], const PROPVARIANT in[], PROPID) override {
    for (ULONG i = 0; i < count; ++i) {
      for (PROPID id : refused)
        if (id == specs[i].propid) return E_INVALIDARG;
      for (auto& [id, value] : refusedValues)
        if (id == specs[i].propid && value == in[i]) return E_INVALIDARG;
    }
    for (ULONG i = 0; i < count; ++i) {
      values[specs[i].propid] = in[i];
      writes.emplace_back(specs[i].propid, in[i]);
    }
    return S_OK;
  }
  // Stops with E_INVALIDARG at the first id that has no attributes; slots before it have already
  // been filled.
  HRESULT GetPropertyAttributes(ULONG count, const PROPSPEC specs[], ULONG flags[], PROPVARIANT out[]) override {
    for (ULONG i = 0; i < count; ++i) {
      auto it = attributes.find(specs[i].propid);
      if (it == attributes.end()) return E_INVALIDARG;
      flags[i] = it->second.first;
      out[i] = it->second.second;
    }
    return S_OK;
  }
  // Counts only stored values, not ids that have attributes alone.
  HRESULT GetCount(ULONG* count) override {
    *count = static_cast<ULONG>(values.size());
    return S_OK;
  }
};

// An enumerator over the vector it was built with, walked by the cursor `next_`; later changes to
// the source vector do not reach it.
template <typename Interface, typename Element>
class FakeEnum : public WiaObject<Interface> {
 public:
  explicit FakeEnum(std::vector<WiaPtr<Element>> elements) : elements_(std::move(elements)) {}
  HRESULT QueryInterface(const IID& iid, void** object) override { return this->AnswerInterface(iid, object); }
  HRESULT Next(ULONG count, Element** out, ULONG* fetched) override {
    ULONG n = 0;
    // Detaching a temporary copy leaves `elements_` holding each element while `out[n]` receives
    // its pointer.
    for (; n < count && next_ < elements_.size(); ++n, ++next_) out[n] = WiaPtr<Element>(elements_[next_]).Detach();
    if (fetched != nullptr) *fetched = n;
    // Fewer elements than asked gives S_FALSE: with 3 elements, Next(5) fetches 3 and answers
    // S_FALSE, and a further Next fetches 0.
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
    // The cursor may pass the end; Next then fetches nothing until Reset.
    next_ += count;
    return next_ <= elements_.size() ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    next_ = 0;
    return S_OK;
  }
  HRESULT GetCount(ULONG* count) override {
    *count = static_cast<ULONG>(elements_.size());
    return S_OK;
  }

 private:
  std::vector<WiaPtr<Element>> elements_;
  std::size_t next_ = 0;
};

class FakeDevMgr;

// An item: root, folder or image. Items answer IWiaPropertyStorage through their storage and,
// when they have pages, IWiaDataTransfer.
class FakeItem : public WiaObject<IWiaItem, IWiaDataTransfer> {
 public:
  explicit FakeItem(LONG type, const std::string& name) : type(type) {
    storage->values[WIA_IPA_ITEM_NAME] = PROPVARIANT::Text(name);
  }

  LONG type;
  // Each item has its own storage, which QueryInterface hands out for IWiaPropertyStorage.
  WiaPtr<FakeStorage> storage = MakeWia<FakeStorage>();
  std::vector<WiaPtr<IWiaItem>> children;
  // When false, QueryInterface refuses IWiaDataTransfer.
  bool transferable = true;
  // The transfer: the header's format, the pages, and the result when it runs to the end.
  GUID format = WiaImgFmt_MEMORYBMP;
  std::vector<FakePage> pages;
  // Progress grows by this much per band, capped at 100, and is not reset between pages: two pages
  // of three bands at 25 report 25, 50, 75, 100, 100, 100.
  int percentPerBand = 25;
  // Returned only when every callback accepted its message.
  HRESULT transferResult = S_OK;
  // The device dialog: S_OK with `dialogSelection`, or S_FALSE (cancel).
  HRESULT dialogAnswer = S_FALSE;
  std::vector<WiaPtr<IWiaItem>> dialogSelection;
  // Device commands (on a root); by default refused as a scanner does.
  std::function<HRESULT(const GUID&, IWiaItem**)> onCommand;
  // Every command received, recorded before `onCommand` runs, refused ones included.
  std::vector<GUID> commands;

  // The returned raw pointer stays usable while `children` holds the child.
  FakeItem* AddChild(LONG childType, const std::string& name) {
    auto child = MakeWia<FakeItem>(childType, name);
    FakeItem* raw = child.Get();
    children.emplace_back(std::move(child));
    return raw;
  }

  HRESULT QueryInterface(const IID& iid, void** object) override {
    // The storage answers for itself, so the pointer returned is the storage object, not this
    // item.
    if (iid == IWiaPropertyStorage::kIID) return storage->QueryInterface(iid, object);
    if (iid == IWiaDataTransfer::kIID && !transferable) return E_NOINTERFACE;
    return AnswerInterface(iid, object);
  }
  HRESULT GetItemType(LONG* out) override {
    *out = type;
    return S_OK;
  }
  // The enumerator takes the children as they are now; children added later do not show in it.
  HRESULT EnumChildItems(IEnumWiaItem** out) override {
    *out = MakeWia<FakeEnum<IEnumWiaItem, IWiaItem>>(children).Detach();
    return S_OK;
  }
  HRESULT DeleteItem(LONG) override {
    // Only the deleted bit is set; the item stays in its parent's `children` and still enumerates.
    type |= WiaItemTypeDeleted;
    return S_OK;
  }
  HRESULT FindItemByName(LONG, const std::string&, IWiaItem**) override { return E_NOTIMPL; }
  HRESULT DeviceDlg(HWND, LONG, LONG, std::vector<WiaPtr<IWiaItem>>* selected) override {
    // The selection is copied only on S_OK; on any other answer `*selected` is left as it was.
    if (dialogAnswer == S_OK) *selected = dialogSelection;
    return dialogAnswer;
  }
  HRESULT DeviceCommand(LONG, const GUID& command, IWiaItem** created) override {
    commands.push_back(command);
    // Cleared first so that a hook that creates nothing leaves the caller a null item.
    if (created != nullptr) *created = nullptr;
    return onCommand ? onCommand(command, created) : WIA_ERROR_INVALID_COMMAND;
  }
  HRESULT GetRootItem(IWiaItem**) override { return E_NOTIMPL; }

  HRESULT idtGetBandedData(WIA_DATA_TRANSFER_INFO* info, IWiaDataCallback* callback) override {
    // A missing callback, a null info or a size that does not match the structure is rejected
    // before any message.
    if (info == nullptr || info->ulSize != sizeof(WIA_DATA_TRANSFER_INFO) || callback == nullptr) return E_INVALIDARG;
    WIA_DATA_CALLBACK_HEADER header;
    header.guidFormatID = format;
    header.lPageCount = static_cast<LONG>(pages.size());
    // Any answer other than S_OK, S_FALSE included, ends the transfer with S_FALSE and no
    // termination message.
    if (callback->BandedDataCallback(IT_MSG_DATA_HEADER, 0, 0, 0, sizeof header, 0, 0,
                                     reinterpret_cast<BYTE*>(&header)) != S_OK)
      return S_FALSE;
    int percent = 0;
    for (std::size_t p = 0; p < pages.size(); ++p) {
      LONG offset = 0;
      for (auto& band : pages[p].bands) {
        percent = std::min(100, percent + percentPerBand);
        const auto length = static_cast<LONG>(band.size());
        if (callback->BandedDataCallback(IT_MSG_DATA, IT_STATUS_TRANSFER_TO_CLIENT, percent, offset, length, 0, 0,
                                         band.data()) != S_OK)
          return S_FALSE;
        offset += length;
      }
      // IT_MSG_NEW_PAGE goes only between pages, carrying the index of the page just finished: two
      // pages give data, NEW_PAGE(0), data, TERMINATION.
      if (p + 1 < pages.size() &&
          callback->BandedDataCallback(IT_MSG_NEW_PAGE, 0, percent, static_cast<LONG>(p), 0, 0, 0, nullptr) != S_OK)
        return S_FALSE;
    }
    // The termination message always reports 100 percent, whatever the bands reached.
    if (callback->BandedDataCallback(IT_MSG_TERMINATION, 0, 100, 0, 0, 0, 0, nullptr) != S_OK) return S_FALSE;
    return transferResult;
  }
};

// The registration object of one event subscription; releasing it ends the subscription.
class FakeRegistration : public WiaObject<IUnknown> {
 public:
  FakeRegistration(FakeDevMgr* manager, std::size_t index) : manager_(manager), index_(index) {}
  // Clears the callback at its index instead of erasing the entry, so indices held by other
  // registrations stay valid; the manager must outlive every registration.
  ~FakeRegistration() override;
  HRESULT QueryInterface(const IID& iid, void** object) override { return AnswerInterface(iid, object); }

 private:
  FakeDevMgr* manager_;
  std::size_t index_;
};

struct FakeDevice {
  std::string id, name;
  LONG rawType = MAKE_STIDEVICE_TYPE(StiDeviceTypeScanner, 0);
  // Each device gets its own root, a folder item named Root.
  WiaPtr<FakeItem> root = MakeWia<FakeItem>(WiaItemTypeRoot | WiaItemTypeFolder | WiaItemTypeDevice, "Root");
};

class FakeDevMgr : public WiaObject<IWiaDevMgr> {
 public:
  std::vector<FakeDevice> devices;
  // SelectDeviceDlgID answers this, copying `selectedId` out only on S_OK.
  HRESULT selectAnswer = S_FALSE;
  std::string selectedId;
  struct Subscription {
    GUID event;
    WiaPtr<IWiaEventCallback> callback;
  };
  // Entries are never removed; a released subscription keeps its event with a null callback.
  std::vector<Subscription> subscriptions;

  FakeDevice& AddDevice(const std::string& name, LONG rawType = MAKE_STIDEVICE_TYPE(StiDeviceTypeScanner, 0)) {
    FakeDevice device;
    // Ids follow the count at the time of adding, so the third device added is "fake:2".
    device.id = "fake:" + std::to_string(devices.size());
    device.name = name;
    device.rawType = rawType;
    devices.push_back(device);
    // The reference points into `devices`; a later AddDevice may reallocate the vector and leave
    // it dangling.
    return devices.back();
  }
  // Calls every live subscription to this event in registration order, so a callback registered
  // twice is called twice.
  void Raise(const GUID& event) {
    for (auto& s : subscriptions)
      if (s.callback && s.event == event) {
        ULONG kind = WIA_NOTIFICATION_EVENT;
        s.callback->ImageEventCallback(event, "", "", "", 0, "", &kind, 0);
      }
  }
  // Counts subscriptions whose registration has not been released.
  int LiveSubscriptions() const {
    int n = 0;
    for (auto& s : subscriptions) n += s.callback ? 1 : 0;
    return n;
  }

  HRESULT QueryInterface(const IID& iid, void** object) override { return AnswerInterface(iid, object); }
  HRESULT EnumDeviceInfo(LONG, IEnumWIA_DEV_INFO** out) override {
    // Fresh info storages are built on each call, so changes made to them do not persist.
    std::vector<WiaPtr<IWiaPropertyStorage>> infos;
    for (auto& d : devices) {
      auto info = MakeWia<FakeStorage>();
      info->values[WIA_DIP_DEV_ID] = PROPVARIANT::Text(d.id);
      info->values[WIA_DIP_DEV_NAME] = PROPVARIANT::Text(d.name);
      info->values[WIA_DIP_DEV_TYPE] = PROPVARIANT::Integer(d.rawType);
      info->values[WIA_DIP_VEND_DESC] = PROPVARIANT::Text("Fake Vendor");
      infos.emplace_back(std::move(info));
    }
    *out = MakeWia<FakeEnum<IEnumWIA_DEV_INFO, IWiaPropertyStorage>>(std::move(infos)).Detach();
    return S_OK;
  }
  // The same root object is returned on each call for a device, so item state persists across
  // connections; an unknown id gives a null root and E_INVALIDARG.
  HRESULT CreateDevice(const std::string& id, IWiaItem** root) override {
    for (auto& d : devices)
      if (d.id == id) {
        *root = WiaPtr<IWiaItem>(d.root).Detach();
        return S_OK;
      }
    *root = nullptr;
    return E_INVALIDARG;
  }
  HRESULT SelectDeviceDlgID(HWND, LONG, LONG, std::string* id) override {
    if (selectAnswer == S_OK) *id = selectedId;
    return selectAnswer;
  }
  HRESULT RegisterEventCallbackInterface(LONG, const std::string&, const GUID& event, IWiaEventCallback* callback,
                                         IUnknown** registration) override {
    subscriptions.push_back({event, WiaPtr<IWiaEventCallback>::Share(callback)});
    *registration = MakeWia<FakeRegistration>(this, subscriptions.size() - 1).Detach();
    return S_OK;
  }
};

inline FakeRegistration::~FakeRegistration() { manager_->subscriptions[index_].callback.Reset(); }

}  // namespace fake_wia
