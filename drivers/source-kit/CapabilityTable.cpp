/*
 * Keeps a source's TWAIN capabilities keyed by code and answers get, set, reset and query-support
 * requests with containers allocated through SourceMemory and handed out in hContainer. Each
 * Capability holds its values as raw 32-bit items; ItemNumber and NumberItem convert between those
 * and doubles. Accept is where a value is checked against the capability's shape and stored. Set
 * and SetCurrent run Accept on a copy and write it back only when it does not fail, so a refused
 * request leaves the table unchanged. For an enumeration, `items` holds every value the device has
 * and `available` the list currently offered, which an application may narrow.
 */
#include "CapabilityTable.h"

#include "SourceMemory.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace virtualscanner {
namespace {

constexpr std::size_t kOneValueHeader = offsetof(TW_ONEVALUE, Item);
constexpr std::size_t kEnumerationHeader = offsetof(TW_ENUMERATION, ItemList);
constexpr std::size_t kArrayHeader = offsetof(TW_ARRAY, ItemList);
// Bounds NumItems from an application's enumeration before it is multiplied by the item size and
// checked against the container.
constexpr std::size_t kMaxItems = 4096;  // more than any capability of ours could hold

bool IsStringType(TW_UINT16 type) {
  return type == TWTY_STR32 || type == TWTY_STR64 || type == TWTY_STR128 || type == TWTY_STR255;
}

// Keeps only the bytes of the item's width. For a 2-byte type, 0x12345678 becomes 0x5678.
TW_UINT32 Mask(TW_UINT16 type, TW_UINT32 raw) {
  switch (TwainItemSize(type)) {
    case 1:
      return raw & 0xFF;
    case 2:
      return raw & 0xFFFF;
    default:
      return raw;
  }
}

bool SameValue(TW_UINT16 type, TW_UINT32 a, TW_UINT32 b) {
  // FIX32 values compare as numbers within 1e-4. Every other type compares by masked bits, so a
  // value with stray high bytes still matches.
  if (type == TWTY_FIX32) return std::fabs(ItemNumber(type, a) - ItemNumber(type, b)) < 1e-4;
  return Mask(type, a) == Mask(type, b);
}

// Integer types of one width stand in for each other (applications often send a UINT16 for
// a BOOL or an INT16 count); other mismatches are refused.
bool CompatibleTypes(TW_UINT16 ours, TW_UINT16 theirs) {
  if (ours == theirs) return true;
  // TWTY_INT8 through TWTY_BOOL are the integer type codes, all numbered below TWTY_FIX32. A
  // UINT16 sent for a BOOL passes because both are 2 bytes wide.
  auto integral = [](TW_UINT16 t) { return t <= TWTY_BOOL; };
  return integral(ours) && integral(theirs) && TwainItemSize(ours) == TwainItemSize(theirs);
}

TW_UINT32 ReadItem(const unsigned char* p, TW_UINT16 type) {
  TW_UINT32 raw = 0;
  // Only the item's width is copied into a zeroed word, so the remaining bytes stay zero.
  std::memcpy(&raw, p, TwainItemSize(type));
  return raw;
}

void WriteItem(unsigned char* p, TW_UINT16 type, TW_UINT32 raw) { std::memcpy(p, &raw, TwainItemSize(type)); }

// Locks a container handle for reading and unlocks it when done; `size` is what may be read.
class LockedContainer {
 public:
  // The size is read before locking. A handle of size 0 is never locked, so data() stays null and
  // Holds is false for any size.
  explicit LockedContainer(TW_HANDLE handle) : handle_(handle), size_(MemorySize(handle)) {
    if (size_ != 0) data_ = static_cast<const unsigned char*>(LockMemory(handle));
  }
  ~LockedContainer() {
    if (data_ != nullptr) UnlockMemory(handle_);
  }
  LockedContainer(const LockedContainer&) = delete;
  LockedContainer& operator=(const LockedContainer&) = delete;
  const unsigned char* data() const { return data_; }
  bool Holds(std::size_t bytes) const { return data_ != nullptr && bytes <= size_; }

 private:
  TW_HANDLE handle_;
  std::size_t size_;
  const unsigned char* data_ = nullptr;
};

CapReply Failure(TW_UINT16 condition) { return CapReply{TWRC_FAILURE, condition}; }

// Fills `capability` with a new container of `bytes`, written by `fill`.
template <typename Fill>
CapReply MakeContainer(TW_CAPABILITY& capability, TW_UINT16 conType, std::size_t bytes, Fill fill) {
  // Nothing is stored in `capability` unless allocation and locking both succeed. On failure its
  // ConType and hContainer are left as they were, and the reply is TWCC_LOWMEMORY.
  TW_HANDLE handle = AllocateMemory(bytes);
  if (handle == nullptr) return Failure(TWCC_LOWMEMORY);
  auto* p = static_cast<unsigned char*>(LockMemory(handle));
  if (p == nullptr) {
    FreeMemory(handle);
    return Failure(TWCC_LOWMEMORY);
  }
  fill(p);
  UnlockMemory(handle);
  capability.ConType = conType;
  capability.hContainer = handle;
  return {};
}

CapReply OneValue(TW_CAPABILITY& capability, const Capability& cap, TW_UINT32 raw) {
  // A string container is sized for the type's fixed length. Text longer than that length minus
  // one byte is cut to fit.
  if (IsStringType(cap.itemType)) {
    const std::size_t size = TwainItemSize(cap.itemType);
    return MakeContainer(capability, TWON_ONEVALUE, kOneValueHeader + size, [&](unsigned char* p) {
      std::memcpy(p, &cap.itemType, 2);
      std::memcpy(p + kOneValueHeader, cap.text.data(), std::min(cap.text.size(), size - 1));
    });
  }
  // All four bytes of `raw` are written whatever the item's width, filling the 32-bit Item field.
  return MakeContainer(capability, TWON_ONEVALUE, sizeof(TW_ONEVALUE), [&](unsigned char* p) {
    std::memcpy(p, &cap.itemType, 2);
    std::memcpy(p + kOneValueHeader, &raw, 4);
  });
}

// Returns list.size() when no entry matches; callers compare against that as the not-found mark.
std::size_t IndexOf(const Capability& cap, const std::vector<TW_UINT32>& list, TW_UINT32 raw) {
  for (std::size_t i = 0; i < list.size(); ++i)
    if (SameValue(cap.itemType, list[i], raw)) return i;
  return list.size();
}

}  // namespace

// Signed types are sign-extended from their own width. Raw 0xFFFF reads as -1 for INT16 and as
// 65535 for UINT16.
double ItemNumber(TW_UINT16 itemType, TW_UINT32 raw) {
  switch (itemType) {
    case TWTY_INT8:
      return static_cast<TW_INT8>(raw & 0xFF);
    case TWTY_INT16:
      return static_cast<TW_INT16>(raw & 0xFFFF);
    case TWTY_INT32:
      return static_cast<TW_INT32>(raw);
    case TWTY_FIX32:
      return FromFix32(ItemToFix32(raw));
    default:
      return Mask(itemType, raw);
  }
}

TW_UINT32 NumberItem(TW_UINT16 itemType, double value) {
  if (itemType == TWTY_FIX32) return Fix32ToItem(ToFix32(value));
  // Rounds to the nearest integer, then masks to the type's width. 2.6 becomes 3, and -1 for a
  // UINT16 becomes 0xFFFF.
  return Mask(itemType, static_cast<TW_UINT32>(static_cast<TW_INT32>(std::lround(value))));
}

void CapabilityTable::Add(Capability capability) {
  // An enumeration added without an offered list offers all of its items.
  if (capability.shape == CapShape::Enumeration && capability.available.empty())
    capability.available = capability.items;
  // Adding a code that is already present replaces the earlier capability.
  caps_[capability.code] = std::move(capability);
}

void CapabilityTable::Remove(TW_UINT16 code) { caps_.erase(code); }

Capability* CapabilityTable::Find(TW_UINT16 code) {
  auto it = caps_.find(code);
  return it == caps_.end() ? nullptr : &it->second;
}

const Capability* CapabilityTable::Find(TW_UINT16 code) const {
  auto it = caps_.find(code);
  return it == caps_.end() ? nullptr : &it->second;
}

std::vector<TW_UINT16> CapabilityTable::Codes() const {
  std::vector<TW_UINT16> codes;
  for (const auto& [code, cap] : caps_) codes.push_back(code);
  return codes;
}

// `fallback` is returned when the table has no capability with this code.
double CapabilityTable::CurrentNumber(TW_UINT16 code, double fallback) const {
  const Capability* cap = Find(code);
  return cap ? ItemNumber(cap->itemType, cap->current) : fallback;
}

CapReply CapabilityTable::Get(TW_CAPABILITY& capability, TW_UINT16 msg) const {
  const Capability* cap = Find(capability.Cap);
  if (cap == nullptr) return Failure(TWCC_CAPUNSUPPORTED);
  // GETCURRENT and GETDEFAULT always answer with a one-value container, whatever the shape.
  // MSG_GET and any other message get the container that matches the shape.
  if (msg == MSG_GETCURRENT) return OneValue(capability, *cap, cap->current);
  if (msg == MSG_GETDEFAULT) return OneValue(capability, *cap, cap->defaultValue);
  const std::size_t itemSize = TwainItemSize(cap->itemType);
  switch (cap->shape) {
    case CapShape::OneValue:
      return OneValue(capability, *cap, cap->current);
    case CapShape::Enumeration: {
      const auto& list = cap->available;
      return MakeContainer(capability, TWON_ENUMERATION, kEnumerationHeader + list.size() * itemSize,
                           [&](unsigned char* p) {
                             auto* e = reinterpret_cast<TW_ENUMERATION*>(p);
                             e->ItemType = cap->itemType;
                             e->NumItems = static_cast<TW_UINT32>(list.size());
                             e->CurrentIndex = static_cast<TW_UINT32>(IndexOf(*cap, list, cap->current));
                             const std::size_t def = IndexOf(*cap, list, cap->defaultValue);
                             // A default that is not in the offered list is reported as index 0.
                             e->DefaultIndex = static_cast<TW_UINT32>(def < list.size() ? def : 0);
                             for (std::size_t i = 0; i < list.size(); ++i)
                               WriteItem(p + kEnumerationHeader + i * itemSize, cap->itemType, list[i]);
                           });
    }
    case CapShape::Range:
      return MakeContainer(capability, TWON_RANGE, sizeof(TW_RANGE), [&](unsigned char* p) {
        auto* r = reinterpret_cast<TW_RANGE*>(p);
        *r = TW_RANGE{cap->itemType, cap->minValue, cap->maxValue, cap->stepSize, cap->defaultValue, cap->current};
      });
    case CapShape::Array:
      // Arrays list every entry of `items`; `available` plays no part here.
      return MakeContainer(capability, TWON_ARRAY, kArrayHeader + cap->items.size() * itemSize, [&](unsigned char* p) {
        auto* a = reinterpret_cast<TW_ARRAY*>(p);
        a->ItemType = cap->itemType;
        a->NumItems = static_cast<TW_UINT32>(cap->items.size());
        for (std::size_t i = 0; i < cap->items.size(); ++i)
          WriteItem(p + kArrayHeader + i * itemSize, cap->itemType, cap->items[i]);
      });
  }
  // Reached only when `shape` holds a value outside the listed cases.
  return Failure(TWCC_BUMMER);
}

CapReply CapabilityTable::Accept(Capability& cap, TW_UINT32 raw) const {
  // Masking first makes the stored value and the comparisons see only the bytes of the item's
  // width.
  raw = Mask(cap.itemType, raw);
  const double value = ItemNumber(cap.itemType, raw);
  switch (cap.shape) {
    case CapShape::Enumeration: {
      const std::size_t index = IndexOf(cap, cap.available, raw);
      if (index == cap.available.size()) return Failure(TWCC_BADVALUE);
      // The list's own entry is stored, not the request. A FIX32 request within 1e-4 of a listed
      // value therefore stores the listed value exactly.
      cap.current = cap.available[index];
      return {};
    }
    case CapShape::Range: {
      const double lo = ItemNumber(cap.itemType, cap.minValue), hi = ItemNumber(cap.itemType, cap.maxValue);
      const double step = ItemNumber(cap.itemType, cap.stepSize);
      if (!(value >= lo - 1e-4 && value <= hi + 1e-4)) return Failure(TWCC_BADVALUE);
      if (cap.accepts && !cap.accepts(value)) return Failure(TWCC_BADVALUE);
      // Snaps to the step grid counted from `lo`, then clamps. With lo 50, step 25 and value 110:
      // round(60 / 25) = 2, giving 100. With step 0 the value is kept as sent.
      const double snapped = step > 0 ? std::clamp(lo + std::round((value - lo) / step) * step, lo, hi) : value;
      cap.current = NumberItem(cap.itemType, snapped);
      // When snapping moved the value, TWRC_CHECKSTATUS with TWCC_SUCCESS tells the application
      // that a different value was stored.
      return std::fabs(snapped - value) < 1e-4 ? CapReply{} : CapReply{TWRC_CHECKSTATUS, TWCC_SUCCESS};
    }
    case CapShape::OneValue:
      if (cap.itemType == TWTY_BOOL && raw > 1) return Failure(TWCC_BADVALUE);
      // For a one-value capability, a non-empty `items` list is the set of values it allows.
      if (!cap.items.empty() && IndexOf(cap, cap.items, raw) == cap.items.size()) return Failure(TWCC_BADVALUE);
      if (cap.accepts && !cap.accepts(value)) return Failure(TWCC_BADVALUE);
      cap.current = raw;
      return {};
    case CapShape::Array:
      break;
  }
  // Array capabilities are never accepted, and neither is any unlisted shape.
  return Failure(TWCC_CAPBADOPERATION);
}

CapReply CapabilityTable::Set(const TW_CAPABILITY& capability) {
  Capability* cap = Find(capability.Cap);
  if (cap == nullptr) return Failure(TWCC_CAPUNSUPPORTED);
  // Arrays and string capabilities are never set.
  if (cap->shape == CapShape::Array || IsStringType(cap->itemType)) return Failure(TWCC_CAPBADOPERATION);
  // A read-only capability goes on only as a one-value capability receiving a one-value container;
  // it then reaches the confirm-only check below.
  if (cap->readOnly && (capability.ConType != TWON_ONEVALUE || cap->shape != CapShape::OneValue))
    return Failure(TWCC_CAPBADOPERATION);
  if (capability.hContainer == nullptr) return Failure(TWCC_BADVALUE);
  LockedContainer container(capability.hContainer);
  // The container must hold at least its 2-byte item type.
  if (!container.Holds(2)) return Failure(TWCC_BADVALUE);
  TW_UINT16 itemType = 0;
  std::memcpy(&itemType, container.data(), 2);
  if (!CompatibleTypes(cap->itemType, itemType)) return Failure(TWCC_BADVALUE);
  if (cap->readOnly) {
    // A fixed value is confirmed, not changed: an application that states every choice it
    // makes (the feeder off on a flatbed) is answered with success; any other value cannot be
    // set on this device.
    if (container.Holds(sizeof(TW_ONEVALUE)) &&
        SameValue(cap->itemType, ReadItem(container.data() + kOneValueHeader, cap->itemType), cap->current))
      return CapReply{};
    return Failure(TWCC_CAPBADOPERATION);
  }
  const std::size_t itemSize = TwainItemSize(cap->itemType);

  switch (capability.ConType) {
    case TWON_ONEVALUE: {
      if (!container.Holds(sizeof(TW_ONEVALUE))) return Failure(TWCC_BADVALUE);
      // Works on a copy, so a refused value leaves the capability as it was.
      Capability trial = *cap;
      const CapReply reply = Accept(trial, ReadItem(container.data() + kOneValueHeader, cap->itemType));
      // A CHECKSTATUS reply, meaning the value was snapped, is still stored and passed on.
      if (reply.rc == TWRC_FAILURE) return reply;
      *cap = std::move(trial);
      return reply;
    }
    case TWON_ENUMERATION: {
      // A one-value capability cannot take a list.
      if (cap->shape == CapShape::OneValue) return Failure(TWCC_BADVALUE);
      if (!container.Holds(kEnumerationHeader)) return Failure(TWCC_BADVALUE);
      TW_ENUMERATION header{};
      std::memcpy(&header, container.data(), kEnumerationHeader);
      // The item count must be between 1 and kMaxItems, the current index must point inside the
      // list, and the container must be large enough for every item.
      if (header.NumItems == 0 || header.NumItems > kMaxItems || header.CurrentIndex >= header.NumItems ||
          !container.Holds(kEnumerationHeader + header.NumItems * itemSize))
        return Failure(TWCC_BADVALUE);
      std::vector<TW_UINT32> values;
      // Every item must be a value the device could take; a probe only ever changes its current
      // value, so one copy serves all items.
      Capability probe = *cap;
      // Items are checked against the device's full list rather than the narrowed one, so a list
      // wider than the one now offered is still accepted.
      if (cap->shape == CapShape::Enumeration) probe.available = cap->items;
      for (std::size_t i = 0; i < header.NumItems; ++i) {
        const TW_UINT32 raw =
            Mask(cap->itemType, ReadItem(container.data() + kEnumerationHeader + i * itemSize, cap->itemType));
        const CapReply reply = Accept(probe, raw);
        // A snapped result also refuses the list: a range item off its step makes the whole
        // request fail with TWCC_BADVALUE.
        if (reply.rc != TWRC_SUCCESS) return Failure(TWCC_BADVALUE);
        // Duplicates are dropped, so {1, 2, 2} becomes {1, 2}.
        if (IndexOf(*cap, values, raw) == values.size()) values.push_back(raw);
      }
      const TW_UINT32 wanted =
          Mask(cap->itemType,
               ReadItem(container.data() + kEnumerationHeader + header.CurrentIndex * itemSize, cap->itemType));
      Capability trial = *cap;
      // For an enumeration, the offered list becomes the application's list. For other shapes the
      // list only validates, and just its current item is applied.
      if (trial.shape == CapShape::Enumeration) trial.available = values;
      const CapReply reply = Accept(trial, wanted);
      if (reply.rc == TWRC_FAILURE) return reply;
      *cap = std::move(trial);
      return reply;
    }
    case TWON_RANGE: {
      // Only the incoming range's CurrentValue is used; its minimum, maximum and step are not.
      if (cap->shape != CapShape::Range || !container.Holds(sizeof(TW_RANGE))) return Failure(TWCC_BADVALUE);
      TW_RANGE range{};
      std::memcpy(&range, container.data(), sizeof range);
      Capability trial = *cap;
      const CapReply reply = Accept(trial, range.CurrentValue);
      if (reply.rc == TWRC_FAILURE) return reply;
      *cap = std::move(trial);
      return reply;
    }
    default:
      return Failure(TWCC_BADVALUE);
  }
}

CapReply CapabilityTable::Reset(TW_CAPABILITY& capability) {
  Capability* cap = Find(capability.Cap);
  if (cap == nullptr) return Failure(TWCC_CAPUNSUPPORTED);
  if (cap->readOnly) return Failure(TWCC_CAPBADOPERATION);
  // Restores the full offered list and the default value, then answers as MSG_GET would, with the
  // shape's container.
  cap->available = cap->shape == CapShape::Enumeration ? cap->items : std::vector<TW_UINT32>{};
  cap->current = cap->defaultValue;
  return Get(capability, MSG_GET);
}

CapReply CapabilityTable::QuerySupport(TW_CAPABILITY& capability) const {
  const Capability* cap = Find(capability.Cap);
  if (cap == nullptr) return Failure(TWCC_CAPUNSUPPORTED);
  TW_INT32 ops = TWQC_GET | TWQC_GETCURRENT | TWQC_GETDEFAULT;
  // SET and RESET are offered only to capabilities that are not read-only, not arrays and not
  // strings.
  if (!cap->readOnly && cap->shape != CapShape::Array && !IsStringType(cap->itemType)) ops |= TWQC_SET | TWQC_RESET;
  return MakeContainer(capability, TWON_ONEVALUE, sizeof(TW_ONEVALUE), [&](unsigned char* p) {
    const TW_UINT16 type = TWTY_INT32;
    std::memcpy(p, &type, 2);
    std::memcpy(p + kOneValueHeader, &ops, 4);
  });
}

// Lets the device itself change a value. `readOnly` is lifted on the copy and the value is checked
// against the full `items` list. Only `current` is written back, so the capability's `readOnly`
// flag and its offered list stay as they were. Returns false for an unknown code or a refused
// value.
bool CapabilityTable::SetCurrent(TW_UINT16 code, TW_UINT32 raw) {
  Capability* cap = Find(code);
  if (cap == nullptr) return false;
  Capability trial = *cap;
  trial.readOnly = false;
  if (trial.shape == CapShape::Enumeration) trial.available = trial.items;
  if (Accept(trial, raw).rc == TWRC_FAILURE) return false;
  // A range value stored here may be the snapped one rather than `raw`.
  cap->current = trial.current;
  // The device overruled the application's narrowed list: offer its own list again, so that
  // what the application reads back names a current value that is in the list.
  if (cap->shape == CapShape::Enumeration &&
      std::find(cap->available.begin(), cap->available.end(), cap->current) == cap->available.end())
    cap->available = cap->items;
  return true;
}

}  // namespace virtualscanner
