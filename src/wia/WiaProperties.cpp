// Reading and writing device and item properties, and their attributes.
#include "wia/Wia.h"
#include "wia/WiaPropertyValues.h"

// Flag bit k, for k from 0 to 6, becomes the member with the same index; the cacheable flag is
// tested by its own constant.
TOVWiaAttrib WiaAttribToSet(wia::ULONG flags) {
  TOVWiaAttrib result;
  for (int k = 0; k <= 6; ++k)
    if ((flags & (1u << k)) != 0) result.Include(static_cast<TOVWiaAttribMember>(k));
  if ((flags & wia::WIA_PROP_CACHEABLE) != 0) result.Include(ovwaCacheable);
  return result;
}

namespace {

// A null item, or an item without a device object, yields an empty pointer, which makes reads give
// an empty Variant and writes give false.
wia::WiaPtr<wia::IWiaPropertyStorage> StorageOf(TOVWiaItem* item) {
  if (item == nullptr || !item->This) return {};
  return wia::QueryAs<wia::IWiaPropertyStorage>(item->This.Get());
}

Variant ReadProperty(TOVWiaItem* item, std::uint32_t PropId) {
  const wia::WiaPtr<wia::IWiaPropertyStorage> storage = StorageOf(item);
  if (!storage) return {};
  const wia::PROPSPEC spec = wia::PROPSPEC::Id(PropId);
  wia::PROPVARIANT value;
  // Any result but S_OK, S_FALSE included, gives an empty Variant.
  if (storage->ReadMultiple(1, &spec, &value) != wia::S_OK) return {};
  return PropVariantToVariant(value);
}

// A bounds-checked element pointer, null past the end, so a short vector from a device is never
// read beyond its size.
const std::int64_t* At(const std::vector<std::int64_t>& v, std::size_t i) { return i < v.size() ? &v[i] : nullptr; }

// Slots missing from the vector leave their fields as they were. Range attributes fill minimum,
// nominal, maximum and step; lists fill count, nominal and the values from WIA_LIST_VALUES on;
// flags fill only the nominal; a non-vector fills nothing.
void FillAllowedValues(const TOVWiaAttrib& attrib, const wia::PROPVARIANT& value, TOVWiaValues& values) {
  if (!value.IsVector()) return;
  if (const auto* numbers = value.AsIntegers()) {
    if (attrib.Contains(ovwaRange)) {
      if (auto p = At(*numbers, wia::WIA_RANGE_MIN)) values.min = Variant(*p);
      if (auto p = At(*numbers, wia::WIA_RANGE_NOM)) values.normal = Variant(*p);
      if (auto p = At(*numbers, wia::WIA_RANGE_MAX)) values.max = Variant(*p);
      if (auto p = At(*numbers, wia::WIA_RANGE_STEP)) values.step = Variant(*p);
    } else if (attrib.Contains(ovwaList)) {
      if (auto p = At(*numbers, wia::WIA_LIST_COUNT)) values.count = static_cast<int>(*p);
      if (auto p = At(*numbers, wia::WIA_LIST_NOM)) values.normal = Variant(*p);
      // A count larger than the vector (a device's mistake) keeps only what is there.
      if (values.count < 0) values.count = 0;
      for (int i = 0; i < values.count; ++i) {
        const std::int64_t* element = At(*numbers, static_cast<std::size_t>(wia::WIA_LIST_VALUES + i));
        if (element == nullptr) {
          // A count of 5 with only 3 values present leaves count at 3, matching the 3 values
          // stored.
          values.count = i;
          break;
        }
        values.Values.emplace_back(*element);
      }
    } else if (attrib.Contains(ovwaFlag)) {
      if (auto p = At(*numbers, wia::WIA_FLAG_NOM)) values.normal = Variant(*p);
    }
  } else if (const auto* ids = value.AsClsids(); ids != nullptr && attrib.Contains(ovwaList)) {
    // Class-id lists carry no count or nominal slot, so every id is taken as its braced text and
    // nominal is set to 0.
    values.count = static_cast<int>(ids->size());
    values.normal = Variant(0);
    for (const wia::GUID& id : *ids) values.Values.emplace_back(ClassIdToText(id));
  }
}

}  // namespace

Variant TOVWia::GetItemProperty(std::uint32_t PropId, TOVWiaItem* item) {
  // The connection result is not checked; without a device the storage comes out empty and the
  // read gives an empty Variant.
  EnsureConnected();
  return ReadProperty(ResolveItem(item), PropId);
}

Variant TOVWia::GetDeviceProperty(std::uint32_t PropId) {
  EnsureConnected();
  return ReadProperty(fRoot.get(), PropId);
}

bool TOVWia::WriteProperty(TOVWiaItem* item, std::uint32_t PropId, const wia::PROPVARIANT& value) {
  const wia::WiaPtr<wia::IWiaPropertyStorage> storage = StorageOf(item);
  if (!storage) return false;
  const wia::PROPSPEC spec = wia::PROPSPEC::Id(PropId);
  // Only S_OK counts as written.
  return storage->WriteMultiple(1, &spec, &value, wia::WIA_IPA_FIRST) == wia::S_OK;
}

bool TOVWia::SetItemPropertyVariant(std::uint32_t PropId, const Variant& val, TOVWiaItem* item) {
  EnsureConnected();
  return WriteProperty(ResolveItem(item), PropId, VariantToPropVariant(val));
}

bool TOVWia::SetItemProperty(std::uint32_t PropId, std::int32_t val, TOVWiaItem* item) {
  return SetItemPropertyVariant(PropId, Variant(val), item);
}

bool TOVWia::SetDeviceProperty(std::uint32_t PropId, std::int32_t val) {
  EnsureConnected();
  // Device properties are written on the root item.
  return WriteProperty(fRoot.get(), PropId, wia::PROPVARIANT::Integer(val));
}

bool TOVWia::SetDevicePropertyVariant(std::uint32_t PropId, const Variant& val) {
  // Device properties are whole numbers: the variant is converted first.
  return SetDeviceProperty(PropId, static_cast<std::int32_t>(val.ToInteger()));
}

void TOVWia::GetItemPropertyAttrib(std::uint32_t PropId, TOVWiaItem* item, TOVWiaAttrib& attrib,
                                   std::unique_ptr<TOVWiaValues>& values) {
  // Replaced before anything can fail, so the caller always gets a values object; on failure it
  // stays empty and attrib keeps its previous value.
  values = std::make_unique<TOVWiaValues>();
  EnsureConnected();
  const wia::WiaPtr<wia::IWiaPropertyStorage> storage = StorageOf(ResolveItem(item));
  if (!storage) return;
  const wia::PROPSPEC spec = wia::PROPSPEC::Id(PropId);
  wia::ULONG flags = 0;
  wia::PROPVARIANT value;
  if (wia::Failed(storage->GetPropertyAttributes(1, &spec, &flags, &value))) return;
  attrib = WiaAttribToSet(flags);
  FillAllowedValues(attrib, value, *values);
}
