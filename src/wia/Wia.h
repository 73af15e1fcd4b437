// TOVWia: acquisition through the WIA interface set. The device service behind it is not
// part of this build yet, so the engine sees no devices: every lookup finds nothing, every
// connection and transfer fails, and properties read as empty. The interface is the one the
// acquisition front-end and the input/output component use; the operations they call are
// virtual so that the front-end can be exercised against a recording device in tests.
#pragma once

#include "framework/Variant.h"

#include <cstdint>
#include <functional>
#include <string>

class TComponent;
class TOVBitmap;
class TIOParams;
class TOVWiaItem;  // an item of the connected device's tree; nullptr means the default item

enum TOVWiaDeviceType : std::uint8_t { ovwScanner, ovwDigitalCamera, ovwStreamingVideo };

struct TOVWiaDeviceInfo {
  std::string Name, ID;
  TOVWiaDeviceType DeviceType = ovwScanner;
  std::string DriverVersion, PortName, ServerName, Vendor;
};

// Each complete page of a transfer, in the shape of the library's per-image callback.
using TOVWiaGetPageEvent = std::function<void(TOVBitmap* Bitmap, TIOParams*& IOParams, int ImDpiX, int ImDpiY)>;
// Progress of a transfer in per cent; returning false stops it.
using TOVWiaProgressEvent = std::function<bool(int per)>;

class TOVWia {
 public:
  explicit TOVWia(TComponent* Owner = nullptr) : fOwner(Owner) {}
  TOVWia(const TOVWia&) = delete;
  TOVWia& operator=(const TOVWia&) = delete;
  virtual ~TOVWia() = default;

  virtual int DevicesInfoCount() { return 0; }
  // nullptr for an index outside the device list.
  virtual const TOVWiaDeviceInfo* GetDevicesInfo(int idx);
  // -1 when no device has that name.
  virtual int SourceNameToIndex(const std::string& sName);
  virtual bool ConnectTo(int Idx);
  virtual bool ConnectTo(const std::string& sName);
  virtual bool ConnectToUsingDialog() { return false; }
  virtual bool ShowAcquireDialog(bool SystemDialog);
  virtual int ConnectedDeviceIndex() { return -1; }

  virtual Variant GetDeviceProperty(std::uint32_t PropId);
  virtual bool SetDeviceProperty(std::uint32_t PropId, std::int32_t val);
  virtual Variant GetItemProperty(std::uint32_t PropId, TOVWiaItem* item = nullptr);
  virtual bool SetItemProperty(std::uint32_t PropId, std::int32_t val, TOVWiaItem* item = nullptr);

  virtual bool Transfer(TOVWiaItem* item, bool MultiPage);

  TComponent* Owner() const { return fOwner; }
  // Where the next transfer puts its image; not owned.
  TOVBitmap* ProcessingBitmap = nullptr;
  TOVWiaGetPageEvent OnGetPage;
  TOVWiaProgressEvent OnProgress;

 private:
  TComponent* fOwner;
};
