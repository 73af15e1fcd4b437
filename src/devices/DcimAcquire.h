// TOVDcimAcquire: acquisition from camera memory cards and portable devices. The portable-
// device enumeration beneath it is not part of this build yet, so it lists no sources and
// every acquisition fails. The interface is the one the acquisition front-end uses; those
// operations are virtual so that the front-end can be exercised against recorded sources in
// tests.
#pragma once

#include "io/ProgressRec.h"

#include <cstdint>
#include <functional>
#include <string>

class TComponent;
class TOVBitmap;
class TIOParams;

struct TOVPortableDevicesSource {
  std::string Name;  // shown to the user
  std::string Path, DeviceID, DeviceName, FolderID;
  bool IsDrive = false;
};

// Each acquired image, in the shape of the library's per-image callback.
using TOVDcimGetImageEvent = std::function<void(TOVBitmap* Bitmap, TIOParams*& IOParams, int ImDpiX, int ImDpiY)>;

class TOVDcimAcquire {
 public:
  explicit TOVDcimAcquire(TComponent* Owner = nullptr) : fOwner(Owner) {}
  TOVDcimAcquire(const TOVDcimAcquire&) = delete;
  TOVDcimAcquire& operator=(const TOVDcimAcquire&) = delete;
  virtual ~TOVDcimAcquire() = default;

  virtual int SourceCount() { return 0; }
  // An empty record for an index outside the list.
  virtual TOVPortableDevicesSource GetSources(int Index);
  // Below 0 when no source has that name.
  virtual int SourceNameToIndex(const std::string& Name);
  // -1 while the list is empty.
  virtual int SelectedSource() { return -1; }
  virtual void SetSelectedSource(int Index);
  virtual bool AcquireEx(bool bMultiple, TOVBitmap* DestBitmap, TIOParams* DestIOParams,
                         const TOVDcimGetImageEvent& OnGetImage, const std::string& sDestPath, bool bDeleteFromSource,
                         const TOVProgressEvent& OnProgress);

  TComponent* Owner() const { return fOwner; }

 private:
  TComponent* fOwner;
};
