// The engine's records: devices, the nodes of a device's item tree, item types, property
// attributes and allowed values, device events, transfer formats and the last page's resolution.
#pragma once

#include "framework/Set.h"
#include "framework/Variant.h"
#include "wia/interface/WiaCom.h"
#include "wia/interface/WiaInterfaces.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum TOVWiaDeviceType : std::uint8_t { ovwScanner, ovwDigitalCamera, ovwStreamingVideo };

struct TOVWiaDeviceInfo {
  std::string Name, ID;
  TOVWiaDeviceType DeviceType = ovwScanner;
  std::string DriverVersion, PortName, ServerName, Vendor;
};

// Members in the order of the WIA item-type bits (witImage = bit 0 ... witTwainCapabilityPassThrough
// = bit 17), behind witFree, followed by witRemoved (the top bit) and witMask.
enum TOVWiaItemTypeMember : std::uint8_t {
  witFree,
  witImage,
  witFile,
  witFolder,
  witRoot,
  witAnalyze,
  witAudio,
  witDevice,
  witDeleted,
  witDisconnected,
  witHPanorama,
  witVPanorama,
  witBurst,
  witStorage,
  witTransfer,
  witGenerated,
  witHasAttachments,
  witVideo,
  witTwainCapabilityPassThrough,
  witRemoved,
  witMask
};
using TOVWiaItemType = TSet<TOVWiaItemTypeMember>;

// The set of a WIA item-type value.
TOVWiaItemType WiaItemTypeToSet(std::int32_t wiaType);

// One node of the connected device's item tree; owns its children and its item reference.
struct TOVWiaItem {
  wia::WiaPtr<wia::IWiaItem> This;
  std::vector<std::unique_ptr<TOVWiaItem>> Children;
  TOVWiaItemType ItemType;
};

enum TOVWiaAttribMember : std::uint8_t {
  ovwaRead,
  ovwaWrite,
  ovwaSyncRequired,
  ovwaNone,
  ovwaRange,
  ovwaList,
  ovwaFlag,
  ovwaCacheable
};
using TOVWiaAttrib = TSet<TOVWiaAttribMember>;

// The set of WIA property attribute flags.
TOVWiaAttrib WiaAttribToSet(wia::ULONG flags);

// Allowed values of a property (GetItemPropertyAttrib).
struct TOVWiaValues {
  Variant min = Variant(0), normal = Variant(0), max = Variant(0), step = Variant(0);
  int count = 0;
  std::vector<Variant> Values;  // `count` values
  const Variant& values(int index) const { return Values.at(static_cast<std::size_t>(index)); }
};

enum TOVWiaEvent : std::uint8_t { oveNone, oveTreeUpdated, oveItemCreated, oveItemDeleted };

enum TOVTransferFormat : std::uint8_t { ovtfDefault, ovtfBitmap, ovtfJpeg, ovtfRawBitmap };

// Resolution of the last transferred page.
struct TOVWProcessingInfo {
  std::int32_t DPIX = 0;
  std::int32_t DPIY = 0;
};
