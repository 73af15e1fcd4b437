// The exported face of Sane.ds. Under our manager every SANE device is a source of its own
// (TwainDs_ListDevices); a manager that only asks DAT_IDENTITY/MSG_GET sees one source, "SANE",
// whose device is chosen in its dialog or its private settings (the first device otherwise).
//
// One application has at most one open device of this library at a time: DS_Entry only
// learns the application (origin), not the device, so a second MSG_OPENDS from the same
// application is refused with TWCC_MAXCONNECTIONS.
#include "SaneConditions.h"
#include "SaneSource.h"
#include "SourceMemory.h"
#include "sane/SaneDeviceList.h"
#include "sane/SaneSourceNames.h"
#include "twaindsm/SourceListing.h"

#include <algorithm>
#include <cstring>
#include <map>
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

struct Library {
  std::recursive_mutex mutex;  // notifications re-enter through the manager
  std::vector<ListedDevice> listed;
  // By application Id. Identities are packed to 2 bytes and may sit at any even address, so
  // an Id is copied before it serves as a key: a reference to a misaligned field is undefined.
  std::map<TW_UINT32, std::unique_ptr<SaneSource>> sessions;
  TW_UINT16 condition = TWCC_SUCCESS;  // of calls outside a session
};

Library& TheLibrary() {
  static Library library;
  return library;
}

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

TW_UINT16 Fail(Library& library, TW_UINT16 condition) {
  library.condition = condition;
  return TWRC_FAILURE;
}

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

void Relist(Library& library, sanecommon::DeviceSearch search) {
  library.listed = NameDevices(sanecommon::ListDevices(search));
}

TW_UINT16 OpenDevice(Library& library, TW_IDENTITY* app, TW_IDENTITY* identity) {
  if (identity == nullptr) return Fail(library, TWCC_BADVALUE);
  const TW_UINT32 appId = app->Id;
  if (library.sessions.count(appId) != 0) return Fail(library, TWCC_MAXCONNECTIONS);
  auto runtime = sanecommon::SaneRuntime::Acquire();
  if (runtime == nullptr) return Fail(library, TWCC_BUMMER);
  const std::string name(identity->ProductName, strnlen(identity->ProductName, sizeof identity->ProductName));
  const bool chooser = name == kChooserName;
  auto find = [&]() -> const ListedDevice* {
    if (chooser) return library.listed.empty() ? nullptr : &library.listed.front();
    for (const auto& device : library.listed)
      if (device.productName == name) return &device;
    return nullptr;
  };
  auto open = [&](const std::string& saneName, const TW_IDENTITY& as) {
    TW_IDENTITY self = as;
    self.Id = identity->Id;  // the manager's number for this source
    return std::make_unique<SaneSource>(runtime, saneName, self, *app, chooser);
  };
  auto identityOf = [&](const ListedDevice& device) {
    return chooser ? ChooserIdentity() : IdentityOf(device.productName, device.info.vendor);
  };
  std::unique_ptr<SaneSource> session;
  // The devices this library listed, then what a search in the background found since.
  const ListedDevice* device = find();
  if (device == nullptr) Relist(library, sanecommon::DeviceSearch::Never), device = find();
  if (device != nullptr) {
    session = open(device->info.name, identityOf(*device));
  } else if (!chooser && name.find(':') != std::string::npos) {
    // SANE's own name of a device ("backend:device") is opened as it is, without a search.
    session = open(name, IdentityOf(name, "SANE"));
    if (!session->IsOpen()) session.reset();
    else sanecommon::AddOpenedDevice(name);  // listed from now on, under that name
  }
  if (session == nullptr && device == nullptr) {
    Relist(library, sanecommon::DeviceSearch::IfUnknown);  // searches only when none ran yet
    device = find();
    if (device == nullptr) Relist(library, sanecommon::DeviceSearch::Fresh), device = find();  // plugged in since
    if (device == nullptr) return Fail(library, TWCC_NODS);
    session = open(device->info.name, identityOf(*device));
  }
  if (!session->IsOpen()) return Fail(library, OpenFailureCondition(session->OpenStatus()));
  *identity = session->Self();
  library.sessions[appId] = std::move(session);
  library.condition = TWCC_SUCCESS;
  return TWRC_SUCCESS;
}

TW_UINT16 Dispatch(Library& library, TW_IDENTITY* origin, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
  if (dg == DG_CONTROL && dat == DAT_ENTRYPOINT && msg == MSG_SET) {
    if (data == nullptr) return Fail(library, TWCC_BADVALUE);
    virtualscanner::SetManagerEntryPoints(static_cast<TW_ENTRYPOINT*>(data));
    return TWRC_SUCCESS;
  }
  const auto session = origin != nullptr ? library.sessions.find(TW_UINT32{origin->Id}) : library.sessions.end();
  if (dg == DG_CONTROL && dat == DAT_IDENTITY && msg == MSG_GET && session == library.sessions.end()) {
    // What a manager asks each file once: the library as one source.
    if (data == nullptr) return Fail(library, TWCC_BADVALUE);
    *static_cast<TW_IDENTITY*>(data) = ChooserIdentity();
    return TWRC_SUCCESS;
  }
  if (origin == nullptr) return Fail(library, TWCC_BADPROTOCOL);
  if (dg == DG_CONTROL && dat == DAT_STATUS && msg == MSG_GET) {
    if (data == nullptr) return Fail(library, TWCC_BADVALUE);
    const TW_UINT16 code = session != library.sessions.end() ? session->second->TakeCondition() : library.condition;
    if (session == library.sessions.end()) library.condition = TWCC_SUCCESS;
    *static_cast<TW_STATUS*>(data) = TW_STATUS{code, 0};
    return TWRC_SUCCESS;
  }
  if (dg == DG_CONTROL && dat == DAT_IDENTITY && msg == MSG_OPENDS)
    return OpenDevice(library, origin, static_cast<TW_IDENTITY*>(data));
  if (session == library.sessions.end()) return Fail(library, TWCC_SEQERROR);
  if (dg == DG_CONTROL && dat == DAT_IDENTITY && msg == MSG_CLOSEDS) {
    if (session->second->State() != 4) return session->second->Reject(TWCC_SEQERROR);
    library.sessions.erase(session);
    return TWRC_SUCCESS;
  }
  try {
    return session->second->Entry(dg, dat, msg, data);
  } catch (const std::bad_alloc&) {
    return session->second->Reject(TWCC_LOWMEMORY);
  }
}

}  // namespace
}  // namespace sanesource

using namespace sanesource;

extern "C" __attribute__((visibility("default"))) TW_UINT16 DS_Entry(TW_IDENTITY* origin, TW_UINT32 dg, TW_UINT16 dat,
                                                                     TW_UINT16 msg, TW_MEMREF data) {
  Library& library = TheLibrary();
  std::lock_guard lock(library.mutex);
  // Nothing may unwind into the caller, which is C.
  try {
    return Dispatch(library, origin, dg, dat, msg, data);
  } catch (const std::bad_alloc&) {
    return Fail(library, TWCC_LOWMEMORY);
  } catch (...) {
    return Fail(library, TWCC_BUMMER);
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
  std::lock_guard lock(library.mutex);
  library.listed = listed;
  for (TW_UINT32 i = 0; i < capacity && i < listed.size() && identities != nullptr; ++i)
    identities[i] = IdentityOf(listed[i].productName, listed[i].info.vendor);
  return static_cast<TW_UINT32>(listed.size());
}
