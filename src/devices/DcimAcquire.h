// TOVDcimAcquire: acquisition from camera memory cards, cameras and phones. Every storage of
// a portable device that holds a DCIM picture folder is a source; an acquisition reads the
// image files found below that folder (one, or all of them), and can copy them to a folder
// and delete them from the device. Devices come from TOVPortableDevices, created on the first
// enumeration over the locations set here.
//
// The operations the acquisition front-end uses are virtual, so that it can be exercised
// against recorded sources in tests.
#pragma once

#include "devices/PortableDevices.h"
#include "framework/Events.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TComponent;
class TOVBitmap;
class TIOParams;

struct TOVPortableDevicesSource {
  std::string Name;  // shown to the user
  std::string Path;  // the picture folder's path on the device
  std::string DeviceID, DeviceName, FolderID;
  bool IsDrive = false;
};

// Each acquired image, in the shape of the library's per-image callback.
using TOVDcimGetImageEvent = std::function<void(TOVBitmap* Bitmap, TIOParams*& IOParams, int ImDpiX, int ImDpiY)>;

class TOVDcimAcquire {
 public:
  explicit TOVDcimAcquire(TComponent* Owner = nullptr);
  TOVDcimAcquire(const TOVDcimAcquire&) = delete;
  TOVDcimAcquire& operator=(const TOVDcimAcquire&) = delete;
  virtual ~TOVDcimAcquire();

  TComponent* Owner() const { return fOwner; }

  // Where devices are looked for; takes effect at the next enumeration (Refresh).
  const TOVDeviceLocations& DeviceLocations() const { return fLocations; }
  void SetDeviceLocations(TOVDeviceLocations locations);

  // Forgets the source list and enumerates again.
  bool Refresh();
  virtual int SourceCount();
  // An empty record for an index outside the list.
  virtual TOVPortableDevicesSource GetSources(int Index);
  // The source of the selected device and folder; 0 when none matches, -1 while the list is empty.
  virtual int SelectedSource();
  // Makes camera cards the owner's selected interface; an index outside the list selects
  // nothing new.
  virtual void SetSelectedSource(int Index);
  // By name or device name (ignoring case), then as a drive ("E", "E:\"); below 0 when none.
  virtual int SourceNameToIndex(const std::string& Name);

  // Patterns of the files to acquire ("*.JPG;*.PNG"); empty means every format the library
  // reads or writes, and video files.
  const std::string& AcquireFormats() const { return fAcquireFormats; }
  void SetAcquireFormats(const std::string& value) { fAcquireFormats = value; }
  // May be set from a progress handler: the acquisition stops after the current file.
  bool Aborting() const { return fAborting.load(); }
  void SetAborting(bool value) { fAborting.store(value); }

  bool Acquire(TOVBitmap* DestBitmap, TIOParams* DestIOParams);
  bool Acquire(const TOVDcimGetImageEvent& OnGetImage, const TOVProgressEvent& OnProgress);
  bool CopyImages(const std::string& sDestPath, const TOVProgressEvent& OnProgress, bool bDeleteFromSource);
  virtual bool AcquireEx(bool bMultiple, TOVBitmap* DestBitmap, TIOParams* DestIOParams,
                         const TOVDcimGetImageEvent& OnGetImage, const std::string& sDestPath, bool bDeleteFromSource,
                         const TOVProgressEvent& OnProgress);

  TOVPortableDeviceLogEvent OnLog() const { return fOnLog; }
  void SetOnLog(TOVPortableDeviceLogEvent handler);

 protected:
  // The component the sources come from; tests substitute one.
  virtual std::unique_ptr<TOVPortableDevices> CreatePortableDevices();
  TOVPortableDevices* PortableDevices() const { return fPortableDevices.get(); }

 private:
  bool EnumerateSources();
  void AddSourcesOf(const TOVPortableDevice& device);
  std::string FilePatterns() const;
  void Log(const std::string& text) const;
  bool ReadIntoImage(const TOVWPDObject& file, TOVBitmap& image, TIOParams* DestIOParams,
                     const TOVDcimGetImageEvent& OnGetImage);
  void CopyToFolder(const TOVWPDObject& file, const std::string& destFolder, bool deleteFromSource);

  TComponent* fOwner;
  std::string fAcquireFormats;
  std::atomic<bool> fAborting{false};
  std::string fSelectedDeviceID;
  std::string fSelectedFolderID;
  bool fSourcesInitialized = false;
  std::vector<TOVPortableDevicesSource> fSources;
  TOVPortableDeviceLogEvent fOnLog;
  TOVDeviceLocations fLocations;
  std::unique_ptr<TOVPortableDevices> fPortableDevices;
};
