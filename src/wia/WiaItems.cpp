// The connected device's item tree: building it, the default item, the tree view, thumbnails
// and deleting items.
#include "bitmap/Bitmap.h"
#include "wia/Wia.h"

#include <array>
#include <cstring>

// Bit k of the device's type, for k from 0 to 17, becomes member k+1, so a type of 0x5 (bits 0 and
// 2) gives members 1 and 3. The removed and mask flags are tested on their own, by the library's
// constants.
TOVWiaItemType WiaItemTypeToSet(std::int32_t wiaType) {
  const auto bits = static_cast<std::uint32_t>(wiaType);
  TOVWiaItemType result;
  for (int k = 0; k <= 17; ++k)
    if ((bits & (1u << k)) != 0) result.Include(static_cast<TOVWiaItemTypeMember>(k + 1));
  if ((bits & static_cast<std::uint32_t>(wia::WiaItemTypeRemoved)) != 0) result.Include(witRemoved);
  if ((bits & static_cast<std::uint32_t>(wia::WiaItemTypeMask)) != 0) result.Include(witMask);
  return result;
}

namespace {

// A type that cannot be read gives the empty set, so the item then counts as neither image, folder
// nor deleted.
TOVWiaItemType CurrentType(wia::IWiaItem& item) {
  wia::LONG type = 0;
  if (wia::Failed(item.GetItemType(&type))) return {};
  return WiaItemTypeToSet(type);
}

bool IsFolder(wia::IWiaItem& item) {
  wia::LONG type = 0;
  return wia::Succeeded(item.GetItemType(&type)) && (type & wia::WiaItemTypeFolder) != 0;
}

// Depth first: the first child typed as image wins, and a folder is searched before its later
// siblings. With last set, children are walked from the end at every level, which gives the last
// image in that order.
TOVWiaItem* FindImageItem(TOVWiaItem& parent, bool last) {
  const std::size_t count = parent.Children.size();
  for (std::size_t i = 0; i < count; ++i) {
    TOVWiaItem& child = *parent.Children[last ? count - 1 - i : i];
    if (child.ItemType.Contains(witImage)) return &child;
    if (child.ItemType.Contains(witFolder))
      if (TOVWiaItem* found = FindImageItem(child, last)) return found;
  }
  return nullptr;
}

// The words of the tree view's descriptions, by member; the last two members have none.
constexpr std::array<const char*, 21> kTypeWords{
    " Free",     " Image",     " File",           " Folder",    " Root",      " Analyze", " Audio",
    " Device",   " Deleted",   " Disconnected",   " HPanorama", " VPanorama", " Burst",   " Storage",
    " Transfer", " Generated", " HasAttachments", " Video",     "",           " Removed", ""};

}  // namespace

// Enumeration stops at the first result other than S_OK, at a zero fetch count or at a null child;
// children appended before that stay in the tree.
void TOVWia::BuildItemTree(TOVWiaItem& item) {
  item.ItemType = CurrentType(*item.This);
  wia::WiaPtr<wia::IEnumWiaItem> children;
  if (wia::Failed(item.This->EnumChildItems(children.Receive())) || !children) return;
  for (;;) {
    wia::WiaPtr<wia::IWiaItem> child;
    wia::ULONG fetched = 0;
    if (children->Next(1, child.Receive(), &fetched) != wia::S_OK || fetched == 0 || !child) break;
    AppendItem(item, std::move(child));
  }
}

void TOVWia::AppendItem(TOVWiaItem& parent, wia::WiaPtr<wia::IWiaItem> reference) {
  if (!reference) return;
  auto item = std::make_unique<TOVWiaItem>();
  item->This = std::move(reference);
  // Folders recurse through BuildItemTree, so the whole subtree is built before the item joins its
  // parent.
  if (IsFolder(*item->This)) BuildItemTree(*item);
  else item->ItemType = CurrentType(*item->This);
  parent.Children.push_back(std::move(item));
}

void TOVWia::UpdateItems() {
  if (!fRoot) return;
  // Cleared first so the rebuild does not append beside the old children; items held from before
  // are destroyed along with them.
  fRoot->Children.clear();
  BuildItemTree(*fRoot);
}

TOVWiaItem* TOVWia::DefaultItem(bool last) { return fRoot ? FindImageItem(*fRoot, last) : nullptr; }

// A null item stands for the first image item of the tree.
TOVWiaItem* TOVWia::ResolveItem(TOVWiaItem* item) { return item != nullptr ? item : DefaultItem(false); }

void TOVWia::FillTreeView(IOVWiaTreeTarget& Items, bool IncludeDescription) {
  if (!EnsureConnected()) return;
  auto textOf = [&](TOVWiaItem& item) {
    std::string text = GetItemProperty(wia::WIA_IPA_ITEM_NAME, &item).ToString();
    if (IncludeDescription) {
      text += " ( ";
      // The index into kTypeWords is the member tested, and the empty words add nothing.
      for (std::size_t m = 0; m < kTypeWords.size(); ++m)
        if (item.ItemType.Contains(static_cast<TOVWiaItemTypeMember>(m))) text += kTypeWords[m];
      text += " )";
    }
    return text;
  };
  auto addChildren = [&](auto& self, TOVWiaItem& parent, int node) -> void {
    for (auto& child : parent.Children) {
      // A deleted item is skipped together with everything below it.
      if (IsItemDeleted(child.get())) continue;
      self(self, *child, Items.AddNode(node, textOf(*child), child.get()));
    }
  };
  const int top = Items.AddNode(IOVWiaTreeTarget::kNoParent, textOf(*fRoot), fRoot.get());
  addChildren(addChildren, *fRoot, top);
}

bool TOVWia::GetItemThumbnail(TOVWiaItem* item, TOVBitmap& destBitmap) {
  const Variant thumbnail = GetItemProperty(wia::WIA_IPC_THUMBNAIL, item);
  const std::int64_t width = GetItemProperty(wia::WIA_IPC_THUMB_WIDTH, item).ToInteger();
  const std::int64_t height = GetItemProperty(wia::WIA_IPC_THUMB_HEIGHT, item).ToInteger();
  const Variant::Array* bytes = thumbnail.AsArray();
  // Both sides are capped at 65535, so the size products below cannot overflow and the int casts
  // hold.
  if (bytes == nullptr || width <= 0 || height <= 0 || width > 65535 || height > 65535) return false;
  // Rows are bottom-up and padded to a multiple of 4 bytes; a short array is refused rather than
  // read past its end.
  const std::size_t rowBytes = (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3};
  const auto rows = static_cast<std::size_t>(height);
  // The last row need not carry its padding: width 10 and height 4 give rowBytes 32 and need
  // 32*3+30 = 126 bytes.
  if (bytes->size() < rowBytes * (rows - 1) + static_cast<std::size_t>(width) * 3) return false;
  if (!destBitmap.Allocate(static_cast<int>(width), static_cast<int>(height), ov24RGB)) return false;
  for (std::size_t r = 0; r < rows; ++r) {
    std::uint8_t* dest = destBitmap.ScanLine(static_cast<int>(rows - 1 - r));
    for (std::size_t x = 0; x < static_cast<std::size_t>(width) * 3; ++x)
      dest[x] = static_cast<std::uint8_t>((*bytes)[r * rowBytes + x].ToInteger());
  }
  return true;
}

bool TOVWia::DeleteItem(TOVWiaItem* item) {
  // Only the device is told; the item stays in the tree until UpdateItems rebuilds it.
  return item != nullptr && item->This && wia::Succeeded(item->This->DeleteItem(0));
}

bool TOVWia::IsItemDeleted(TOVWiaItem* item) {
  return item != nullptr && item->This && CurrentType(*item->This).Contains(witDeleted);
}
