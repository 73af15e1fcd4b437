/*
 * Implements the tree node behind every item. Create and AddChild build the tree, and the IWiaItem
 * methods walk or change it. The property-storage methods ask the behaviour to refresh the
 * PropertyTable before each call. Transfers, commands and deletion are handed to the
 * ItemBehaviour. Parents own children through WiaPtr, while a child points back with a plain
 * pointer that Detach and the parent's destructor clear. DeleteItem, DeviceCommand, WriteMultiple
 * and idtGetBandedData answer WIA_ERROR_ITEM_DELETED once an item is marked deleted.
 */
#include "items/ServiceItem.h"

#include "items/ItemEnumerator.h"
#include "wia/interface/WiaGuids.h"

namespace wiaservice {

using namespace wia;

WiaPtr<ServiceItem> ServiceItem::Create(LONG itemType, const std::string& name,
                                        std::unique_ptr<ItemBehaviour> behaviour) {
  // Adopt takes over the single reference the constructor starts with (references_ begins at 1),
  // so the returned pointer is the item's only owner.
  return WiaPtr<ServiceItem>::Adopt(new ServiceItem(itemType, name, std::move(behaviour)));
}

ServiceItem::ServiceItem(LONG itemType, std::string name, std::unique_ptr<ItemBehaviour> behaviour)
    : itemType_(itemType), name_(std::move(name)), behaviour_(std::move(behaviour)) {
  // The full name starts equal to the item name; AddChild overwrites it once the item has a
  // parent.
  properties_.Define(WIA_IPA_ITEM_NAME, PROPVARIANT::Text(name_));
  properties_.Define(WIA_IPA_FULL_ITEM_NAME, PROPVARIANT::Text(name_));
  properties_.Define(WIA_IPA_ITEM_FLAGS, PROPVARIANT::Integer(itemType_));
}

ServiceItem::~ServiceItem() {
  // Children the engine still holds can outlive this item; clearing parent_ keeps Root and
  // FullName from following a dangling pointer.
  for (auto& child : children_) child->parent_ = nullptr;
}

void ServiceItem::AddChild(const WiaPtr<ServiceItem>& child) {
  child->parent_ = this;
  // Set from the parent's full name at the time of adding, e.g. parent "Scanner" and child
  // "Flatbed" give "Scanner\Flatbed".
  child->properties_.Set(WIA_IPA_FULL_ITEM_NAME, PROPVARIANT::Text(child->FullName()));
  children_.push_back(child);
}

ServiceItem& ServiceItem::Root() {
  ServiceItem* item = this;
  while (item->parent_ != nullptr) item = item->parent_;
  return *item;
}

// Built by walking up the parents, so a grandchild of root "R" under "A" named "B" reads "R\A\B".
std::string ServiceItem::FullName() const { return parent_ ? parent_->FullName() + "\\" + name_ : name_; }

void ServiceItem::Detach(ServiceItem& child) {
  for (auto it = children_.begin(); it != children_.end(); ++it) {
    if (it->Get() != &child) continue;
    // Holding our own reference means erasing the entry cannot destroy the child while its fields
    // are still being changed below; a child not found leaves everything unchanged.
    const WiaPtr<ServiceItem> keep = *it;  // the engine may hold the last other reference
    children_.erase(it);
    child.parent_ = nullptr;
    // The deleted flag is mirrored into WIA_IPA_ITEM_FLAGS so property readers see it as well as
    // GetItemType.
    child.itemType_ |= WiaItemTypeDeleted;
    child.properties_.SetInteger(WIA_IPA_ITEM_FLAGS, child.itemType_);
    return;
  }
}

HRESULT ServiceItem::QueryInterface(const IID& iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  // IUnknown is answered with the IWiaItem pointer, so each query for IUnknown gives the same
  // address.
  if (iid == IUnknown::kIID || iid == IWiaItem::kIID) *object = static_cast<IWiaItem*>(this);
  else if (iid == IWiaPropertyStorage::kIID) *object = static_cast<IWiaPropertyStorage*>(this);
  else if (iid == IWiaDataTransfer::kIID && behaviour_->Transfers()) *object = static_cast<IWiaDataTransfer*>(this);
  if (*object == nullptr) return E_NOINTERFACE;
  AddRef();
  return S_OK;
}

ULONG ServiceItem::AddRef() { return references_.fetch_add(1, std::memory_order_relaxed) + 1; }

ULONG ServiceItem::Release() {
  // acq_rel makes every other thread's earlier use of the item visible to the thread that deletes
  // it at zero.
  const ULONG left = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

HRESULT ServiceItem::GetItemType(LONG* itemType) {
  if (itemType == nullptr) return E_POINTER;
  *itemType = itemType_;
  return S_OK;
}

HRESULT ServiceItem::EnumChildItems(IEnumWiaItem** children) {
  if (children == nullptr) return E_POINTER;
  std::vector<WiaPtr<IWiaItem>> items;
  // Each child gets its own reference, so the enumerator's snapshot keeps items alive even if they
  // are detached meanwhile.
  for (const auto& child : children_) items.push_back(WiaPtr<IWiaItem>::Share(child.Get()));
  *children = MakeWia<ItemEnumerator>(std::move(items)).Detach();
  return S_OK;
}

HRESULT ServiceItem::DeleteItem(LONG /*flags*/) {
  if (itemType_ & WiaItemTypeDeleted) return WIA_ERROR_ITEM_DELETED;
  if (parent_ == nullptr) return WIA_ERROR_INVALID_COMMAND;  // a device cannot delete itself
  // The behaviour may Detach this item, dropping the parent's reference, which can be the last
  // one; this keeps the item alive until Delete returns.
  const WiaPtr<ServiceItem> keep = WiaPtr<ServiceItem>::Share(this);
  return behaviour_->Delete(*this);
}

HRESULT ServiceItem::FindItemByName(LONG /*flags*/, const std::string& fullItemName, IWiaItem** item) {
  if (item == nullptr) return E_POINTER;
  *item = nullptr;
  // Searches depth-first over descendants only, comparing live full names; the first match wins
  // and the item itself never matches.
  for (const auto& child : children_) {
    if (child->FullName() == fullItemName) {
      *item = WiaPtr<IWiaItem>::Share(child.Get()).Detach();
      return S_OK;
    }
    // A failed recursive search leaves `*item` as nullptr, so S_FALSE always comes with no item.
    if (child->FindItemByName(0, fullItemName, item) == S_OK) return S_OK;
  }
  return S_FALSE;
}

HRESULT ServiceItem::DeviceDlg(HWND parent, LONG flags, LONG /*intent*/, std::vector<WiaPtr<IWiaItem>>* selected) {
  if (selected == nullptr) return E_POINTER;
  selected->clear();
  // Only a root that was given a dialog runs one; the list is cleared first so callers see it
  // empty on any failure.
  if (this->parent_ != nullptr || dialog_ == nullptr) return WIA_ERROR_INVALID_COMMAND;
  return dialog_->Run(*this, parent, flags, selected);
}

HRESULT ServiceItem::DeviceCommand(LONG /*flags*/, const GUID& command, IWiaItem** createdItem) {
  // Cleared first so the caller sees no item whenever the command fails or creates nothing.
  if (createdItem != nullptr) *createdItem = nullptr;
  if (itemType_ & WiaItemTypeDeleted) return WIA_ERROR_ITEM_DELETED;
  const HRESULT hr = behaviour_->Command(*this, command, createdItem);
  // Every device is in step with itself: synchronising needs no work unless a device says so.
  if (hr == WIA_ERROR_INVALID_COMMAND && command == WIA_CMD_SYNCHRONIZE) return S_OK;
  return hr;
}

HRESULT ServiceItem::GetRootItem(IWiaItem** root) {
  if (root == nullptr) return E_POINTER;
  *root = WiaPtr<IWiaItem>::Share(&Root()).Detach();
  return S_OK;
}

PROPID ServiceItem::IdOf(const PROPSPEC& which) {
  // Properties go by id only; a name matches nothing.
  return which.ulKind == PRSPEC_PROPID ? which.propid : 0;
}

HRESULT ServiceItem::ReadMultiple(ULONG count, const PROPSPEC names[], PROPVARIANT values[]) {
  if (count > 0 && (names == nullptr || values == nullptr)) return E_POINTER;
  // The device's current values are pulled in before any are read.
  behaviour_->Refresh(properties_);
  ULONG found = 0;
  for (ULONG i = 0; i < count; ++i) {
    const PropertyEntry* entry = properties_.Find(IdOf(names[i]));
    // Unknown ids read as an empty value; the call answers S_FALSE when no id matched, which
    // includes a count of 0.
    values[i] = entry ? entry->value : PROPVARIANT{};
    found += entry != nullptr;
  }
  return found > 0 ? S_OK : S_FALSE;
}

HRESULT ServiceItem::WriteMultiple(ULONG count, const PROPSPEC names[], const PROPVARIANT values[],
                                   PROPID /*firstNameId*/) {
  if (count > 0 && (names == nullptr || values == nullptr)) return E_POINTER;
  if (itemType_ & WiaItemTypeDeleted) return WIA_ERROR_ITEM_DELETED;
  behaviour_->Refresh(properties_);
  std::vector<PropertyWrite> writes;
  for (ULONG i = 0; i < count; ++i) {
    const PROPID id = IdOf(names[i]);
    // Every write is checked before any is applied, so one bad value rejects the whole batch: if
    // the second of three fails, none is written.
    if (Failed(properties_.Check(id, values[i]))) return E_INVALIDARG;
    writes.emplace_back(id, values[i]);
  }
  const HRESULT hr = behaviour_->Apply(properties_, writes);
  // Refreshing after Apply makes the table show what the device kept, also when Apply failed.
  behaviour_->Refresh(properties_);
  return hr;
}

HRESULT ServiceItem::GetPropertyAttributes(ULONG count, const PROPSPEC names[], ULONG flags[], PROPVARIANT values[]) {
  if (count > 0 && (names == nullptr || flags == nullptr || values == nullptr)) return E_POINTER;
  behaviour_->Refresh(properties_);
  ULONG found = 0;
  for (ULONG i = 0; i < count; ++i) {
    const PropertyEntry* entry = properties_.Find(IdOf(names[i]));
    flags[i] = entry ? entry->flags : 0;
    // The second array receives the allowed values, not the current ones.
    values[i] = entry ? entry->allowed : PROPVARIANT{};
    found += entry != nullptr;
  }
  return found > 0 ? S_OK : S_FALSE;
}

HRESULT ServiceItem::GetCount(ULONG* count) {
  if (count == nullptr) return E_POINTER;
  *count = static_cast<ULONG>(properties_.Count());
  return S_OK;
}

HRESULT ServiceItem::idtGetBandedData(WIA_DATA_TRANSFER_INFO* info, IWiaDataCallback* callback) {
  if (info == nullptr || callback == nullptr) return E_POINTER;
  // The caller must fill ulSize with the structure's size; any other size is rejected.
  if (info->ulSize != sizeof(WIA_DATA_TRANSFER_INFO)) return E_INVALIDARG;
  if (itemType_ & WiaItemTypeDeleted) return WIA_ERROR_ITEM_DELETED;
  const WiaPtr<ServiceItem> keep = WiaPtr<ServiceItem>::Share(this);  // the callback may let go of us
  return behaviour_->Transfer(*this, *info, callback);
}

}  // namespace wiaservice
