// The records the portable-devices component hands out: a device, an object on it (a file or
// a folder), and the log event. Identifiers are opaque texts to callers; for the file-system
// devices of this build a device's identifier is its root folder and an object's identifier
// is its path below that root.
#pragma once

#include "framework/Object.h"
#include "framework/Set.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

enum TOVPortableDeviceType : std::uint8_t { ovpdUnknown, ovpdCamera, ovpdPhone, ovpdDrive };

struct TOVPortableDevice {
  std::string ID, FriendlyName, Description, Manufacturer;
  TOVPortableDeviceType DeviceType = ovpdUnknown;
  bool IsDrive = false;
};

enum TOVWPDObjectType : std::uint8_t { ovwFile, ovwFolder };
using TOVWPDObjectTypes = TSet<TOVWPDObjectType>;

struct TOVWPDObject {
  std::string ID, FriendlyName, Filename, Path;
  TOVWPDObjectType ObjectType = ovwFile;
  bool IsHidden = false;
  bool IsSystem = false;
  std::time_t DateCreated = 0;  // the status-change time where the file system keeps no birth time
  std::time_t DateModified = 0;
  std::uint64_t SizeBytes = 0;
};

using TOVPortableDeviceLogEvent = std::function<void(TObject* Sender, const std::string& Text)>;
