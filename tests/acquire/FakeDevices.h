// Stand-ins for the WIA engine and the camera-card acquirer, which see no devices in this
// build: listed devices, a property store, and a record of every property write and transfer,
// so the front-end's side of the conversation can be checked.
#pragma once

#include "acquire/AcquireParams.h"
#include "devices/DcimAcquire.h"
#include "framework/Component.h"
#include "wia/Wia.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace acquiretest {

// Compares case-insensitively and needs equal lengths, because the four-iterator std::equal
// returns false when the ranges differ in size: "Card" matches "card" but not "Cards". Each char
// is cast to unsigned char before std::tolower, since passing a negative char value to it is
// undefined.
inline bool SameText(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

// Every answer comes from the public fields below: a test fills devices and property maps
// beforehand and reads the write and transfer logs afterwards.
class ListedWia : public TOVWia {
 public:
  // Stands in for the whole engine: no device service behind it.
  ListedWia() : TOVWia(nullptr, nullptr) {}
  std::vector<TOVWiaDeviceInfo> devices;
  // Whatever a getter returns: an id with no entry yields an empty Variant.
  std::map<std::uint32_t, std::int32_t> deviceProps, itemProps;
  // Writes are logged in call order and also stored in the matching map, so a later get returns
  // the written value.
  std::vector<std::pair<std::uint32_t, std::int32_t>> deviceWrites, itemWrites;
  std::vector<bool> transfers;  // the multi-page flag of each transfer
  bool dialogAnswer = true;
  int dialogsShown = 0;
  // Stays -1 until a ConnectTo succeeds; a failed ConnectTo leaves the previous index in place.
  int connected = -1;

  int DevicesInfoCount() override { return static_cast<int>(devices.size()); }
  const TOVWiaDeviceInfo* GetDevicesInfo(int idx) override {
    return idx >= 0 && idx < DevicesInfoCount() ? &devices[static_cast<std::size_t>(idx)] : nullptr;
  }
  // Returns the first case-insensitive match, or -1, which the name overload of ConnectTo then
  // rejects through its range check.
  int SourceNameToIndex(const std::string& name) override {
    for (int i = 0; i < DevicesInfoCount(); ++i)
      if (SameText(devices[static_cast<std::size_t>(i)].Name, name)) return i;
    return -1;
  }
  bool ConnectTo(int idx) override {
    if (idx < 0 || idx >= DevicesInfoCount()) return false;
    connected = idx;
    return true;
  }
  bool ConnectTo(const std::string& name) override { return ConnectTo(SourceNameToIndex(name)); }
  int ConnectedDeviceIndex() override { return connected; }
  bool ShowAcquireDialog(bool) override {
    ++dialogsShown;
    return dialogAnswer;
  }
  Variant GetDeviceProperty(std::uint32_t id) override {
    auto it = deviceProps.find(id);
    return it == deviceProps.end() ? Variant() : Variant(it->second);
  }
  bool SetDeviceProperty(std::uint32_t id, std::int32_t v) override {
    deviceWrites.emplace_back(id, v);
    deviceProps[id] = v;
    return true;
  }
  Variant GetItemProperty(std::uint32_t id, TOVWiaItem*) override {
    auto it = itemProps.find(id);
    return it == itemProps.end() ? Variant() : Variant(it->second);
  }
  bool SetItemProperty(std::uint32_t id, std::int32_t v, TOVWiaItem*) override {
    itemWrites.emplace_back(id, v);
    itemProps[id] = v;
    return true;
  }
  int pagesPerTransfer = 0;  // pages each transfer hands to OnGetPage
  // Records the multi-page flag, then hands ProcessingBitmap to OnGetPage pagesPerTransfer times
  // if a handler is set, with dest reset to null for each page. Success depends only on
  // ProcessingBitmap being set, so a transfer with pagesPerTransfer 0 can deliver no page yet
  // still return true.
  bool Transfer(TOVWiaItem*, bool multiPage) override {
    transfers.push_back(multiPage);
    for (int i = 0; i < pagesPerTransfer && OnGetPage; ++i) {
      TIOParams* dest = nullptr;
      OnGetPage(ProcessingBitmap, dest, 0, 0);
    }
    return ProcessingBitmap != nullptr;
  }
};

class ListedCards : public TOVDcimAcquire {
 public:
  std::vector<TOVPortableDevicesSource> sources;
  int selected = -1;

  int SourceCount() override { return static_cast<int>(sources.size()); }
  // An out-of-range index gives a default-constructed source rather than failing.
  TOVPortableDevicesSource GetSources(int i) override {
    return i >= 0 && i < SourceCount() ? sources[static_cast<std::size_t>(i)] : TOVPortableDevicesSource{};
  }
  int SourceNameToIndex(const std::string& name) override {
    for (int i = 0; i < SourceCount(); ++i)
      if (SameText(sources[static_cast<std::size_t>(i)].Name, name)) return i;
    return -1;
  }
  int SelectedSource() override { return selected; }
  // Stores the index as given, with no range check, so a test can select a card the list does not
  // hold.
  void SetSelectedSource(int index) override { selected = index; }
};

// An owner that hands the front-end a WIA engine, as the input/output component does.
class WiaOwner : public TComponent, public IOVAcquireParamsOwner {
 public:
  explicit WiaOwner(TOVWia* wia) : fWia(wia) {}
  // Counts each request so a test can see whether, and how often, the front-end asks its owner for
  // the engine.
  TOVWia* WIAParams() override {
    ++requests;
    return fWia;
  }
  int requests = 0;

 private:
  TOVWia* fWia;
};

inline TOVWiaDeviceInfo WiaDevice(const std::string& name, TOVWiaDeviceType type) {
  TOVWiaDeviceInfo info;
  info.Name = name;
  info.DeviceType = type;
  return info;
}

inline TOVPortableDevicesSource Card(const std::string& name, bool isDrive) {
  TOVPortableDevicesSource source;
  source.Name = name;
  source.IsDrive = isDrive;
  return source;
}

}  // namespace acquiretest
