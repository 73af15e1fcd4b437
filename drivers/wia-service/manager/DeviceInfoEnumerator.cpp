/*
 * Backs EnumDeviceInfo. DeviceInfoEnumerator copies the identities and builds a fresh
 * DeviceInfoStorage for each one handed out by Next. Each storage's table is filled by
 * DefineDeviceInfo from a single identity. The storages are read-only: writes are refused, and
 * attribute queries give flags without allowed values. The cursor rules are those of the item
 * enumerator.
 */
#include "manager/DeviceInfoEnumerator.h"

#include "scanner/ScannerItems.h"

#include <algorithm>

namespace wiaservice {

using namespace wia;

DeviceInfoStorage::DeviceInfoStorage(const DeviceIdentity& identity) { DefineDeviceInfo(properties_, identity); }

HRESULT DeviceInfoStorage::ReadMultiple(ULONG count, const PROPSPEC names[], PROPVARIANT values[]) {
  if (count > 0 && (names == nullptr || values == nullptr)) return E_POINTER;
  ULONG found = 0;
  for (ULONG i = 0; i < count; ++i) {
    // A PROPSPEC given by name matches nothing; only property ids are looked up.
    const PropertyEntry* entry = names[i].ulKind == PRSPEC_PROPID ? properties_.Find(names[i].propid) : nullptr;
    values[i] = entry ? entry->value : PROPVARIANT{};
    found += entry != nullptr;
  }
  // S_FALSE when no id matched, including a count of 0.
  return found > 0 ? S_OK : S_FALSE;
}

HRESULT DeviceInfoStorage::WriteMultiple(ULONG /*count*/, const PROPSPEC[], const PROPVARIANT[], PROPID) {
  return E_INVALIDARG;  // device information is read-only
}

HRESULT DeviceInfoStorage::GetPropertyAttributes(ULONG count, const PROPSPEC names[], ULONG flags[],
                                                 PROPVARIANT values[]) {
  if (count > 0 && (names == nullptr || flags == nullptr || values == nullptr)) return E_POINTER;
  ULONG found = 0;
  for (ULONG i = 0; i < count; ++i) {
    const PropertyEntry* entry = names[i].ulKind == PRSPEC_PROPID ? properties_.Find(names[i].propid) : nullptr;
    flags[i] = entry ? entry->flags : 0;
    // Allowed values are always returned empty here, even for known properties.
    values[i] = PROPVARIANT{};
    found += entry != nullptr;
  }
  return found > 0 ? S_OK : S_FALSE;
}

HRESULT DeviceInfoStorage::GetCount(ULONG* count) {
  if (count == nullptr) return E_POINTER;
  *count = static_cast<ULONG>(properties_.Count());
  return S_OK;
}

DeviceInfoEnumerator::DeviceInfoEnumerator(const std::vector<DeviceIdentity>& devices) : devices_(devices) {}

HRESULT DeviceInfoEnumerator::Next(ULONG count, IWiaPropertyStorage** infos, ULONG* fetched) {
  if (infos == nullptr || (fetched == nullptr && count != 1)) return E_POINTER;
  ULONG done = 0;
  for (; done < count && next_ < devices_.size(); ++done)
    infos[done] = MakeWia<DeviceInfoStorage>(devices_[next_++]).Detach();
  if (fetched != nullptr) *fetched = done;
  return done == count ? S_OK : S_FALSE;
}

HRESULT DeviceInfoEnumerator::Skip(ULONG count) {
  const std::size_t left = devices_.size() - next_;
  next_ += std::min<std::size_t>(count, left);
  // Skipping past the end stops at the end and reports S_FALSE, e.g. three devices with next_ at 1
  // and Skip(5) leave next_ at 3.
  return count <= left ? S_OK : S_FALSE;
}

HRESULT DeviceInfoEnumerator::Reset() {
  next_ = 0;
  return S_OK;
}

HRESULT DeviceInfoEnumerator::GetCount(ULONG* count) {
  if (count == nullptr) return E_POINTER;
  *count = static_cast<ULONG>(devices_.size());
  return S_OK;
}

}  // namespace wiaservice
