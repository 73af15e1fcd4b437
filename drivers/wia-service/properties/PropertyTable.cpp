/*
 * Keeps each item's properties in a map keyed by property id. Each entry holds a value, access
 * flags and the attribute vector used by WIA's range, list and flag forms. The Define calls create
 * or replace an entry, while Set and UpdateRange change only entries that exist and ignore unknown
 * ids. Check decides whether a caller's write is allowed. Readers use Find, or IntegerOr and
 * ClsidOr, which fall back when the entry is missing or holds another kind of value.
 */
#include "properties/PropertyTable.h"

#include <algorithm>

namespace wiaservice {
namespace {

using namespace wia;

// Integers of any width and VT_BOOL are one kind for a writer; so are the text kinds.
bool SameKind(VARTYPE a, VARTYPE b) {
  if (IsIntegerKind(a) && IsIntegerKind(b)) return true;
  if (IsTextKind(a) && IsTextKind(b)) return true;
  if (IsRealKind(a) && IsRealKind(b)) return true;
  return a == b;
}

}  // namespace

void PropertyTable::Define(PROPID id, PROPVARIANT value) {
  // A second Define with the same id replaces the earlier entry with all its attributes.
  entries_[id] = PropertyEntry{std::move(value), WIA_PROP_READ | WIA_PROP_NONE, {}};
}

void PropertyTable::DefineFree(PROPID id, PROPVARIANT value) {
  entries_[id] = PropertyEntry{std::move(value), WIA_PROP_RW | WIA_PROP_NONE, {}};
}

// The vector is min, nominal, max, step, with the nominal starting at `value`. A step below 1
// becomes 1, so DefineRange(id, 300, 75, 1200, 0) stores {75, 300, 1200, 1}, and the modulo in
// Check never divides by zero.
void PropertyTable::DefineRange(PROPID id, std::int64_t value, std::int64_t min, std::int64_t max, std::int64_t step) {
  entries_[id] = PropertyEntry{PROPVARIANT::Integer(value), WIA_PROP_RW | WIA_PROP_RANGE,
                               PROPVARIANT::Integers({min, value, max, std::max<std::int64_t>(1, step)})};
}

void PropertyTable::DefineList(PROPID id, std::int64_t value, const std::vector<std::int64_t>& choices) {
  // Laid out as count, nominal, then the choices: value 2 with choices {0, 2, 3} gives {3, 2, 0,
  // 2, 3}.
  std::vector<std::int64_t> allowed{static_cast<std::int64_t>(choices.size()), value};
  allowed.insert(allowed.end(), choices.begin(), choices.end());
  entries_[id] = PropertyEntry{PROPVARIANT::Integer(value), WIA_PROP_RW | WIA_PROP_LIST,
                               PROPVARIANT::Integers(std::move(allowed))};
}

void PropertyTable::DefineClsidList(PROPID id, const GUID& value, const std::vector<GUID>& choices) {
  entries_[id] = PropertyEntry{PROPVARIANT::Clsid(value), WIA_PROP_RW | WIA_PROP_LIST, PROPVARIANT::Clsids(choices)};
}

// Laid out as nominal, then the valid bits.
void PropertyTable::DefineFlags(PROPID id, std::int64_t value, std::int64_t validBits) {
  entries_[id] = PropertyEntry{PROPVARIANT::Integer(value), WIA_PROP_RW | WIA_PROP_FLAG,
                               PROPVARIANT::Integers({value, validBits})};
}

void PropertyTable::Set(PROPID id, PROPVARIANT value) {
  auto it = entries_.find(id);
  if (it != entries_.end()) it->second.value = std::move(value);
}

// Entries that are not ranges are left alone. The step is kept, and the value is stored as given.
void PropertyTable::UpdateRange(PROPID id, std::int64_t value, std::int64_t min, std::int64_t max) {
  auto it = entries_.find(id);
  if (it == entries_.end() || (it->second.flags & WIA_PROP_RANGE) == 0) return;
  std::vector<std::int64_t> range = *it->second.allowed.AsIntegers();
  range[WIA_RANGE_MIN] = min;
  range[WIA_RANGE_MAX] = max;
  // std::max keeps clamp's upper bound from falling below its lower one when max < min. A nominal
  // of 850 with new limits 0..599 becomes 599.
  range[WIA_RANGE_NOM] = std::clamp(range[WIA_RANGE_NOM], min, std::max(min, max));
  it->second.allowed = PROPVARIANT::Integers(std::move(range));
  it->second.value = PROPVARIANT::Integer(value);
}

const PropertyEntry* PropertyTable::Find(PROPID id) const {
  auto it = entries_.find(id);
  return it == entries_.end() ? nullptr : &it->second;
}

// Falls back when the id is unknown or its value is not an integer.
std::int64_t PropertyTable::IntegerOr(PROPID id, std::int64_t fallback) const {
  const PropertyEntry* entry = Find(id);
  const std::int64_t* value = entry ? entry->value.AsInteger() : nullptr;
  return value ? *value : fallback;
}

GUID PropertyTable::ClsidOr(PROPID id, const GUID& fallback) const {
  const PropertyEntry* entry = Find(id);
  const GUID* value = entry ? entry->value.AsClsid() : nullptr;
  return value ? *value : fallback;
}

// The order of tests is existence and the write flag, then the value's kind, then the entry's
// single attribute form: list, range or flags.
HRESULT PropertyTable::Check(PROPID id, const PROPVARIANT& value) const {
  const PropertyEntry* entry = Find(id);
  if (entry == nullptr || (entry->flags & WIA_PROP_WRITE) == 0) return E_INVALIDARG;
  if (!SameKind(entry->value.vt, value.vt)) return E_INVALIDARG;
  if (entry->flags & WIA_PROP_LIST) {
    // SameKind has already matched kinds, so a class-id value reaches this test only for a
    // class-id list.
    if (const GUID* clsid = value.AsClsid()) {
      const auto& choices = *entry->allowed.AsClsids();
      return std::find(choices.begin(), choices.end(), *clsid) != choices.end() ? S_OK : E_INVALIDARG;
    }
    const std::int64_t* n = value.AsInteger();
    const auto& allowed = *entry->allowed.AsIntegers();
    if (n == nullptr) return E_INVALIDARG;
    // The search starts past the count and nominal header, so those two numbers are never taken
    // for choices. With {3, 2, 0, 2, 3}, writing 1 is refused.
    return std::find(allowed.begin() + WIA_LIST_VALUES, allowed.end(), *n) != allowed.end() ? S_OK : E_INVALIDARG;
  }
  if (entry->flags & WIA_PROP_RANGE) {
    const std::int64_t* n = value.AsInteger();
    const auto& r = *entry->allowed.AsIntegers();
    if (n == nullptr || *n < r[WIA_RANGE_MIN] || *n > r[WIA_RANGE_MAX]) return E_INVALIDARG;
    // Steps count from the minimum: with min 75 and step 25, 150 passes and 160 is refused.
    return (*n - r[WIA_RANGE_MIN]) % r[WIA_RANGE_STEP] == 0 ? S_OK : E_INVALIDARG;
  }
  if (entry->flags & WIA_PROP_FLAG) {
    const std::int64_t* n = value.AsInteger();
    const std::int64_t valid = (*entry->allowed.AsIntegers())[WIA_FLAG_VALUES];
    // Any bit outside the valid ones refuses the write; 0 always passes.
    return n != nullptr && (*n & ~valid) == 0 ? S_OK : E_INVALIDARG;
  }
  // A NONE entry takes any value of the same kind.
  return S_OK;
}

}  // namespace wiaservice
