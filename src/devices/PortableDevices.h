// TOVPortableDevices: cameras, phones and memory cards as the file system shows them. A device
// is a mounted removable volume (see MountedVolumes.h) or one of the extra roots a caller
// names; its root-level objects are its storages: the root itself when it holds a DCIM folder
// (a camera card), otherwise its top-level folders (a phone mounted through an MTP file
// system shows one folder per storage). Every device is a drive of the file system.
//
// Devices that speak the media transfer protocol directly are not reached: mount them with an
// MTP file system and name the mount folder as an extra root.
//
// The operations are virtual so that another kind of device can stand behind the same calls.
#pragma once

#include "devices/PortableDeviceTypes.h"

#include <string>
#include <vector>

class TStream;

struct TOVDeviceLocations {
  std::vector<std::string> MountTables{"/proc/self/mounts", "/etc/mtab"};  // the first readable one counts
  std::vector<std::string> MountFolders{"/media", "/run/media", "/mnt"};
  std::vector<std::string> ExtraRoots;  // each one a device, named after its folder
};

class TOVPortableDevices : public TObject {
 public:
  explicit TOVPortableDevices(TOVDeviceLocations locations = {}) : fLocations(std::move(locations)) {}
  TOVPortableDevices(const TOVPortableDevices&) = delete;
  TOVPortableDevices& operator=(const TOVPortableDevices&) = delete;

  const TOVDeviceLocations& Locations() const { return fLocations; }
  void SetLocations(TOVDeviceLocations locations) { fLocations = std::move(locations); }

  // Lists the devices again; false when there is nothing to look at (no mount table can be
  // read and no extra root is named).
  virtual bool RefreshDevices();
  virtual int DeviceCount() { return static_cast<int>(fDevices.size()); }
  // An empty record outside the list.
  virtual TOVPortableDevice GetDevices(int Index);

  // Fills the object list with the folder's objects of the given types (below it as well with
  // IncludeSubFolders); an empty folder identifier means the device's root, whose objects
  // are its storages.
  virtual bool NavigateToFolderID(const std::string& DeviceID, const std::string& FolderID, bool IncludeSubFolders,
                                  TOVWPDObjectTypes Types);
  virtual int ObjectCount() { return static_cast<int>(fObjects.size()); }
  virtual TOVWPDObject GetObjects(int Index);

  // The identifier of the folder at `Path` (storage name, then folder names, separated by
  // '/'; names compared ignoring case when no exact one exists), or "".
  virtual std::string PathToFolderID(const std::string& DeviceID, const std::string& Path);
  // Fills the object list with the files below the folder whose extensions match the
  // patterns ("*.JPG;*.PNG"), down to MaxDepth folder levels (0: the folder alone; -1: any).
  // Symbolic links are not followed.
  virtual bool FindFilesOfType(const std::string& DeviceID, const std::string& FolderID,
                               const std::string& FileExtensions, int MaxDepth);

  // Thumbnails are not kept apart from the files on a file system: asking for one fails.
  virtual bool CopyStreamFromDevice(const std::string& DeviceID, const std::string& ObjectID, TStream& Stream,
                                    bool Thumbnail);
  // Writes the whole file under a temporary name beside DestFilename, flushes it, checks that
  // it is as long as the original and moves it into place, so a failed copy leaves nothing
  // behind. An existing DestFilename (a link included) is never replaced: the copy then fails.
  // MoveFile removes the object from the device after a complete copy.
  virtual bool CopyFileFromDevice(const std::string& DeviceID, const std::string& ObjectID,
                                  const std::string& DestFilename, bool Thumbnail, bool MoveFile);
  // A folder with contents goes only with DeleteSubObjects; a storage or the root never goes.
  virtual bool DeleteFromDevice(const std::string& DeviceID, const std::string& ObjectID, bool DeleteSubObjects);

  TOVPortableDeviceLogEvent OnLog;

 protected:
  void Log(const std::string& text);
  // The root folder of a listed device, or "".
  std::string DeviceRoot(const std::string& DeviceID) const;
  // The file-system path of an object of a listed device, or "" (with a log line).
  std::string ObjectPath(const std::string& DeviceID, const std::string& ObjectID);

  std::vector<TOVWPDObject> fObjects;

 private:
  std::vector<TOVWPDObject> Storages(const TOVPortableDevice& device);
  void AddFolderObjects(const TOVPortableDevice& device, const std::string& folderID, bool recurse,
                        TOVWPDObjectTypes types);
  void AddMatchingFiles(const TOVPortableDevice& device, const std::string& folderID, const std::string& patterns,
                        int depthLeft);
  const TOVPortableDevice* FindDevice(const std::string& DeviceID) const;

  TOVDeviceLocations fLocations;
  std::vector<TOVPortableDevice> fDevices;
};
