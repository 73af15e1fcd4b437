// EnumDeviceInfo's answer: one read-only property storage per device with its WIA_DIP_*
// information, handed out in the manager's order.
#pragma once

#include "manager/DeviceIdentity.h"
#include "properties/PropertyTable.h"
#include "wia/interface/WiaInterfaces.h"

#include <vector>

namespace wiaservice {

// Property storage for one device, holding only what DefineDeviceInfo puts in its table from the
// identity given at construction.
class DeviceInfoStorage final : public wia::WiaObject<wia::IWiaPropertyStorage> {
 public:
  explicit DeviceInfoStorage(const DeviceIdentity& identity);

  wia::HRESULT QueryInterface(const wia::IID& iid, void** object) override { return AnswerInterface(iid, object); }
  wia::HRESULT ReadMultiple(wia::ULONG count, const wia::PROPSPEC names[], wia::PROPVARIANT values[]) override;
  wia::HRESULT WriteMultiple(wia::ULONG count, const wia::PROPSPEC names[], const wia::PROPVARIANT values[],
                             wia::PROPID firstNameId) override;
  wia::HRESULT GetPropertyAttributes(wia::ULONG count, const wia::PROPSPEC names[], wia::ULONG flags[],
                                     wia::PROPVARIANT values[]) override;
  wia::HRESULT GetCount(wia::ULONG* count) override;

 private:
  PropertyTable properties_;
};

// IEnumWIA_DEV_INFO over a copy of the device list taken at construction, so later changes to the
// manager's list do not reach it.
class DeviceInfoEnumerator final : public wia::WiaObject<wia::IEnumWIA_DEV_INFO> {
 public:
  explicit DeviceInfoEnumerator(const std::vector<DeviceIdentity>& devices);

  wia::HRESULT QueryInterface(const wia::IID& iid, void** object) override { return AnswerInterface(iid, object); }
  wia::HRESULT Next(wia::ULONG count, wia::IWiaPropertyStorage** infos, wia::ULONG* fetched) override;
  wia::HRESULT Skip(wia::ULONG count) override;
  wia::HRESULT Reset() override;
  wia::HRESULT GetCount(wia::ULONG* count) override;

 private:
  std::vector<DeviceIdentity> devices_;
  // Index of the next device Next hands out, from 0 up to devices_.size().
  std::size_t next_ = 0;
};

}  // namespace wiaservice
