// What makes one item of a device more than a bag of properties: bringing the properties up to
// date from the device, applying checked writes to it, transferring its data, and running
// commands. Scanner and camera items each supply one; the defaults describe a plain item.
#pragma once

#include "properties/PropertyTable.h"

#include <utility>
#include <vector>

namespace wiaservice {

class ServiceItem;

using PropertyWrite = std::pair<wia::PROPID, wia::PROPVARIANT>;

class ItemBehaviour {
 public:
  virtual ~ItemBehaviour() = default;

  // Before the properties are read: the device's current values into `properties`.
  virtual void Refresh(PropertyTable& /*properties*/) {}
  // Writes the table has already checked, all at once: S_OK, or an error when the device
  // refused (the item then reads back what the device kept).
  virtual wia::HRESULT Apply(PropertyTable& properties, const std::vector<PropertyWrite>& writes) {
    for (const auto& [id, value] : writes) properties.Set(id, value);
    return wia::S_OK;
  }
  // The item's data in bands; only image items transfer.
  virtual bool Transfers() const { return false; }
  // `info.ulBufferSize`, when not 0, is the largest band the caller wants.
  virtual wia::HRESULT Transfer(ServiceItem& /*item*/, const wia::WIA_DATA_TRANSFER_INFO& /*info*/,
                                wia::IWiaDataCallback* /*callback*/) {
    return wia::E_NOTIMPL;
  }
  // A WIA_CMD_* sent to this item; `created` may receive a new item (one reference).
  virtual wia::HRESULT Command(ServiceItem& /*item*/, const wia::GUID& /*command*/, wia::IWiaItem** /*created*/) {
    return wia::WIA_ERROR_INVALID_COMMAND;
  }
  // DeleteItem: the behaviour lets the item go (ServiceItem::Detach) and reports it, or refuses.
  virtual wia::HRESULT Delete(ServiceItem& /*item*/) { return wia::WIA_ERROR_INVALID_COMMAND; }
};

}  // namespace wiaservice
