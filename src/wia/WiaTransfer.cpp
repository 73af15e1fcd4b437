// Transfer: medium and format of the item, the take-picture step of cameras, and the banded
// transfer whose pages the page handler decodes.
#include "wia/Wia.h"
#include "wia/WiaDataCallback.h"

#include <chrono>
#include <thread>

namespace {

constexpr int kSynchronizeAttempts = 50;
constexpr auto kSynchronizePause = std::chrono::milliseconds(100);

bool InTree(const TOVWiaItem& node, const TOVWiaItem* item) {
  if (&node == item) return true;
  for (const auto& child : node.Children)
    if (InTree(*child, item)) return true;
  return false;
}

}  // namespace

TOVWiaItem* TOVWia::TakeNewPicture(TOVWiaItem* item, std::unique_ptr<TOVWiaItem>& created) {
  fLastEvent.store(oveNone);
  wia::WiaPtr<wia::IWiaItem> createdRef;
  // A device that cannot take pictures (a scanner) refuses the command; that is no failure here.
  fRoot->This->DeviceCommand(0, wia::WIA_CMD_TAKE_PICTURE, createdRef.Receive());
  if (ConnectedToCamera()) {
    for (int attempt = 0; attempt < kSynchronizeAttempts; ++attempt) {
      wia::WiaPtr<wia::IWiaItem> synchronized;
      fRoot->This->DeviceCommand(0, wia::WIA_CMD_SYNCHRONIZE, synchronized.Receive());
      if (synchronized) createdRef = std::move(synchronized);
      if (fLastEvent.load() != oveNone) break;
      std::this_thread::sleep_for(kSynchronizePause);
    }
    // Rebuilding frees the nodes of the old tree; an item that was one of them is gone with it.
    if (item != nullptr && InTree(*fRoot, item)) item = nullptr;
    UpdateItems();
    if (TOVWiaItem* newest = DefaultItem(true)) item = newest;
  }
  if (createdRef) {
    created = std::make_unique<TOVWiaItem>();
    created->This = std::move(createdRef);
    wia::LONG type = 0;
    if (wia::Succeeded(created->This->GetItemType(&type))) created->ItemType = WiaItemTypeToSet(type);
    item = created.get();
  }
  return item;
}

bool TOVWia::Transfer(TOVWiaItem* item, bool MultiPage) {
  if (!fIWiaDevMgr) return false;
  EnsureConnected();
  TOVWiaItem* resolved = ResolveItem(item);
  if (resolved == nullptr && !(fTakePicture && fRoot)) return false;

  if (resolved != nullptr) {
    if (!MultiPage || !SetItemProperty(wia::WIA_IPA_TYMED, wia::TYMED_MULTIPAGE_CALLBACK, resolved))
      SetItemProperty(wia::WIA_IPA_TYMED, wia::TYMED_CALLBACK, resolved);
  }

  TOVWiaItem* toTransfer = resolved;
  std::unique_ptr<TOVWiaItem> created;  // an item the device made for the picture
  if (fTakePicture) {
    toTransfer = TakeNewPicture(toTransfer, created);
    if (toTransfer == nullptr) return false;
  }

  const wia::PROPVARIANT format =
      wia::PROPVARIANT::Clsid(fTransferFormat == ovtfJpeg ? wia::WiaImgFmt_JPEG : wia::WiaImgFmt_MEMORYBMP);
  WriteProperty(toTransfer, wia::WIA_IPA_FORMAT, format);

  const auto transfer = wia::QueryAs<wia::IWiaDataTransfer>(toTransfer->This.Get());
  if (!transfer) return false;
  const auto callback = wia::MakeWia<TWiaDataCallBack>();
  callback->OnGetPage = [this](const wia::WIA_DATA_CALLBACK_HEADER* header, TWiaPageBuffer& page) {
    return OnPage(*header, page);
  };
  callback->OnProgress = OnProgress;
  wia::WIA_DATA_TRANSFER_INFO info;
  const wia::HRESULT hr = transfer->idtGetBandedData(&info, callback.Get());
  callback->OnGetPage = nullptr;
  callback->OnProgress = nullptr;

  if (fTakePicture && fDeleteTakenPicture && ConnectedToCamera()) toTransfer->This->DeleteItem(0);
  return hr == wia::S_OK;
}
