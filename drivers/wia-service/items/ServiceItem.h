// One node of a device's item tree as the engine holds it: the item, its property storage and
// (for image items) its data transfer in one reference-counted object. Children are owned by
// their parent; a child knows its parent only by a plain pointer, which the parent clears when
// it lets the child go, so a deleted item the engine still holds answers without a parent.
#pragma once

#include "items/ItemBehaviour.h"
#include "properties/PropertyTable.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace wiaservice {

class ServiceItem final : public wia::IWiaItem, public wia::IWiaPropertyStorage, public wia::IWiaDataTransfer {
 public:
  // A new item with one reference; `name` is its WIA_IPA_ITEM_NAME, the full name follows
  // from the parent's (set by AddChild).
  static wia::WiaPtr<ServiceItem> Create(wia::LONG itemType, const std::string& name,
                                         std::unique_ptr<ItemBehaviour> behaviour);

  void AddChild(const wia::WiaPtr<ServiceItem>& child);
  const std::vector<wia::WiaPtr<ServiceItem>>& Children() const { return children_; }
  ServiceItem* Parent() const { return parent_; }
  ServiceItem& Root();
  PropertyTable& Properties() { return properties_; }
  ItemBehaviour& Behaviour() { return *behaviour_; }
  wia::LONG ItemType() const { return itemType_; }
  std::string FullName() const;

  // IUnknown
  wia::HRESULT QueryInterface(const wia::IID& iid, void** object) override;
  wia::ULONG AddRef() override;
  wia::ULONG Release() override;

  // IWiaItem
  wia::HRESULT GetItemType(wia::LONG* itemType) override;
  wia::HRESULT EnumChildItems(wia::IEnumWiaItem** children) override;
  wia::HRESULT DeleteItem(wia::LONG flags) override;
  wia::HRESULT FindItemByName(wia::LONG flags, const std::string& fullItemName, wia::IWiaItem** item) override;
  wia::HRESULT DeviceDlg(wia::HWND parent, wia::LONG flags, wia::LONG intent,
                         std::vector<wia::WiaPtr<wia::IWiaItem>>* selected) override;
  wia::HRESULT DeviceCommand(wia::LONG flags, const wia::GUID& command, wia::IWiaItem** createdItem) override;
  wia::HRESULT GetRootItem(wia::IWiaItem** root) override;

  // IWiaPropertyStorage
  wia::HRESULT ReadMultiple(wia::ULONG count, const wia::PROPSPEC names[], wia::PROPVARIANT values[]) override;
  wia::HRESULT WriteMultiple(wia::ULONG count, const wia::PROPSPEC names[], const wia::PROPVARIANT values[],
                             wia::PROPID firstNameId) override;
  wia::HRESULT GetPropertyAttributes(wia::ULONG count, const wia::PROPSPEC names[], wia::ULONG flags[],
                                     wia::PROPVARIANT values[]) override;
  wia::HRESULT GetCount(wia::ULONG* count) override;

  // IWiaDataTransfer
  wia::HRESULT idtGetBandedData(wia::WIA_DATA_TRANSFER_INFO* info, wia::IWiaDataCallback* callback) override;

  // Removes `child` from this item's children and marks it deleted.
  void Detach(ServiceItem& child);

  // The device dialog of the root item; set by the device that builds the tree.
  class Dialog {
   public:
    virtual ~Dialog() = default;
    virtual wia::HRESULT Run(ServiceItem& root, wia::HWND parent, wia::LONG flags,
                             std::vector<wia::WiaPtr<wia::IWiaItem>>* selected) = 0;
  };
  void SetDialog(std::shared_ptr<Dialog> dialog) { dialog_ = std::move(dialog); }

 private:
  ServiceItem(wia::LONG itemType, std::string name, std::unique_ptr<ItemBehaviour> behaviour);
  ~ServiceItem();
  static wia::PROPID IdOf(const wia::PROPSPEC& which);

  std::atomic<wia::ULONG> references_{1};
  wia::LONG itemType_;
  std::string name_;
  std::unique_ptr<ItemBehaviour> behaviour_;
  PropertyTable properties_;
  ServiceItem* parent_ = nullptr;
  std::vector<wia::WiaPtr<ServiceItem>> children_;
  std::shared_ptr<Dialog> dialog_;
};

}  // namespace wiaservice
