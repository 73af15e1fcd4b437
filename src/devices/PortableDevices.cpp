// Device discovery, folder navigation and searching over the file system.
#include "devices/PortableDevices.h"

#include "devices/DeviceObjectPaths.h"
#include "devices/FolderWalk.h"
#include "devices/MountedVolumes.h"
#include "io/FileFormatRegistry.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <dirent.h>
#include <memory>

namespace {

// Equal only when the lengths match and each byte pair agrees after std::tolower, so this ignores
// case only for letters that tolower folds byte by byte.
bool SameText(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

// The resolved form of the path, links and relative parts undone, or "" when it cannot be resolved
// or is not a folder; device identifiers are kept in this form.
std::string RealFolder(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
  struct stat info {};
  if (!resolved || stat(resolved.get(), &info) != 0 || !S_ISDIR(info.st_mode)) return {};
  return resolved.get();
}

using Entry = TFolderEntry;

// The entries of a folder, sorted by name, "." and ".." left out; links are reported as
// links (lstat), so callers can refuse to follow them.
std::vector<Entry> ListFolder(const std::string& folder) {
  std::vector<Entry> entries;
  struct CloseDir {
    void operator()(DIR* d) const { closedir(d); }
  };
  std::unique_ptr<DIR, CloseDir> dir(opendir(folder.c_str()));
  // A folder that cannot be opened lists as empty.
  if (!dir) return entries;
  while (const dirent* item = readdir(dir.get())) {
    const std::string name = item->d_name;
    if (name == "." || name == "..") continue;
    Entry entry{name, {}};
    // An entry that disappears between readdir and lstat is dropped.
    if (lstat(JoinPath(folder, name).c_str(), &entry.info) != 0) continue;
    entries.push_back(std::move(entry));
  }
  // Byte order, so "B" sorts before "a".
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return entries;
}

bool IsFolder(const Entry& e) { return S_ISDIR(e.info.st_mode); }
bool IsFile(const Entry& e) { return S_ISREG(e.info.st_mode); }

std::string ChildID(const std::string& parentID, const std::string& name) {
  return parentID.empty() ? name : parentID + "/" + name;
}

}  // namespace

void TOVPortableDevices::Log(const std::string& text) {
  if (OnLog) OnLog(this, text);
}

// Both lists are emptied first, so objects of an earlier listing never outlive it.
bool TOVPortableDevices::RefreshDevices() {
  fDevices.clear();
  fObjects.clear();
  // Readability is only probed here; the table actually parsed is the first that opens in
  // ReadMountedVolumes.
  const bool tableReadable = std::any_of(fLocations.MountTables.begin(), fLocations.MountTables.end(),
                                         [](const std::string& t) { return access(t.c_str(), R_OK) == 0; });
  if (!tableReadable && fLocations.ExtraRoots.empty()) {
    Log("No mount table can be read and no device folder is named");
    return false;
  }
  // Devices are keyed by their resolved root: a folder that is both mounted and named as an extra
  // root is listed once, under the mounted volume's label, since volumes are added first.
  auto add = [this](const std::string& folder, const std::string& name, const std::string& description) {
    const std::string root = RealFolder(folder);
    if (root.empty()) {
      Log("Device folder not found: " + folder);
      return;
    }
    if (FindDevice(root) != nullptr) return;
    TOVPortableDevice device;
    device.ID = root;
    device.FriendlyName = name;
    device.Description = description;
    device.DeviceType = ovpdDrive;
    device.IsDrive = true;
    fDevices.push_back(std::move(device));
    Log("Device found: " + name + " (" + root + ")");
  };
  for (const TOVMountedVolume& volume : ReadMountedVolumes(fLocations.MountTables, fLocations.MountFolders))
    add(volume.MountFolder, volume.Label, volume.FileSystem + " volume " + volume.Source);
  for (const std::string& folder : fLocations.ExtraRoots) {
    // The name is the last component after trailing slashes are dropped: "/home/u/phone/" gives
    // "phone", and "/" gives an empty name.
    std::string name = folder;
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    add(folder, name.substr(name.rfind('/') + 1), "folder " + folder);
  }
  return true;
}

TOVPortableDevice TOVPortableDevices::GetDevices(int Index) {
  // An index outside the list yields an empty record instead of failing.
  return Index >= 0 && Index < DeviceCount() ? fDevices[static_cast<std::size_t>(Index)] : TOVPortableDevice{};
}

TOVWPDObject TOVPortableDevices::GetObjects(int Index) {
  return Index >= 0 && Index < ObjectCount() ? fObjects[static_cast<std::size_t>(Index)] : TOVWPDObject{};
}

// The pointer points into fDevices and lasts only until RefreshDevices clears or grows the list.
const TOVPortableDevice* TOVPortableDevices::FindDevice(const std::string& DeviceID) const {
  for (const TOVPortableDevice& device : fDevices)
    if (device.ID == DeviceID) return &device;
  return nullptr;
}

std::string TOVPortableDevices::DeviceRoot(const std::string& DeviceID) const {
  const TOVPortableDevice* device = FindDevice(DeviceID);
  return device != nullptr ? device->ID : std::string();
}

std::string TOVPortableDevices::ObjectPath(const std::string& DeviceID, const std::string& ObjectID) {
  const std::string root = DeviceRoot(DeviceID);
  if (root.empty()) {
    Log("Unknown device: " + DeviceID);
    return {};
  }
  const std::string path = ResolveObjectPath(root, ObjectID);
  if (path.empty()) Log("Object not found on " + DeviceID + ": " + ObjectID);
  return path;
}

// The root is one storage when any top-level folder is named DCIM in any case; otherwise every
// top-level folder is a storage. Links to folders do not count, since the entries come from lstat.
std::vector<TOVWPDObject> TOVPortableDevices::Storages(const TOVPortableDevice& device) {
  const std::vector<Entry> entries = ListFolder(device.ID);
  auto storage = [&](const std::string& id, const std::string& name, const struct stat& info) {
    TOVWPDObject object;
    object.ID = id;
    object.FriendlyName = object.Filename = object.Path = name;
    object.ObjectType = ovwFolder;
    object.IsHidden = !name.empty() && name.front() == '.';
    object.DateCreated = info.st_ctime;
    object.DateModified = info.st_mtime;
    return object;
  };
  std::vector<TOVWPDObject> storages;
  const bool cardLayout = std::any_of(entries.begin(), entries.end(),
                                      [](const Entry& e) { return IsFolder(e) && SameText(e.name, "DCIM"); });
  if (cardLayout) {
    struct stat info {};
    // The result is not checked: on failure the record's dates stay 0.
    stat(device.ID.c_str(), &info);
    // The root-as-storage has the identifier ".", so its contents get identifiers such as
    // "./DCIM".
    storages.push_back(storage(".", device.FriendlyName, info));
    return storages;
  }
  // Each storage's identifier is its folder name.
  for (const Entry& e : entries)
    if (IsFolder(e)) storages.push_back(storage(e.name, e.name, e.info));
  return storages;
}

namespace {

TOVWPDObject MakeObject(const std::string& id, const std::string& devicePath, const Entry& e) {
  TOVWPDObject object;
  object.ID = id;
  object.FriendlyName = object.Filename = e.name;
  object.Path = devicePath;
  object.ObjectType = IsFolder(e) ? ovwFolder : ovwFile;
  // The name is never empty, since directory entries always have one.
  object.IsHidden = e.name.front() == '.';
  object.DateCreated = e.info.st_ctime;
  object.DateModified = e.info.st_mtime;
  // Only regular files get a size; folders report 0.
  object.SizeBytes = IsFile(e) ? static_cast<std::uint64_t>(e.info.st_size) : 0;
  return object;
}

// The path a user reads: storage name first, for the root-as-storage the device's name.
std::string DevicePath(const TOVPortableDevice& device, const std::string& id) {
  // With the friendly name "CARD", "." becomes "CARD" and "./DCIM/100" becomes "CARD/DCIM/100";
  // other identifiers already begin with the storage's name.
  if (id == ".") return device.FriendlyName;
  if (id.rfind("./", 0) == 0) return device.FriendlyName + id.substr(1);
  return id;
}

}  // namespace

void TOVPortableDevices::AddFolderObjects(const TOVPortableDevice& device, const std::string& folderID, bool recurse,
                                          TOVWPDObjectTypes types) {
  const std::string folder = ResolveObjectPath(device.ID, folderID);
  if (folder.empty()) return;
  // The type filter applies to each visited entry only. The walk still descends into folders when
  // folders themselves are not wanted, so their files are found.
  WalkFolder(folder, folderID, recurse ? -1 : 0, [&](const std::string& id, const TFolderEntry& e) {
    const TOVWPDObject object = MakeObject(id, DevicePath(device, id), e);
    if (types.Contains(object.ObjectType)) fObjects.push_back(object);
  });
}

bool TOVPortableDevices::NavigateToFolderID(const std::string& DeviceID, const std::string& FolderID,
                                            bool IncludeSubFolders, TOVWPDObjectTypes Types) {
  // The list is cleared before any check, so a failing call leaves it empty.
  fObjects.clear();
  const TOVPortableDevice* device = FindDevice(DeviceID);
  if (device == nullptr) {
    Log("Unknown device: " + DeviceID);
    return false;
  }
  if (!FolderID.empty()) {
    // Checks that the folder exists and logs when it does not; AddFolderObjects resolves the
    // identifier again.
    if (ObjectPath(DeviceID, FolderID).empty()) return false;
    AddFolderObjects(*device, FolderID, IncludeSubFolders, Types);
    return true;
  }
  if (RealFolder(device->ID).empty()) {
    Log("Device cannot be read: " + device->ID);
    return false;
  }
  // Without IncludeSubFolders only the storages themselves are listed, and only when folders are
  // among the types.
  for (const TOVWPDObject& storage : Storages(*device)) {
    if (Types.Contains(ovwFolder)) fObjects.push_back(storage);
    if (IncludeSubFolders) AddFolderObjects(*device, storage.ID, true, Types);
  }
  return true;
}

std::string TOVPortableDevices::PathToFolderID(const std::string& DeviceID, const std::string& Path) {
  const TOVPortableDevice* device = FindDevice(DeviceID);
  if (device == nullptr) return {};
  std::vector<std::string> parts;
  // Empty parts are dropped, so "//CARD//DCIM/" splits into "CARD" and "DCIM".
  for (std::size_t start = 0; start <= Path.size();) {
    const std::size_t end = std::min(Path.find('/', start), Path.size());
    if (end > start) parts.push_back(Path.substr(start, end - start));
    start = end + 1;
  }
  if (parts.empty()) return {};
  std::string id;
  const std::vector<TOVWPDObject> storages = Storages(*device);
  // An exact name is preferred; only when none matches is the first storage equal ignoring case
  // taken.
  auto storage =
      std::find_if(storages.begin(), storages.end(), [&](const TOVWPDObject& s) { return s.FriendlyName == parts[0]; });
  if (storage == storages.end())
    storage = std::find_if(storages.begin(), storages.end(),
                           [&](const TOVWPDObject& s) { return SameText(s.FriendlyName, parts[0]); });
  if (storage == storages.end()) return {};
  id = storage->ID;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    const std::string folder = ResolveObjectPath(device->ID, id);
    if (folder.empty()) return {};
    const std::vector<Entry> entries = ListFolder(folder);
    auto match =
        std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return IsFolder(e) && e.name == parts[i]; });
    if (match == entries.end())
      match = std::find_if(entries.begin(), entries.end(),
                           [&](const Entry& e) { return IsFolder(e) && SameText(e.name, parts[i]); });
    if (match == entries.end()) return {};
    // For the root-as-storage this yields "./DCIM", for a storage "Phone" it yields "Phone/DCIM".
    id = ChildID(id, match->name);
  }
  return id;
}

void TOVPortableDevices::AddMatchingFiles(const TOVPortableDevice& device, const std::string& folderID,
                                          const std::string& patterns, int depthLeft) {
  const std::string folder = ResolveObjectPath(device.ID, folderID);
  if (folder.empty()) return;
  // depthLeft goes to the walk unchanged: 0 is the folder alone, -1 any depth.
  WalkFolder(folder, folderID, depthLeft, [&](const std::string& id, const TFolderEntry& e) {
    // Only regular files are tested. Their extension is lowered and given its dot, so "IMG_1.JPG"
    // is checked as ".jpg".
    if (IsFile(e) && ExtensionMatchesPatterns(LowerExtensionWithDot(e.name), patterns))
      fObjects.push_back(MakeObject(id, DevicePath(device, id), e));
  });
}

bool TOVPortableDevices::FindFilesOfType(const std::string& DeviceID, const std::string& FolderID,
                                         const std::string& FileExtensions, int MaxDepth) {
  fObjects.clear();
  const TOVPortableDevice* device = FindDevice(DeviceID);
  if (device == nullptr) {
    Log("Unknown device: " + DeviceID);
    return false;
  }
  // Logs and fails when the folder is unknown, leaving the cleared list empty.
  if (ObjectPath(DeviceID, FolderID).empty()) return false;
  AddMatchingFiles(*device, FolderID, FileExtensions, MaxDepth);
  Log("Files found: " + std::to_string(fObjects.size()));
  return true;
}
