// The WIA interfaces: device manager, device-info enumerator, items and their enumerator,
// property storage, data transfer, and the two callbacks a client implements (data and events).
//
// Shapes follow the published interfaces; where those hand out memory the caller frees by hand
// (text, item arrays, property values), these use std::string, std::vector and WiaPtr, so no
// caller can leak. Every out-pointer to an interface carries one reference: receive it with
// WiaPtr::Receive().
#pragma once

#include "wia/interface/WiaCom.h"
#include "wia/interface/WiaPropVariant.h"

#include <string>
#include <vector>

namespace wia {

class IWiaItem;
class IWiaEventCallback;
class IWiaDataCallback;

// Properties of an item or of a device-info record.
class IWiaPropertyStorage : public IUnknown {
 public:
  static constexpr IID kIID{0x98b5e8a0, 0x29cc, 0x491a, {0xaa, 0xc0, 0xe6, 0xdb, 0x4f, 0xdc, 0xce, 0xb6}};

  // Reads count properties into values[0..count). S_OK when at least one exists; properties
  // that do not exist read as VT_EMPTY; S_FALSE when none of them exists.
  virtual HRESULT ReadMultiple(ULONG count, const PROPSPEC specs[], PROPVARIANT values[]) = 0;
  // Writes all or nothing: E_INVALIDARG when a value is not allowed by the property's attributes
  // (kind, range, list, flags) or the property is read-only or unknown.
  virtual HRESULT WriteMultiple(ULONG count, const PROPSPEC specs[], const PROPVARIANT values[],
                                PROPID firstNameId) = 0;
  // Access flags (WIA_PROP_*) and allowed values: for WIA_PROP_RANGE an integer (or real) vector
  // min, nominal, max, step; for WIA_PROP_LIST an integer vector count, nominal, values... or a
  // class-id vector of the values; for WIA_PROP_FLAG an integer vector nominal, valid bits.
  virtual HRESULT GetPropertyAttributes(ULONG count, const PROPSPEC specs[], ULONG flags[], PROPVARIANT values[]) = 0;
  // Number of properties in the storage.
  virtual HRESULT GetCount(ULONG* count) = 0;
};

class IEnumWiaItem : public IUnknown {
 public:
  static constexpr IID kIID{0x5e8383fc, 0x3391, 0x11d2, {0x9a, 0x33, 0x00, 0xc0, 0x4f, 0xa3, 0x61, 0x45}};

  // Up to count items into items[]; *fetched (may be nullptr when count is 1) says how many.
  // S_FALSE when fewer than count were left.
  virtual HRESULT Next(ULONG count, IWiaItem** items, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT GetCount(ULONG* count) = 0;
};

class IEnumWIA_DEV_INFO : public IUnknown {
 public:
  static constexpr IID kIID{0x5e38b83c, 0x8cf1, 0x11d1, {0xbf, 0x92, 0x00, 0x60, 0x08, 0x1e, 0xd8, 0x11}};

  // Up to count device-info storages (WIA_DIP_* properties); S_FALSE when fewer were left.
  virtual HRESULT Next(ULONG count, IWiaPropertyStorage** infos, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT GetCount(ULONG* count) = 0;
};

// A node of a device's item tree: the root (the device), folders, and image items. Every item
// also answers IWiaPropertyStorage, and image items IWiaDataTransfer, through QueryInterface.
class IWiaItem : public IUnknown {
 public:
  static constexpr IID kIID{0x4db1ad10, 0x3391, 0x11d2, {0x9a, 0x33, 0x00, 0xc0, 0x4f, 0xa3, 0x61, 0x45}};

  virtual HRESULT GetItemType(LONG* itemType) = 0;  // WiaItemType* flags
  virtual HRESULT EnumChildItems(IEnumWiaItem** children) = 0;
  // Removes the item from its device; it keeps answering with WiaItemTypeDeleted in its type.
  virtual HRESULT DeleteItem(LONG flags) = 0;
  // The item whose WIA_IPA_FULL_ITEM_NAME is fullItemName, searched below this item.
  virtual HRESULT FindItemByName(LONG flags, const std::string& fullItemName, IWiaItem** item) = 0;
  // The device's own dialog for choosing what to acquire (call it on the root item). On S_OK
  // `selected` holds the chosen items; S_FALSE when the user cancelled.
  virtual HRESULT DeviceDlg(HWND parent, LONG flags, LONG intent, std::vector<WiaPtr<IWiaItem>>* selected) = 0;
  // A WIA_CMD_* command. *createdItem (when not nullptr) receives an item the command created,
  // or nullptr.
  virtual HRESULT DeviceCommand(LONG flags, const GUID& command, IWiaItem** createdItem) = 0;
  virtual HRESULT GetRootItem(IWiaItem** root) = 0;
};

// What idtGetBandedData is asked for; every field but ulSize 0 lets the service choose.
struct WIA_DATA_TRANSFER_INFO {
  ULONG ulSize = sizeof(WIA_DATA_TRANSFER_INFO);
  ULONG ulSection = 0;
  ULONG ulBufferSize = 0;
  std::int32_t bDoubleBuffer = 0;
  ULONG ulReserved1 = 0;
  ULONG ulReserved2 = 0;
  ULONG ulReserved3 = 0;
};
static_assert(sizeof(WIA_DATA_TRANSFER_INFO) == 28);

// The transfer of an image item's data in bands through IWiaDataCallback.
class IWiaDataTransfer : public IUnknown {
 public:
  static constexpr IID kIID{0xa6cef998, 0xa5b0, 0x11d2, {0xa0, 0x8f, 0x00, 0xc0, 0x4f, 0x72, 0xdc, 0x3c}};

  // Delivers the item in its WIA_IPA_FORMAT through `callback`, inside this call and on the
  // calling thread: IT_MSG_DATA_HEADER, then IT_MSG_DATA bands (and IT_MSG_STATUS), with
  // IT_MSG_NEW_PAGE between pages of a TYMED_MULTIPAGE_CALLBACK transfer, and IT_MSG_TERMINATION
  // at the end. A callback result other than S_OK ends the transfer, which then returns S_FALSE
  // (the transfer was cancelled); device failures return WIA_ERROR_* codes.
  virtual HRESULT idtGetBandedData(WIA_DATA_TRANSFER_INFO* info, IWiaDataCallback* callback) = 0;
};

// The bytes of IT_MSG_DATA_HEADER.
struct WIA_DATA_CALLBACK_HEADER {
  LONG lSize = sizeof(WIA_DATA_CALLBACK_HEADER);
  GUID guidFormatID;
  LONG lBufferSize = 0;  // total size when known, else 0
  LONG lPageCount = 0;   // pages when known (feeder: 0 = unknown)
};
static_assert(sizeof(WIA_DATA_CALLBACK_HEADER) == 28);

// BandedDataCallback messages.
inline constexpr LONG IT_MSG_DATA_HEADER = 1;
inline constexpr LONG IT_MSG_DATA = 2;
inline constexpr LONG IT_MSG_STATUS = 3;
inline constexpr LONG IT_MSG_TERMINATION = 4;
inline constexpr LONG IT_MSG_NEW_PAGE = 5;
// IT_MSG_STATUS status bits.
inline constexpr LONG IT_STATUS_TRANSFER_FROM_DEVICE = 0x1;
inline constexpr LONG IT_STATUS_PROCESSING_DATA = 0x2;
inline constexpr LONG IT_STATUS_TRANSFER_TO_CLIENT = 0x4;

// Implemented by the client: receives the data of idtGetBandedData.
class IWiaDataCallback : public IUnknown {
 public:
  static constexpr IID kIID{0xa558a866, 0xa5b0, 0x11d2, {0xa0, 0x8f, 0x00, 0xc0, 0x4f, 0x72, 0xdc, 0x3c}};

  // IT_MSG_DATA_HEADER: buffer holds a WIA_DATA_CALLBACK_HEADER (length = its size).
  // IT_MSG_DATA: `length` bytes of image data at `buffer`, meant for `offset` in the page.
  // IT_MSG_NEW_PAGE: the page so far is complete and another follows (lOffset holds the number
  // of the finished page, counting from 0). IT_MSG_TERMINATION: the transfer is complete.
  // Returning S_FALSE or an error asks the service to stop.
  virtual HRESULT BandedDataCallback(LONG message, LONG status, LONG percentComplete, LONG offset, LONG length,
                                     LONG reserved, LONG resLength, BYTE* buffer) = 0;
};

// Implemented by the client: receives the device events it registered for.
class IWiaEventCallback : public IUnknown {
 public:
  static constexpr IID kIID{0xae6287b0, 0x0084, 0x11d2, {0x97, 0x3b, 0x00, 0xa0, 0xc9, 0x06, 0x8f, 0x2e}};

  virtual HRESULT ImageEventCallback(const GUID& eventGuid, const std::string& eventDescription,
                                     const std::string& deviceId, const std::string& deviceDescription,
                                     DWORD deviceType, const std::string& fullItemName, ULONG* eventType,
                                     ULONG reserved) = 0;
};

class IWiaDevMgr : public IUnknown {
 public:
  static constexpr IID kIID{0x5eb2502a, 0x8cf1, 0x11d1, {0xbf, 0x92, 0x00, 0x60, 0x08, 0x1e, 0xd8, 0x11}};

  // The devices, in a fixed order, as device-info storages (WIA_DEVINFO_ENUM_LOCAL).
  virtual HRESULT EnumDeviceInfo(LONG flags, IEnumWIA_DEV_INFO** devices) = 0;
  // Connects to the device with that WIA_DIP_DEV_ID: its root item.
  virtual HRESULT CreateDevice(const std::string& deviceId, IWiaItem** root) = 0;
  // The system's device selection dialog. deviceType 0 = all (else StiDeviceType*). S_OK with
  // *deviceId set; S_FALSE when the user cancelled; WIA_S_NO_DEVICE_AVAILABLE without devices.
  virtual HRESULT SelectDeviceDlgID(HWND parent, LONG deviceType, LONG flags, std::string* deviceId) = 0;
  // Subscribes `callback` to `event` of one device (deviceId) or of all (empty deviceId). The
  // subscription lasts until the object returned in *registration is released.
  virtual HRESULT RegisterEventCallbackInterface(LONG flags, const std::string& deviceId, const GUID& event,
                                                 IWiaEventCallback* callback, IUnknown** registration) = 0;
};

}  // namespace wia
