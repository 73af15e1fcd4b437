// The sources a manager can offer: every shared object under a folder whose name ends in
// ".ds" and that exports DS_Entry. One library may hold several devices (see SourceListing.h);
// each becomes its own entry with its own identity and an Id given by the manager.
#pragma once

#include "SourceListing.h"
#include "platform/Module.h"
#include "twain/protocol/TwainProtocol.h"

#include <filesystem>
#include <memory>
#include <vector>

namespace twaindsm {

struct SourceEntry {
  std::shared_ptr<platform::Module> library;  // shared by the devices of one library
  DSENTRYPROC entry = nullptr;
  TW_IDENTITY identity{};
};

// Walks `folder` (sub-folders included, in name order, so the list is stable) and asks each
// library for its identities on behalf of `app`. Libraries that fail to load or answer are
// skipped. Ids are drawn from `nextId`, which is advanced. `search` is how libraries that list
// devices search for them (SourceListing.h).
std::vector<SourceEntry> FindSources(const std::filesystem::path& folder, const TW_IDENTITY& app, TW_UINT32& nextId,
                                     TW_UINT32 search = kTwainDsSearchIfUnknown);

// Has every library under `folder` that lists devices search for them anew (blocking; for a
// thread of its own). Libraries that fail are skipped.
void SearchDevices(const std::filesystem::path& folder);

// Identities of one library: the answer of DAT_IDENTITY/MSG_GET with the application as origin
// (what every source supports); when the library also exports a device list (`list` not null),
// the devices of that list instead. A library that does not answer MSG_GET offers nothing.
std::vector<TW_IDENTITY> AskIdentities(DSENTRYPROC entry, TwainDsListDevicesProc list, const TW_IDENTITY& app,
                                       TW_UINT32 search = kTwainDsSearchIfUnknown);

}  // namespace twaindsm
