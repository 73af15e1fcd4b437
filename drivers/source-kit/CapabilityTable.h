// A device's capabilities and the protocol operations on them (MSG_GET, MSG_GETCURRENT,
// MSG_GETDEFAULT, MSG_SET, MSG_RESET, MSG_QUERYSUPPORT). Values are kept as raw 32-bit items
// in the encoding of a one-value's Item field (FIX32: Whole in the low half).
#pragma once

#include "twain/protocol/TwainProtocol.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace virtualscanner {

enum class CapShape { OneValue, Enumeration, Range, Array };

struct Capability {
  TW_UINT16 code = 0;
  TW_UINT16 itemType = TWTY_UINT16;
  CapShape shape = CapShape::OneValue;
  std::vector<TW_UINT32> items;      // enumeration/array: all values; one-value: allowed values (empty: any)
  std::vector<TW_UINT32> available;  // enumeration: the values allowed now (an application may narrow them)
  TW_UINT32 minValue = 0, maxValue = 0, stepSize = 1;  // range
  TW_UINT32 current = 0, defaultValue = 0;
  bool readOnly = false;
  std::string text;                     // string capabilities
  std::function<bool(double)> accepts;  // extra rule for one-values and ranges
};

struct CapReply {
  TW_UINT16 rc = TWRC_SUCCESS;
  TW_UINT16 condition = TWCC_SUCCESS;
};

// Numeric meaning of a raw item, and back.
double ItemNumber(TW_UINT16 itemType, TW_UINT32 raw);
TW_UINT32 NumberItem(TW_UINT16 itemType, double value);

class CapabilityTable {
 public:
  void Add(Capability capability);
  void Remove(TW_UINT16 code);
  Capability* Find(TW_UINT16 code);
  const Capability* Find(TW_UINT16 code) const;
  std::vector<TW_UINT16> Codes() const;
  // The current value as a number; `fallback` when the device lacks the capability.
  double CurrentNumber(TW_UINT16 code, double fallback) const;

  // `capability.Cap` names the capability; the answer goes into a new container.
  CapReply Get(TW_CAPABILITY& capability, TW_UINT16 msg) const;
  // Reads the application's container; on success the stored value has changed.
  CapReply Set(const TW_CAPABILITY& capability);
  CapReply Reset(TW_CAPABILITY& capability);
  CapReply QuerySupport(TW_CAPABILITY& capability) const;

  // Sets the current value directly (device logic, not the application); false when the
  // value is not allowed.
  bool SetCurrent(TW_UINT16 code, TW_UINT32 raw);

 private:
  CapReply Accept(Capability& cap, TW_UINT32 raw) const;
  std::map<TW_UINT16, Capability> caps_;
};

}  // namespace virtualscanner
