#include "SourceCatalog.h"

#include <algorithm>
#include <cstring>
#include <system_error>

namespace twaindsm {
namespace {

// No real device list of one library is anywhere near this long.
constexpr std::size_t kMaxDevicesPerLibrary = 256;

bool HasName(const TW_IDENTITY& identity) {
  return std::memchr(identity.ProductName, '\0', sizeof identity.ProductName) != nullptr &&
         identity.ProductName[0] != '\0';
}

std::vector<std::filesystem::path> ListSourceFiles(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  auto options = std::filesystem::directory_options::skip_permission_denied;
  for (std::filesystem::recursive_directory_iterator it(folder, options, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    if (it->path().extension() == ".ds" && it->is_regular_file(typeError)) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

std::vector<TW_IDENTITY> AskIdentities(DSENTRYPROC entry, TwainDsListDevicesProc list, const TW_IDENTITY& app,
                                       TW_UINT32 search) {
  std::vector<TW_IDENTITY> identities;
  TW_IDENTITY origin = app;  // the source may write to it; the caller's copy stays as it was
  TW_IDENTITY identity{};
  if (entry(&origin, DG_CONTROL, DAT_IDENTITY, MSG_GET, &identity) != TWRC_SUCCESS || !HasName(identity))
    return identities;
  if (list == nullptr) {
    identities.push_back(identity);
    return identities;
  }
  std::vector<TW_IDENTITY> devices(kMaxDevicesPerLibrary);
  const TW_UINT32 count = std::min<TW_UINT32>(list(&app, devices.data(), kMaxDevicesPerLibrary, search), kMaxDevicesPerLibrary);
  for (TW_UINT32 i = 0; i < count; ++i) {
    const bool repeated = std::any_of(identities.begin(), identities.end(), [&](const TW_IDENTITY& seen) {
      return std::strncmp(seen.ProductName, devices[i].ProductName, sizeof seen.ProductName) == 0;
    });
    // Sources are told apart by name: a nameless or repeated entry could never be opened.
    if (HasName(devices[i]) && !repeated) identities.push_back(devices[i]);
  }
  return identities;
}

std::vector<SourceEntry> FindSources(const std::filesystem::path& folder, const TW_IDENTITY& app, TW_UINT32& nextId,
                                     TW_UINT32 search) {
  std::vector<SourceEntry> sources;
  for (const auto& file : ListSourceFiles(folder)) {
    std::string error;
    auto library = std::make_shared<platform::Module>(platform::Module::TryLoad(file.string(), error));
    if (!*library) continue;
    auto entry = library->Entry<DSENTRYPROC>("DS_Entry");
    if (entry == nullptr) continue;
    std::vector<TW_IDENTITY> identities;
    try {
      identities = AskIdentities(entry, library->Entry<TwainDsListDevicesProc>(kTwainDsListDevicesName), app, search);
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

void SearchDevices(const std::filesystem::path& folder) {
  for (const auto& file : ListSourceFiles(folder)) {
    std::string error;
    auto library = platform::Module::TryLoad(file.string(), error);
    if (!library) continue;
    auto list = library.Entry<TwainDsListDevicesProc>(kTwainDsListDevicesName);
    if (list == nullptr) continue;
    TW_IDENTITY nobody{};  // the search is not made for any one application
    try {
      list(&nobody, nullptr, 0, kTwainDsSearchFresh);
    } catch (...) {
      // a library that throws while searching has nothing to offer; the others still search
    }
  }
}

}  // namespace twaindsm
