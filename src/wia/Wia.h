// TOVWia: acquisition through the WIA interface set (wia/interface). The engine reaches the
// device service library (WiaServiceLibrary.h) or works with a device manager it is given;
// without one it is inert and every operation reports failure.
//
// The session side lives in WiaDevices.cpp (device list, connections, dialogs, events),
// WiaItems.cpp (item tree, default item, tree view, thumbnail, deletion) and WiaProperties.cpp
// (reading, writing and attributes of properties); the transfer side in WiaTransfer.cpp, with
// the banded data callback (WiaDataCallback.h) and the page handler (WiaPageHandler.cpp).
// The operations the acquisition front-end calls are virtual so that the front-end can be
// exercised against a recording engine in tests.
#pragma once

#include "framework/Variant.h"
#include "platform/Module.h"
#include "wia/WiaTypes.h"
#include "wia/interface/Wia.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TComponent;
class TOVBitmap;
class TIOParams;
class TWiaEventCallBack;
class TWiaPageBuffer;

// Each complete page of a transfer, in the shape of the library's per-image callback.
using TOVWiaGetPageEvent = std::function<void(TOVBitmap* Bitmap, TIOParams*& IOParams, int ImDpiX, int ImDpiY)>;
// Progress of a transfer in per cent; returning false stops it.
using TOVWiaProgressEvent = std::function<bool(int per)>;
using TOVWiaOnProgress = TOVWiaProgressEvent;
class TOVWia;
using TOVWiaNotifyEvent = std::function<void(TOVWia* Sender)>;

// Where FillTreeView puts the item tree: a tree control seen through its node handles.
class IOVWiaTreeTarget {
 public:
  static constexpr int kNoParent = -1;
  // Adds a node under `parent` (kNoParent for a top-level node) and returns its handle.
  virtual int AddNode(int parent, const std::string& text, TOVWiaItem* data) = 0;

 protected:
  ~IOVWiaTreeTarget() = default;
};

class TOVWia {
 public:
  // Reaches the device service library; an engine without it is inert.
  explicit TOVWia(TComponent* Owner = nullptr);
  // Works with `manager` (nullptr: inert).
  TOVWia(TComponent* Owner, wia::WiaPtr<wia::IWiaDevMgr> manager);
  TOVWia(const TOVWia&) = delete;
  TOVWia& operator=(const TOVWia&) = delete;
  virtual ~TOVWia();

  // ---- devices and connections (WiaDevices.cpp)
  virtual int DevicesInfoCount();
  // nullptr for an index outside the device list.
  virtual const TOVWiaDeviceInfo* GetDevicesInfo(int idx);
  // -1 when no device has that name (compared without regard to case).
  virtual int SourceNameToIndex(const std::string& sName);
  virtual bool ConnectTo(int Idx);
  virtual bool ConnectTo(const std::string& sName);
  virtual bool ConnectToUsingDialog();
  virtual int ConnectedDeviceIndex() { return fCurrentIndex; }
  // The device's scan dialog; the item tree becomes the user's selection.
  virtual bool ShowAcquireDialog(bool SystemDialog);
  // The root item of the connected device; nullptr when not connected.
  TOVWiaItem* Device() const { return fRoot.get(); }
  bool HasDeviceManager() const { return static_cast<bool>(fIWiaDevMgr); }

  // ---- items (WiaItems.cpp)
  void UpdateItems();
  void FillTreeView(IOVWiaTreeTarget& Items, bool IncludeDescription);
  // True when the item had a thumbnail and destBitmap now holds it.
  bool GetItemThumbnail(TOVWiaItem* item, TOVBitmap& destBitmap);
  bool DeleteItem(TOVWiaItem* item);
  bool IsItemDeleted(TOVWiaItem* item);

  // ---- properties (WiaProperties.cpp); item nullptr = the default item
  virtual Variant GetDeviceProperty(std::uint32_t PropId);
  virtual bool SetDeviceProperty(std::uint32_t PropId, std::int32_t val);
  bool SetDevicePropertyVariant(std::uint32_t PropId, const Variant& val);
  virtual Variant GetItemProperty(std::uint32_t PropId, TOVWiaItem* item = nullptr);
  virtual bool SetItemProperty(std::uint32_t PropId, std::int32_t val, TOVWiaItem* item = nullptr);
  bool SetItemPropertyVariant(std::uint32_t PropId, const Variant& val, TOVWiaItem* item = nullptr);
  // `values` always receives a new record, filled as far as the attributes could be read.
  void GetItemPropertyAttrib(std::uint32_t PropId, TOVWiaItem* item, TOVWiaAttrib& attrib,
                             std::unique_ptr<TOVWiaValues>& values);

  // ---- transfer (WiaTransfer.cpp)
  virtual bool Transfer(TOVWiaItem* item, bool MultiPage);

  bool TakePicture() const { return fTakePicture; }
  void SetTakePicture(bool value) { fTakePicture = value; }
  bool DeleteTakenPicture() const { return fDeleteTakenPicture; }
  void SetDeleteTakenPicture(bool value) { fDeleteTakenPicture = value; }
  const std::string& SaveTransferBufferAs() const { return fSaveTransferBufferAs; }
  void SetSaveTransferBufferAs(const std::string& value) { fSaveTransferBufferAs = value; }
  TOVTransferFormat TransferFormat() const { return fTransferFormat; }
  void SetTransferFormat(TOVTransferFormat value) { fTransferFormat = value; }
  TOVWiaEvent LastEvent() const { return fLastEvent.load(); }

  TComponent* Owner() const { return fOwner; }

  // Where the next transfer puts its image; not owned.
  TOVBitmap* ProcessingBitmap = nullptr;
  TOVWProcessingInfo ProcessingInfo;
  TOVWiaGetPageEvent OnGetPage;
  TOVWiaProgressEvent OnProgress;
  // Fires after a device event (item created or deleted, tree updated), possibly on the
  // service's thread.
  TOVWiaNotifyEvent OnItemsTreeUpdated;

 private:
  friend class TWiaEventCallBack;
  friend class TOVWiaPageHandler;

  // sessions
  void RegisterEvents();
  void FillDevicesInfo();
  bool EnsureConnected();
  bool ConnectToDevice(int idx, bool selectInterface);
  void SelectWiaInterfaceOfOwner();
  void NoteEvent(TOVWiaEvent event);
  bool ConnectedToCamera() const;
  // items
  void BuildItemTree(TOVWiaItem& item);
  // A child of `parent` for `reference`, with its subtree when it is a folder.
  void AppendItem(TOVWiaItem& parent, wia::WiaPtr<wia::IWiaItem> reference);
  TOVWiaItem* ResolveItem(TOVWiaItem* item);
  TOVWiaItem* DefaultItem(bool last);
  // properties
  bool WriteProperty(TOVWiaItem* item, std::uint32_t PropId, const wia::PROPVARIANT& value);
  // transfer
  TOVWiaItem* TakeNewPicture(TOVWiaItem* item, std::unique_ptr<TOVWiaItem>& created);
  // Decodes one page; the bytes it has read may be given back to the system as it goes.
  bool OnPage(const wia::WIA_DATA_CALLBACK_HEADER& header, TWiaPageBuffer& page);

  // The service library stays loaded while anything it made is alive, so it goes last.
  platform::Module fServiceModule;
  wia::WiaPtr<wia::IWiaDevMgr> fIWiaDevMgr;
  std::vector<TOVWiaDeviceInfo> fDevicesInfo;
  std::unique_ptr<TOVWiaItem> fRoot;
  TComponent* fOwner;
  wia::WiaPtr<TWiaEventCallBack> fEventSink;
  wia::WiaPtr<wia::IUnknown> fEventCallBack1, fEventCallBack2, fEventCallBack3;
  bool fTakePicture = true;
  bool fDeleteTakenPicture = false;
  std::string fSaveTransferBufferAs;
  TOVTransferFormat fTransferFormat = ovtfDefault;
  int fCurrentIndex = 0;
  std::atomic<TOVWiaEvent> fLastEvent{oveNone};
  // Decodes pages when the caller gave no ProcessingBitmap.
  std::unique_ptr<TOVBitmap> fScratchBitmap;
};
