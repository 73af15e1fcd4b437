// The sources a manager can offer: every shared object under a folder whose name ends in
// ".ds" and that exports DS_Entry. One library may hold several devices; each becomes its own
// entry with its own identity and an Id given by the manager.
#pragma once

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
// library for its identities. Libraries that fail to load or answer are skipped. Ids are
// drawn from `nextId`, which is advanced.
std::vector<SourceEntry> FindSources(const std::filesystem::path& folder, TW_UINT32& nextId);

// Identities of one library: DAT_IDENTITY/MSG_GETFIRST and MSG_GETNEXT when it lists several
// devices, otherwise the single answer of MSG_GET (what every source must support).
std::vector<TW_IDENTITY> AskIdentities(DSENTRYPROC entry);

}  // namespace twaindsm
