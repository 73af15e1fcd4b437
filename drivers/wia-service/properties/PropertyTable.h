// The properties of one item: values with their access flags and allowed values, as the
// property storage answers them. A write is checked here against the property's kind and its
// range, list or flag bits before the device sees it, so every device refuses the same way.
#pragma once

#include "wia/interface/WiaInterfaces.h"
#include "wia/interface/WiaPropertyIds.h"

#include <cstdint>
#include <map>
#include <vector>

namespace wiaservice {

struct PropertyEntry {
  wia::PROPVARIANT value;
  wia::ULONG flags = wia::WIA_PROP_READ | wia::WIA_PROP_NONE;
  wia::PROPVARIANT allowed;  // the attribute vector (range, list or flag); empty for NONE
};

class PropertyTable {
 public:
  // Read-only value.
  void Define(wia::PROPID id, wia::PROPVARIANT value);
  // Writable values: any value of the same kind, a range, a list of integers or class ids, or
  // bit flags.
  void DefineFree(wia::PROPID id, wia::PROPVARIANT value);
  void DefineRange(wia::PROPID id, std::int64_t value, std::int64_t min, std::int64_t max, std::int64_t step);
  void DefineList(wia::PROPID id, std::int64_t value, const std::vector<std::int64_t>& choices);
  void DefineClsidList(wia::PROPID id, const wia::GUID& value, const std::vector<wia::GUID>& choices);
  void DefineFlags(wia::PROPID id, std::int64_t value, std::int64_t validBits);

  // Changes the value the device reports, keeping the attributes.
  void Set(wia::PROPID id, wia::PROPVARIANT value);
  void SetInteger(wia::PROPID id, std::int64_t value) { Set(id, wia::PROPVARIANT::Integer(value)); }
  // A range whose limits follow other settings (an area's limits follow the resolution): new
  // limits and value, the nominal value kept inside them.
  void UpdateRange(wia::PROPID id, std::int64_t value, std::int64_t min, std::int64_t max);

  const PropertyEntry* Find(wia::PROPID id) const;
  std::int64_t IntegerOr(wia::PROPID id, std::int64_t fallback) const;
  wia::GUID ClsidOr(wia::PROPID id, const wia::GUID& fallback) const;
  std::size_t Count() const { return entries_.size(); }

  // S_OK when `value` may be written to `id`; E_INVALIDARG otherwise (unknown, read-only,
  // another kind, outside the range, not in the list, bits outside the valid ones).
  wia::HRESULT Check(wia::PROPID id, const wia::PROPVARIANT& value) const;

 private:
  std::map<wia::PROPID, PropertyEntry> entries_;
};

}  // namespace wiaservice
