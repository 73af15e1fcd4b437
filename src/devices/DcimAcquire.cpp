// The camera-card sources: enumeration, naming, selection and lookup by name.
#include "devices/DcimAcquire.h"

#include "devices/DcimAcquireOwner.h"
#include "framework/Component.h"

#include <algorithm>
#include <cctype>
#include <exception>

namespace {

// Compares byte by byte ignoring case; strings of different length never match, since the
// four-iterator std::equal checks length too.
bool SameText(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// "E", "e:", "E:\" (and "E:/", the same on this system), or a path on such a drive: a name
// typed as a drive. Other short names ("ox") are names, and find only a source of that name.
bool LooksLikeDrive(const std::string& name) {
  // One letter is enough; otherwise the second character must be ':', alone or followed by a
  // separator, so "e:" and "E:/DCIM" pass while "ox" fails.
  if (name.empty() || std::isalpha(static_cast<unsigned char>(name[0])) == 0) return false;
  return name.size() == 1 || (name.size() == 2 && name[1] == ':') || name.compare(1, 2, ":\\") == 0 ||
         name.compare(1, 2, ":/") == 0;
}

}  // namespace

TOVDcimAcquire::TOVDcimAcquire(TComponent* Owner) : fOwner(Owner) {}

TOVDcimAcquire::~TOVDcimAcquire() = default;

void TOVDcimAcquire::SetDeviceLocations(TOVDeviceLocations locations) {
  fLocations = std::move(locations);
  if (fPortableDevices) fPortableDevices->SetLocations(fLocations);
}

// Also set on an existing component, so its later log messages reach the new handler.
void TOVDcimAcquire::SetOnLog(TOVPortableDeviceLogEvent handler) {
  fOnLog = std::move(handler);
  if (fPortableDevices) fPortableDevices->OnLog = fOnLog;
}

std::unique_ptr<TOVPortableDevices> TOVDcimAcquire::CreatePortableDevices() {
  return std::make_unique<TOVPortableDevices>(fLocations);
}

// Clearing the flag is what makes EnumerateSources build the list again instead of returning the
// cached one.
bool TOVDcimAcquire::Refresh() {
  fSourcesInitialized = false;
  fSources.clear();
  return EnumerateSources();
}

bool TOVDcimAcquire::EnumerateSources() {
  // Once a list has been built, every caller gets it unchanged until Refresh.
  if (fSourcesInitialized) return true;
  try {
    // The component is made on the first enumeration through the virtual factory a test can
    // replace; the log handler is set again each time since it may have changed.
    if (!fPortableDevices) fPortableDevices = CreatePortableDevices();
    fPortableDevices->OnLog = fOnLog;
    fSources.clear();
    // Returns without setting the flag, so the next SourceCount or acquisition tries the
    // enumeration again.
    if (!fPortableDevices->RefreshDevices()) return false;
    for (int i = 0; i < fPortableDevices->DeviceCount(); ++i) AddSourcesOf(fPortableDevices->GetDevices(i));
  } catch (const std::exception& e) {
    // A partial list is discarded so a failure leaves no sources from the devices read before it.
    fSources.clear();
    if (fOnLog) fOnLog(nullptr, std::string("Device enumeration failed: ") + e.what());
    return false;
  }
  fSourcesInitialized = true;
  return true;
}

void TOVDcimAcquire::AddSourcesOf(const TOVPortableDevice& device) {
  TOVPortableDevices& devices = *fPortableDevices;
  // Lists the folders at the device's root, each taken as one storage; the listing is copied out
  // before the loop, which calls PathToFolderID on the same component.
  if (!devices.NavigateToFolderID(device.ID, "", false, {ovwFolder})) return;
  std::vector<TOVWPDObject> storages;
  for (int i = 0; i < devices.ObjectCount(); ++i) storages.push_back(devices.GetObjects(i));
  for (const TOVWPDObject& storage : storages) {
    // Paths on these devices are separated as the file system separates them.
    const std::string path = storage.FriendlyName + "/" + "DCIM" + "/";
    const std::string folderID = devices.PathToFolderID(device.ID, path);
    if (folderID.empty()) continue;
    TOVPortableDevicesSource source;
    // With one storage the source is named after the device alone; with two, "Phone" and "Card"
    // give "Phone Card", so the names stay apart.
    source.Name = storages.size() < 2 ? device.FriendlyName : device.FriendlyName + " " + storage.FriendlyName;
    source.Path = path;
    source.DeviceID = device.ID;
    source.DeviceName = device.FriendlyName;
    source.FolderID = folderID;
    source.IsDrive = device.IsDrive;
    fSources.push_back(std::move(source));
  }
}

int TOVDcimAcquire::SourceCount() {
  EnumerateSources();
  return static_cast<int>(fSources.size());
}

TOVPortableDevicesSource TOVDcimAcquire::GetSources(int Index) {
  // The && evaluates SourceCount first, which enumerates, so fSources is filled before it is
  // indexed.
  return Index >= 0 && Index < SourceCount() ? fSources[static_cast<std::size_t>(Index)] : TOVPortableDevicesSource{};
}

int TOVDcimAcquire::SelectedSource() {
  if (SourceCount() == 0) return -1;
  // A match needs both device and folder identifiers; with nothing selected, or the selection gone
  // after a refresh, index 0 is returned.
  for (std::size_t i = 0; i < fSources.size(); ++i)
    if (!fSelectedDeviceID.empty() && SameText(fSources[i].DeviceID, fSelectedDeviceID) &&
        SameText(fSources[i].FolderID, fSelectedFolderID))
      return static_cast<int>(i);
  return 0;
}

void TOVDcimAcquire::SetSelectedSource(int Index) {
  // The owner is told before the index is checked, so even an out-of-range index switches its
  // interface.
  if (auto* owner = dynamic_cast<IOVDcimAcquireOwner*>(fOwner)) owner->SelectDcimInterface();
  if (Index < 0 || Index >= SourceCount()) return;
  // Kept as identifiers rather than an index, so the selection survives a Refresh that reorders
  // the list.
  fSelectedDeviceID = fSources[static_cast<std::size_t>(Index)].DeviceID;
  fSelectedFolderID = fSources[static_cast<std::size_t>(Index)].FolderID;
}

int TOVDcimAcquire::SourceNameToIndex(const std::string& Name) {
  const int count = SourceCount();
  // count is never negative, so an empty name always gives -1.
  if (Name.empty()) return std::min(-1, count - 1);
  for (int i = 0; i < count; ++i) {
    const TOVPortableDevicesSource& source = fSources[static_cast<std::size_t>(i)];
    // The first match wins, so a device name finds that device's first storage.
    if (SameText(source.Name, Name) || SameText(source.DeviceName, Name)) return i;
  }
  // A drive on this system is a volume mounted in a folder named after its label, so a drive
  // letter is read as the first letter of that name.
  if (LooksLikeDrive(Name)) {
    // "e:\" becomes 'E' and picks the first source whose name starts with e or E.
    const char letter = Upper(Name[0]);
    for (int i = 0; i < count; ++i) {
      const std::string& name = fSources[static_cast<std::size_t>(i)].Name;
      if (!name.empty() && Upper(name[0]) == letter) return i;
    }
  }
  return -1;
}
