// The exported face of Sane.ds. Under our manager every SANE device is a source of its own
// (TwainDs_ListDevices); a manager that only asks DAT_IDENTITY/MSG_GET sees one source, "SANE",
// whose device is chosen in its dialog or its private settings (the first device otherwise).
// DS_Entry is the sources' kit's (SourceLibrary.h); this library names the devices and opens
// their sessions.
#include "SaneConditions.h"
#include "SaneSource.h"
#include "SourceLibrary.h"
#include "sane/SaneDeviceList.h"
#include "sane/SaneSourceNames.h"
#include "twaindsm/SourceListing.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sanesource {
namespace {

constexpr const char* kChooserName = sanecommon::kSaneChooserSourceName;

struct ListedDevice {
  std::string productName;  // unique among the listed devices, fits a TW_STR32
  sanecommon::SaneDeviceInfo info;
};

void CopyText(char* out, std::size_t size, const std::string& text) {
  std::memset(out, 0, size);
  std::memcpy(out, text.data(), std::min(text.size(), size - 1));
}

std::vector<ListedDevice> NameDevices(const std::vector<sanecommon::SaneDeviceInfo>& devices) {
  const std::vector<std::string> names = sanecommon::TwainSourceNames(devices);
  std::vector<ListedDevice> listed;
  for (std::size_t i = 0; i < devices.size(); ++i) listed.push_back(ListedDevice{names[i], devices[i]});
  return listed;
}

TW_IDENTITY IdentityOf(const std::string& productName, const std::string& manufacturer) {
  TW_IDENTITY id{};
  id.Version.MajorNum = 1;
  id.Version.MinorNum = 0;
  id.Version.Language = TWLG_USA;
  id.Version.Country = TWCY_USA;
  CopyText(id.Version.Info, sizeof id.Version.Info, "1.0 SANE");
  id.ProtocolMajor = 2;
  id.ProtocolMinor = 4;
  id.SupportedGroups = DG_CONTROL | DG_IMAGE | DF_DS2;
  CopyText(id.Manufacturer, sizeof id.Manufacturer, manufacturer);
  CopyText(id.ProductFamily, sizeof id.ProductFamily, "SANE");
  CopyText(id.ProductName, sizeof id.ProductName, productName);
  return id;
}

TW_IDENTITY ChooserIdentity() { return IdentityOf(kChooserName, "ScanBench"); }

sanecommon::DeviceSearch SearchOf(TW_UINT32 search) {
  switch (search) {
    case kTwainDsSearchNever:
      return sanecommon::DeviceSearch::Never;
    case kTwainDsSearchFresh:
      return sanecommon::DeviceSearch::Fresh;
    default:
      return sanecommon::DeviceSearch::IfUnknown;
  }
}

class Library : public twainsource::SourceLibrary {
 public:
  std::vector<ListedDevice> listed;

  void Relist(sanecommon::DeviceSearch search) { listed = NameDevices(sanecommon::ListDevices(search)); }

 private:
  // What a manager asks each file once: the library as one source.
  TW_UINT16 LibraryIdentity(TW_IDENTITY* identity) override {
    if (identity == nullptr) return Fail(TWCC_BADVALUE);
    *identity = ChooserIdentity();
    return TWRC_SUCCESS;
  }

  std::unique_ptr<twainsource::SourceSession> OpenSession(const TW_IDENTITY& app, const TW_IDENTITY& identity,
                                                          TW_UINT16& condition) override {
    auto runtime = sanecommon::SaneRuntime::Acquire();
    if (runtime == nullptr) {
      condition = TWCC_BUMMER;
      return nullptr;
    }
    const std::string name(identity.ProductName, strnlen(identity.ProductName, sizeof identity.ProductName));
    const bool chooser = name == kChooserName;
    auto find = [&]() -> const ListedDevice* {
      if (chooser) return listed.empty() ? nullptr : &listed.front();
      for (const auto& device : listed)
        if (device.productName == name) return &device;
      return nullptr;
    };
    auto open = [&](const std::string& saneName, const TW_IDENTITY& as) {
      TW_IDENTITY self = as;
      self.Id = identity.Id;  // the manager's number for this source
      return std::make_unique<SaneSource>(runtime, saneName, self, app, chooser);
    };
    auto identityOf = [&](const ListedDevice& device) {
      return chooser ? ChooserIdentity() : IdentityOf(device.productName, device.info.vendor);
    };
    std::unique_ptr<SaneSource> session;
    // The devices this library listed, then what a search in the background found since.
    const ListedDevice* device = find();
    if (device == nullptr) Relist(sanecommon::DeviceSearch::Never), device = find();
    if (device != nullptr) {
      session = open(device->info.name, identityOf(*device));
    } else if (!chooser && sanecommon::IsDeviceName(name)) {
      // SANE's own name of a device ("backend:device") is opened as it is, without a search.
      session = open(name, IdentityOf(name, "SANE"));
      if (!session->IsOpen()) session.reset();
      else sanecommon::AddOpenedDevice(name);  // listed from now on, under that name
    }
    if (session == nullptr && device == nullptr) {
      Relist(sanecommon::DeviceSearch::IfUnknown);  // searches only when none ran yet
      device = find();
      if (device == nullptr) Relist(sanecommon::DeviceSearch::Fresh), device = find();  // plugged in since
      if (device == nullptr) {
        condition = TWCC_NODS;
        return nullptr;
      }
      session = open(device->info.name, identityOf(*device));
    }
    if (!session->IsOpen()) {
      condition = OpenFailureCondition(session->OpenStatus());
      return nullptr;
    }
    return session;
  }

  TW_UINT16 Route(twainsource::SourceSession& session, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                  TW_MEMREF data) override {
    try {
      return session.Entry(dg, dat, msg, data);
    } catch (const std::bad_alloc&) {
      return session.Reject(TWCC_LOWMEMORY);
    }
  }
};

Library& TheLibrary() {
  static Library library;
  return library;
}

}  // namespace
}  // namespace sanesource

using namespace sanesource;

extern "C" __attribute__((visibility("default"))) TW_UINT16 DS_Entry(TW_IDENTITY* origin, TW_UINT32 dg, TW_UINT16 dat,
                                                                     TW_UINT16 msg, TW_MEMREF data) {
  Library& library = TheLibrary();
  std::lock_guard lock(library.Mutex());
  // Nothing may unwind into the caller, which is C.
  try {
    return library.Entry(origin, dg, dat, msg, data);
  } catch (const std::bad_alloc&) {
    return library.Fail(TWCC_LOWMEMORY);
  } catch (...) {
    return library.Fail(TWCC_BUMMER);
  }
}

extern "C" __attribute__((visibility("default"))) TW_UINT32 TwainDs_ListDevices(const TW_IDENTITY* /*app*/,
                                                                                TW_IDENTITY* identities,
                                                                                TW_UINT32 capacity, TW_UINT32 search) {
  std::vector<ListedDevice> listed;
  try {
    // Outside the library's lock: a search may take seconds, and sessions of this library go on
    // meanwhile (a search in the background runs on a thread of the manager).
    listed = NameDevices(sanecommon::ListDevices(SearchOf(search)));
  } catch (...) {
    return 0;  // nothing unwinds into the manager
  }
  Library& library = TheLibrary();
  std::lock_guard lock(library.Mutex());
  library.listed = listed;
  for (TW_UINT32 i = 0; i < capacity && i < listed.size() && identities != nullptr; ++i)
    identities[i] = IdentityOf(listed[i].productName, listed[i].info.vendor);
  return static_cast<TW_UINT32>(listed.size());
}
