/*
 * Converts between doubles and TWAIN FIX32 values, and moves capability values between a source's
 * containers and the engine's value lists. A get goes out as MSG_GET through GetCapability; the
 * returned container block is read through ContainerReader, which locks it and bounds every read
 * by the block's size, and is then freed through OVTW_FreeContainer on success and failure alike.
 * ItemCodec specialisations decide how each list value is packed, both as a list item and as the
 * 32-bit slot of a one-value or range. Every setter first performs a get and sends nothing unless
 * it succeeds; WriteList then sends an enumeration, a one-value or a range according to the list's
 * change marks.
 */
#include "twain/engine/TwainCapability.h"

#include "platform/GlobalMemory.h"
#include "twain/engine/TwainLog.h"
#include "twain/params/ValueLists.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

// ---- FIX32 ----------------------------------------------------------------------------------

TW_FIX32 DoubleToFix32(double x) {
  // Rounds half away from zero before truncating: 1.5 gives 98304.5, then 98304 (0x18000), which
  // splits into Whole 1 and Frac 0x8000.
  const double scaled = x >= 0 ? x * 65536.0 + 0.5 : x * 65536.0 - 0.5;
  const double truncated = std::trunc(scaled);
  // A NaN fails both comparisons, so like any value outside the 32-bit range it becomes a zero
  // FIX32.
  if (!(truncated >= static_cast<double>(std::numeric_limits<std::int32_t>::min()) &&
        truncated <= static_cast<double>(std::numeric_limits<std::int32_t>::max()))) {
    return TW_FIX32{0, 0};
  }
  // Going through int32 keeps the two's-complement bits for the split: -1.25 gives -81920, which
  // is 0xFFFEC000, so Whole is -2 and Frac is 0xC000.
  const auto v = static_cast<std::uint32_t>(static_cast<std::int32_t>(truncated));
  return TW_FIX32{static_cast<TW_INT16>(static_cast<std::uint16_t>(v >> 16)), static_cast<TW_UINT16>(v & 0xFFFF)};
}

// Whole is signed and Frac is always added as a positive fraction, so {-2, 49152} reads back as -2
// + 0.75 = -1.25.
double Fix32ToDouble(TW_FIX32 fix) { return fix.Whole + fix.Frac / 65536.0; }

// ---- Containers ------------------------------------------------------------------------------

namespace {

// A container whose block cannot tell its size (a manager's plain heap block) is read by its
// declared count alone, within this: far more than any real capability lists (64 Ki items of
// the largest item type, a frame).
constexpr std::size_t kMaxUnsizedContainerBytes = offsetof(TW_ENUMERATION, ItemList) + (std::size_t{1} << 16) * 16;

// A returned container, locked for reading and bounded by its block's size when the memory
// can tell it, else by the cap above.
class ContainerReader {
 public:
  ContainerReader(const TOVTwainMemory& memory, TW_HANDLE handle)
      : fMemory(memory), fHandle(handle), fSized(false), fSize(0), fBytes(nullptr) {
    // A null handle leaves the reader invalid, and every Read and Holds call then fails.
    if (handle == nullptr) return;
    const std::optional<std::size_t> size = memory.Size(handle);
    fSized = size.has_value();
    fSize = fSized ? *size : kMaxUnsizedContainerBytes;
    // A block of size zero is never locked, so Valid stays false and the destructor does not
    // unlock.
    if (fSize != 0) fBytes = static_cast<const std::uint8_t*>(memory.Lock(handle));
  }
  ~ContainerReader() {
    if (fBytes != nullptr) fMemory.Unlock(fHandle);
  }
  ContainerReader(const ContainerReader&) = delete;
  ContainerReader& operator=(const ContainerReader&) = delete;

  bool Valid() const { return fBytes != nullptr; }
  // False when the size is only the cap for blocks that cannot tell theirs.
  bool Sized() const { return fSized; }
  std::size_t Size() const { return fSize; }
  const std::uint8_t* Bytes() const { return fBytes; }

  template <typename T>
  bool Read(std::size_t offset, T& out) const {
    // The offset is checked against the size first, so the subtraction that follows cannot wrap.
    if (!Valid() || offset > fSize || fSize - offset < sizeof(T)) return false;
    std::memcpy(&out, fBytes + offset, sizeof(T));
    return true;
  }
  // True when `count` items of `itemSize` bytes from `offset` lie inside the block.
  bool Holds(std::size_t offset, std::uint32_t count, std::size_t itemSize) const {
    if (!Valid() || offset > fSize) return false;
    // The product is formed in 64 bits, so a huge declared count, such as 0xFFFFFFFF items of 4
    // bytes, cannot wrap into a small size that would pass.
    return static_cast<std::uint64_t>(count) * itemSize <= fSize - offset;
  }

 private:
  const TOVTwainMemory& fMemory;
  TW_HANDLE fHandle;
  bool fSized;
  std::size_t fSize;
  const std::uint8_t* fBytes;
};

// The bytes of the text of a string one-value, by its item type (the text stands where the
// 32-bit item would); 0 for an item type that is no string.
std::size_t StringItemBytes(TW_UINT16 itemType) {
  switch (itemType) {
    case TWTY_STR32:
    case TWTY_STR64:
    case TWTY_STR128:
    case TWTY_STR255:
      return TwainItemSize(itemType);
    case TWTY_STR1024:
      return 1026;  // the standard's TW_STR1024, which the shared header does not size
    default:
      return 0;
  }
}

// Field offsets are used with Read, so each field is copied out by memcpy and the block is never
// cast to the struct.
constexpr std::size_t kItemTypeSize = sizeof(TW_UINT16);
constexpr std::size_t kOneValueItem = offsetof(TW_ONEVALUE, Item);
constexpr std::size_t kEnumNumItems = offsetof(TW_ENUMERATION, NumItems);
constexpr std::size_t kEnumCurrentIndex = offsetof(TW_ENUMERATION, CurrentIndex);
constexpr std::size_t kEnumItems = offsetof(TW_ENUMERATION, ItemList);
constexpr std::size_t kArrayNumItems = offsetof(TW_ARRAY, NumItems);
constexpr std::size_t kArrayItems = offsetof(TW_ARRAY, ItemList);

// One item of a list as the value list stores it.
template <typename ListValue, typename Wire>
struct ItemCodec;

template <>
struct ItemCodec<double, TW_FIX32> {
  // Items in arrays and enumerations are packed FIX32s; the one-value and range slots go through
  // ItemToFix32 instead.
  static double FromItem(const std::uint8_t* p) {
    TW_FIX32 fix;
    std::memcpy(&fix, p, sizeof(fix));
    return Fix32ToDouble(fix);
  }
  static double FromSlot(TW_UINT32 slot) { return Fix32ToDouble(ItemToFix32(slot)); }
  static void ToItem(std::uint8_t* p, double v) {
    const TW_FIX32 fix = DoubleToFix32(v);
    std::memcpy(p, &fix, sizeof(fix));
  }
  static TW_UINT32 ToSlot(double v) { return Fix32ToItem(DoubleToFix32(v)); }
  static constexpr TW_UINT16 kItemType = TWTY_FIX32;
  static constexpr std::size_t kSize = sizeof(TW_FIX32);
};

template <>
struct ItemCodec<std::int32_t, TW_UINT16> {
  // List items are zero-extended, so 0xFFFF reads as 65535.
  static std::int32_t FromItem(const std::uint8_t* p) {
    TW_UINT16 v;
    std::memcpy(&v, p, sizeof(v));
    return v;
  }
  // The 32-bit slots of one-values and ranges are taken as they are.
  static std::int32_t FromSlot(TW_UINT32 slot) { return static_cast<std::int32_t>(slot); }
  // Only the low 16 bits are kept: 70000 is written as 4464, and -1 as 65535.
  static void ToItem(std::uint8_t* p, std::int32_t v) {
    const auto item = static_cast<TW_UINT16>(v);
    std::memcpy(p, &item, sizeof(item));
  }
  static TW_UINT32 ToSlot(std::int32_t v) { return static_cast<TW_UINT16>(v); }
  static constexpr TW_UINT16 kItemType = TWTY_UINT16;
  static constexpr std::size_t kSize = sizeof(TW_UINT16);
};

// Reads a container into a cleared list; false for an unknown container type, a missing or
// foreign block, or a count the block cannot hold.
template <typename List, typename Codec>
bool ReadContainer(const TOVTwainMemory& memory, const TW_CAPABILITY& capability, List& list, TW_UINT16 code,
                   bool emptyEnumerationFails) {
  using Value = decltype(Codec::FromSlot(0));
  // The reader stays locked until this function returns and unlocks on every return path; freeing
  // the block is left to the caller.
  ContainerReader reader(memory, capability.hContainer);
  if (!reader.Valid()) return false;
  switch (capability.ConType) {
    case TWON_ARRAY: {
      TW_UINT32 count = 0;
      if (!reader.Read(kArrayNumItems, count) || !reader.Holds(kArrayItems, count, Codec::kSize)) return false;
      // Counts above int's maximum are rejected because the lists index their items with int.
      if (count > static_cast<TW_UINT32>(std::numeric_limits<int>::max())) return false;
      for (TW_UINT32 i = 0; i < count; ++i) list.Add(Codec::FromItem(reader.Bytes() + kArrayItems + i * Codec::kSize));
      return true;
    }
    case TWON_ENUMERATION: {
      TW_UINT32 count = 0, current = 0;
      if (!reader.Read(kEnumNumItems, count) || !reader.Read(kEnumCurrentIndex, current)) return false;
      if (!reader.Holds(kEnumItems, count, Codec::kSize)) return false;
      if (count > static_cast<TW_UINT32>(std::numeric_limits<int>::max())) return false;
      // An empty enumeration fails for double lists and succeeds with an empty list for integer
      // lists, as the two public readers pass the flag.
      if (count == 0) return !emptyEnumerationFails;
      for (TW_UINT32 i = 0; i < count; ++i) list.Add(Codec::FromItem(reader.Bytes() + kEnumItems + i * Codec::kSize));
      // A current index outside the items is ignored, and the list keeps the current value it had
      // after Clear.
      if (current < count) list.SetCurrentValue(list.Items(static_cast<int>(current)));
      return true;
    }
    case TWON_ONEVALUE: {
      TW_UINT32 slot = 0;
      if (!reader.Read(kOneValueItem, slot)) return false;
      Value v = Codec::FromSlot(slot);
      // A negative resolution from a one-value is replaced by 300 before it is stored.
      if ((code == ICAP_XRESOLUTION || code == ICAP_YRESOLUTION) && v < 0) v = 300;
      list.Add(v);
      list.SetCurrentValue(v);
      return true;
    }
    case TWON_RANGE: {
      TW_RANGE range{};
      // The whole TW_RANGE is copied from offset 0. No items are added, and its DefaultValue is
      // not used.
      if (!reader.Read(0, range)) return false;
      list.SetRangeMin(Codec::FromSlot(range.MinValue));
      list.SetRangeMax(Codec::FromSlot(range.MaxValue));
      list.SetRangeStep(Codec::FromSlot(range.StepSize));
      list.SetCurrentValue(Codec::FromSlot(range.CurrentValue));
      return true;
    }
    default:
      return false;
  }
}

// Reads the item slot of a one-value; false for any other container or a short block.
bool ReadOneValue(const TOVTwainMemory& memory, const TW_CAPABILITY& capability, TW_UINT32& slot) {
  // The container type is checked before the block is locked, so any other kind of container is
  // never touched.
  if (capability.ConType != TWON_ONEVALUE) return false;
  ContainerReader reader(memory, capability.hContainer);
  return reader.Read(kOneValueItem, slot);
}

// Builds a container in a zeroed block of the session's memory, sends it with MSG_SET and
// frees it.
bool SendContainer(tgrec& g, TW_UINT16 code, TW_UINT16 conType, const void* bytes, std::size_t size) {
  const TOVOwnedHandle block(g.Memory, bytes, size);
  if (block.Handle() == nullptr) return false;
  // The block is still owned by `block` while the source is called, and it is freed when the
  // function returns.
  TW_CAPABILITY capability{code, conType, block.Handle()};
  return OVTW_DS(g, DG_CONTROL, DAT_CAPABILITY, MSG_SET, &capability);
}

bool SendOneValue(tgrec& g, TW_UINT16 code, TW_UINT16 itemType, TW_UINT32 slot) {
  const TW_ONEVALUE one{itemType, slot};
  return SendContainer(g, code, TWON_ONEVALUE, &one, sizeof(one));
}

// The get every set performs first: a capability the source does not answer is not sent.
bool SourceAnswers(tgrec& g, TW_UINT16 code) {
  // The container is freed whatever the get returned; only the success of the get counts.
  TW_CAPABILITY capability{};
  const bool ok = GetCapability(g, capability, code);
  OVTW_FreeContainer(g, capability);
  return ok;
}

template <typename List, typename Codec>
bool ReadList(tgrec& g, List& list, TW_UINT16 code, const char* name, bool emptyEnumerationFails) {
  TW_CAPABILITY capability{};
  // GetCapability nulls the handle before the call, so this free is a no-op when the source
  // returned nothing.
  if (!GetCapability(g, capability, code)) {
    OVTW_FreeContainer(g, capability);
    OVTW_Logf("%s : FAILED!", name);
    return false;
  }
  OVTW_Log(name);
  // Every failure path in ReadContainer returns before it adds anything, so a failed read leaves
  // the list empty.
  list.Clear();
  const bool ok = ReadContainer<List, Codec>(g.Memory, capability, list, code, emptyEnumerationFails);
  OVTW_FreeContainer(g, capability);
  OVTW_Logf(ok ? "%s : ok" : "%s : FAILED!", name);
  return ok;
}

template <typename List, typename Codec>
bool WriteList(tgrec& g, List& list, TW_UINT16 code, const char* name, bool sendRange) {
  OVTW_Log(name);
  if (!SourceAnswers(g, code)) {
    OVTW_Logf("%s : FAILED!", name);
    return false;
  }
  bool result = true;
  // With no marks set nothing is sent, and the result stays true.
  const TOVListChanges marks = list.Changed();
  if (marks.Contains(ovlItems)) {
    const int count = list.Count();
    // At least a full TW_ENUMERATION is allocated, so an empty list still sends a complete header
    // with NumItems 0.
    std::vector<std::uint8_t> bytes(
        std::max(kEnumItems + static_cast<std::size_t>(count) * Codec::kSize, sizeof(TW_ENUMERATION)), 0);
    TW_ENUMERATION head{};
    head.ItemType = Codec::kItemType;
    head.NumItems = static_cast<TW_UINT32>(count);
    head.CurrentIndex = static_cast<TW_UINT32>(list.IndexOf(list.CurrentValue()));
    head.DefaultIndex = 0;
    // Only the header up to ItemList is copied; the items are written after it into the zeroed
    // buffer.
    std::memcpy(bytes.data(), &head, kEnumItems);
    for (int i = 0; i < count; ++i) Codec::ToItem(bytes.data() + kEnumItems + i * Codec::kSize, list.Items(i));
    result = SendContainer(g, code, TWON_ENUMERATION, bytes.data(), bytes.size());
  }
  if (marks.Contains(ovlCurrentValue)) {
    // Each send overwrites `result`, so the value returned is that of the last container sent.
    result = SendOneValue(g, code, Codec::kItemType, Codec::ToSlot(list.CurrentValue()));
  }
  // Only double lists pass sendRange; the UINT16 writer never sends a range, even when the range
  // is marked.
  if (sendRange && marks.Contains(ovlRange)) {
    // The DefaultValue slot is sent as the encoding of 0.
    const TW_RANGE range{Codec::kItemType,
                         Codec::ToSlot(list.RangeMin()),
                         Codec::ToSlot(list.RangeMax()),
                         Codec::ToSlot(list.RangeStep()),
                         Codec::ToSlot(0),
                         Codec::ToSlot(list.CurrentValue())};
    result = SendContainer(g, code, TWON_RANGE, &range, sizeof(range));
  }
  OVTW_Logf(result ? "%s : ok" : "%s : FAILED!", name);
  return result;
}

bool SetOne(tgrec& g, TW_UINT16 code, TW_UINT16 itemType, TW_UINT32 slot, const char* name, const char* okWord) {
  OVTW_Log(name);
  // A capability whose get fails is never sent.
  const bool ok = SourceAnswers(g, code) && SendOneValue(g, code, itemType, slot);
  OVTW_Logf(ok ? "%s : %s" : "%s : FAILED!", name, okWord);
  return ok;
}

}  // namespace

bool OVTW_ReadContainer(const TW_CAPABILITY& capability, TOVDoubleList& list, TW_UINT16 code,
                        const TOVTwainMemory& memory) {
  // Double lists fail on an empty enumeration; the integer overload below accepts one.
  return ReadContainer<TOVDoubleList, ItemCodec<double, TW_FIX32>>(memory, capability, list, code, true);
}

bool OVTW_ReadContainer(const TW_CAPABILITY& capability, TOVIntegerList& list, TW_UINT16 code,
                        const TOVTwainMemory& memory) {
  return ReadContainer<TOVIntegerList, ItemCodec<std::int32_t, TW_UINT16>>(memory, capability, list, code, false);
}

bool OVTW_ReadOneValueItem(const TW_CAPABILITY& capability, TW_UINT32& item, const TOVTwainMemory& memory) {
  return ReadOneValue(memory, capability, item);
}

void OVTW_FreeContainer(const TOVTwainMemory& memory, TW_CAPABILITY& capability) {
  // The handle is nulled, so freeing the same capability twice does nothing the second time.
  if (capability.hContainer != nullptr) memory.Free(capability.hContainer);
  capability.hContainer = nullptr;
}

// Frees through a default-constructed TOVTwainMemory rather than a session's memory.
void OVTW_FreeContainer(TW_CAPABILITY& capability) { OVTW_FreeContainer(TOVTwainMemory(), capability); }

void OVTW_FreeContainer(tgrec& g, TW_CAPABILITY& capability) { OVTW_FreeContainer(g.Memory, capability); }

bool GetCapability(tgrec& g, TW_CAPABILITY& capability, TW_UINT16 code) {
  capability.Cap = code;
  // The container type and handle are reset before the call, so a failed get leaves nothing for
  // the caller's free.
  capability.ConType = TWON_DONTCARE16;
  capability.hContainer = nullptr;
  OVTW_Logf("GetCapability : $%.4x", code);
  const bool ok = OVTW_DS(g, DG_CONTROL, DAT_CAPABILITY, MSG_GET, &capability);
  OVTW_Log(ok ? "GetCapability : Ok" : "GetCapability : FAILED!");
  return ok;
}

bool GetFix32asDouble(tgrec& g, TOVDoubleList& list, TW_UINT16 code) {
  return ReadList<TOVDoubleList, ItemCodec<double, TW_FIX32>>(g, list, code, "GetFix32asDouble", true);
}

bool GetUINT16asInteger(tgrec& g, TOVIntegerList& list, TW_UINT16 code) {
  return ReadList<TOVIntegerList, ItemCodec<std::int32_t, TW_UINT16>>(g, list, code, "GetUINT16asInteger", false);
}

bool GetOneFIX32asDouble(tgrec& g, double& value, TW_UINT16 code) {
  TW_CAPABILITY capability{};
  TW_UINT32 slot = 0;
  bool ok = GetCapability(g, capability, code);
  if (ok) {
    OVTW_Log("GetOnFIX32asDouble");
    ok = ReadOneValue(g.Memory, capability, slot);
    // `value` is written only when a one-value was read; on any failure the caller's value is left
    // as it was.
    if (ok) value = Fix32ToDouble(ItemToFix32(slot));
  }
  OVTW_FreeContainer(g, capability);
  OVTW_Log(ok ? "GetOneFIX32asDouble : ok" : "GetOneFIX32asDouble : FAILED!");
  return ok;
}

namespace {

bool GetOneSlot(tgrec& g, TW_UINT32& slot, TW_UINT16 code) {
  TW_CAPABILITY capability{};
  bool ok = GetCapability(g, capability, code) && ReadOneValue(g.Memory, capability, slot);
  OVTW_FreeContainer(g, capability);
  return ok;
}

}  // namespace

bool GetOneBoolCapability(tgrec& g, bool& value, TW_UINT16 code) {
  TW_UINT32 slot = 0;
  if (!GetOneSlot(g, slot, code)) return false;
  // Only the low 16 bits are tested, so a slot of 0x10000 reads as false.
  value = static_cast<TW_UINT16>(slot) != 0;
  return true;
}

bool GetOneUINT16Capability(tgrec& g, std::int32_t& value, TW_UINT16 code) {
  TW_UINT32 slot = 0;
  if (!GetOneSlot(g, slot, code)) return false;
  // A slot holding 0xFFFF gives 65535 here, while the INT16 reader below sign-extends the same
  // bits to -1.
  value = static_cast<TW_UINT16>(slot);
  return true;
}

bool GetOneINT16Capability(tgrec& g, std::int32_t& value, TW_UINT16 code) {
  TW_UINT32 slot = 0;
  if (!GetOneSlot(g, slot, code)) return false;
  value = static_cast<TW_INT16>(static_cast<TW_UINT16>(slot));
  return true;
}

bool GetOneINT32Capability(tgrec& g, std::int32_t& value, TW_UINT16 code) {
  TW_UINT32 slot = 0;
  if (!GetOneSlot(g, slot, code)) return false;
  // All 32 bits are taken as signed, so 0xFFFFFFFF gives -1.
  value = static_cast<TW_INT32>(slot);
  return true;
}

bool GetOneStringCapability(tgrec& g, std::string& value, TW_UINT16 code) {
  TW_CAPABILITY capability{};
  bool ok = GetCapability(g, capability, code);
  if (ok) {
    ContainerReader reader(g.Memory, capability.hContainer);
    // The text starts after the 2-byte ItemType, where the one-value's slot would be, so a block
    // must be longer than that to hold any text.
    ok = reader.Valid() && reader.Size() > kItemTypeSize;
    std::size_t limit = ok ? reader.Size() - kItemTypeSize : 0;
    if (ok && !reader.Sized()) {
      // A block that cannot tell its size holds at most the string its item type names.
      TW_UINT16 itemType = 0;
      // The cap is at least this large, so this read cannot fail once the reader is valid.
      reader.Read(0, itemType);
      limit = StringItemBytes(itemType);
      ok = limit != 0;
    }
    if (ok) {
      // The text ends at its zero byte or at the end of the block, whichever comes first.
      const char* text = reinterpret_cast<const char*>(reader.Bytes() + kItemTypeSize);
      // strnlen stops at the limit, so a text without a zero byte is cut at the end of the block
      // or item.
      value.assign(text, strnlen(text, limit));
    }
  }
  OVTW_FreeContainer(g, capability);
  return ok;
}

bool SetIntegerAsUINT16Capability(tgrec& g, TOVIntegerList& list, TW_UINT16 code) {
  return WriteList<TOVIntegerList, ItemCodec<std::int32_t, TW_UINT16>>(g, list, code, "SetIntegerAsUINT16Capability",
                                                                       false);
}

bool SetDoubleAsFIX32Capability(tgrec& g, TOVDoubleList& list, TW_UINT16 code) {
  return WriteList<TOVDoubleList, ItemCodec<double, TW_FIX32>>(g, list, code, "SetDoubleAsFIX32Capability", true);
}

bool SetOneDoubleAsFIX32Capability(tgrec& g, TW_UINT16 code, double value) {
  // The FIX32 bits are packed into the 32-bit slot by Fix32ToItem.
  return SetOne(g, code, TWTY_FIX32, Fix32ToItem(DoubleToFix32(value)), "SetOneDoubleAsFIX32Capability", "ok");
}

bool SetOneUINT16Capability(tgrec& g, std::uint16_t value, TW_UINT16 code) {
  return SetOne(g, code, TWTY_UINT16, value, "SetOneUINT16Capability", "ok");
}

bool SetOneINT16Capability(tgrec& g, std::int16_t value, TW_UINT16 code) {
  // Zero-extended into the slot: -1 goes out as 0x0000FFFF.
  return SetOne(g, code, TWTY_INT16, static_cast<TW_UINT16>(value), "SetOneINT16Capability", "ok");
}

bool SetOneINT32Capability(tgrec& g, std::int32_t value, TW_UINT16 code) {
  // All 32 bits are sent unchanged: -1 goes out as 0xFFFFFFFF.
  return SetOne(g, code, TWTY_INT32, static_cast<TW_UINT32>(value), "SetOneINT32Capability", "ok");
}

bool SetOnBoolCapability(tgrec& g, bool value, TW_UINT16 code) {
  // A bool goes out as 1 or 0 in the slot.
  return SetOne(g, code, TWTY_BOOL, value ? 1u : 0u, "SetOnBoolCapability", "Ok");
}

bool GetAcquireFrame(tgrec& g, double& Left, double& Top, double& Right, double& Bottom) {
  OVTW_Log("GetAcquireFrame");
  TW_IMAGELAYOUT layout{};
  const bool ok = OVTW_DS(g, DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET, &layout);
  // The four outputs are left untouched when the source refuses the get.
  if (ok) {
    Left = Fix32ToDouble(layout.Frame.Left);
    Top = Fix32ToDouble(layout.Frame.Top);
    Right = Fix32ToDouble(layout.Frame.Right);
    Bottom = Fix32ToDouble(layout.Frame.Bottom);
  }
  OVTW_Log(ok ? "GetAcquireFrame : ok" : "GetAcquireFrame : FAILED!");
  return ok;
}

bool SetAcquireFrame(tgrec& g, double Left, double Top, double Right, double Bottom) {
  OVTW_Log("SetAcquireFrame");
  // All other layout fields stay zero, and coordinates outside the FIX32 range are sent as 0.
  TW_IMAGELAYOUT layout{};
  layout.Frame.Left = DoubleToFix32(Left);
  layout.Frame.Top = DoubleToFix32(Top);
  layout.Frame.Right = DoubleToFix32(Right);
  layout.Frame.Bottom = DoubleToFix32(Bottom);
  // The source's answer is not used; the function returns true in every case.
  OVTW_DS(g, DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, &layout);
  OVTW_Log("SetAcquireFrame : end");
  return true;
}
