#include "SourceCatalog.h"

#include <algorithm>
#include <cstring>
#include <system_error>

namespace twaindsm {
namespace {

// A library that keeps answering GETNEXT would hang the manager; no real device list is
// anywhere near this long.
constexpr std::size_t kMaxDevicesPerLibrary = 256;

bool HasName(const TW_IDENTITY& identity) {
  return std::memchr(identity.ProductName, '\0', sizeof identity.ProductName) != nullptr &&
         identity.ProductName[0] != '\0';
}

std::vector<std::filesystem::path> ListSourceFiles(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  auto options = std::filesystem::directory_options::skip_permission_denied;
  for (std::filesystem::recursive_directory_iterator it(folder, options, ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code typeError;
    if (it->path().extension() == ".ds" && it->is_regular_file(typeError)) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

std::vector<TW_IDENTITY> AskIdentities(DSENTRYPROC entry) {
  std::vector<TW_IDENTITY> identities;
  TW_IDENTITY identity{};
  TW_UINT16 rc = entry(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &identity);
  if (rc == TWRC_SUCCESS || rc == TWRC_ENDOFLIST) {
    while (rc == TWRC_SUCCESS && identities.size() < kMaxDevicesPerLibrary) {
      if (HasName(identity)) identities.push_back(identity);
      identity = TW_IDENTITY{};
      rc = entry(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT, &identity);
    }
    return identities;
  }
  identity = TW_IDENTITY{};
  if (entry(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GET, &identity) == TWRC_SUCCESS && HasName(identity))
    identities.push_back(identity);
  return identities;
}

std::vector<SourceEntry> FindSources(const std::filesystem::path& folder, TW_UINT32& nextId) {
  std::vector<SourceEntry> sources;
  for (const auto& file : ListSourceFiles(folder)) {
    std::string error;
    auto library = std::make_shared<platform::Module>(platform::Module::TryLoad(file.string(), error));
    if (!*library) continue;
    auto entry = library->Entry<DSENTRYPROC>("DS_Entry");
    if (entry == nullptr) continue;
    std::vector<TW_IDENTITY> identities;
    try {
      identities = AskIdentities(entry);
    } catch (...) {
      continue;  // a source that throws while listing itself is not offered
    }
    for (auto identity : identities) {
      identity.Id = nextId++;
      sources.push_back(SourceEntry{library, entry, identity});
    }
  }
  return sources;
}

}  // namespace twaindsm
