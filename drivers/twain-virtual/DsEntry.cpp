// The exported face of the virtual scanner's library: DS_Entry on the sources' kit
// (SourceLibrary.h), which names the library's device(s) to the manager and opens their
// sessions. The same library is installed once per device under the device's file name (see
// DeviceConfig.h), so it learns from its own file name which device it is.
#include "DeviceConfig.h"
#include "SourceLibrary.h"
#include "VirtualScannerHooks.h"
#include "VirtualSource.h"
#include "twaindsm/SourceListing.h"

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

namespace virtualscanner {
namespace {

constexpr std::size_t kMaxConfigBytes = 1 << 20;

// SCANBENCH_VIRTUAL_DEVICES names a configuration file for programs that cannot call
// VirtualScanner_SetConfigFile (the scan command's tests run it as a child process).
std::string EnvironmentConfigPath() {
  const char* path = std::getenv("SCANBENCH_VIRTUAL_DEVICES");
  return path != nullptr ? path : "";
}

// The name of the file this copy of the library was loaded from, without ".ds". Copies in
// different files are separate libraries to the dynamic loader, each with its own state.
std::string OwnFileStem() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&OwnFileStem), &info) == 0 || info.dli_fname == nullptr)
    return kAllDevicesFileStem;
  return std::filesystem::path(info.dli_fname).stem().string();
}

void CopyText(char* out, std::size_t size, const std::string& text) {
  std::memset(out, 0, size);
  std::memcpy(out, text.data(), std::min(text.size(), size - 1));
}

TW_IDENTITY IdentityOf(const VirtualDeviceConfig& device) {
  TW_IDENTITY id{};
  id.Version.MajorNum = 1;
  id.Version.MinorNum = 0;
  id.Version.Language = TWLG_USA;
  id.Version.Country = TWCY_USA;
  CopyText(id.Version.Info, sizeof id.Version.Info, "1.0 virtual");
  id.ProtocolMajor = 2;
  id.ProtocolMinor = 4;
  id.SupportedGroups = DG_CONTROL | DG_IMAGE | DF_DS2;
  CopyText(id.Manufacturer, sizeof id.Manufacturer, "ScanBench");
  CopyText(id.ProductFamily, sizeof id.ProductFamily, "Virtual Scanner");
  CopyText(id.ProductName, sizeof id.ProductName, device.name);
  return id;
}

class Library : public twainsource::SourceLibrary {
 public:
  const std::string fileStem = OwnFileStem();
  std::string configPath = EnvironmentConfigPath();
  std::string configError;
  std::vector<VirtualDeviceConfig> devices = DevicesOfFile(DefaultDevices(), fileStem);

  void Reload() {
    // Devices of open sessions keep the configuration they were opened with.
    if (HasSessions()) return;
    configError.clear();
    if (configPath.empty()) {
      devices = DevicesOfFile(DefaultDevices(), fileStem);
      return;
    }
    // The size is checked before reading: a path to a huge file must not be read in full.
    std::error_code sizeError;
    const auto size = std::filesystem::file_size(configPath, sizeError);
    std::ifstream in(configPath, std::ios::binary);
    std::ostringstream text;
    if (!sizeError && size <= kMaxConfigBytes && in) text << in.rdbuf();
    if (sizeError || size > kMaxConfigBytes || !in || text.str().size() > kMaxConfigBytes) {
      configError = "cannot read " + configPath;
      devices.clear();
      return;
    }
    ConfigParseResult parsed = ParseDeviceConfig(text.str());
    configError = parsed.error;
    devices = DevicesOfFile(std::move(parsed.devices), fileStem);
  }

 private:
  // What a manager asks each library once: the first device stands for the library.
  TW_UINT16 LibraryIdentity(TW_IDENTITY* identity) override {
    if (identity == nullptr) return Fail(TWCC_BADVALUE);
    Reload();
    if (devices.empty()) return Fail(TWCC_NODS);
    *identity = IdentityOf(devices.front());
    return TWRC_SUCCESS;
  }

  std::unique_ptr<twainsource::SourceSession> OpenSession(const TW_IDENTITY& app, const TW_IDENTITY& identity,
                                                          TW_UINT16& condition) override {
    Reload();
    const std::string name(identity.ProductName, strnlen(identity.ProductName, sizeof identity.ProductName));
    for (const auto& device : devices) {
      if (device.name != name) continue;
      TW_IDENTITY self = IdentityOf(device);
      self.Id = identity.Id;  // the manager's number for this source
      return std::make_unique<VirtualSource>(device, self, app);
    }
    condition = TWCC_NODS;
    return nullptr;
  }
};

Library& TheLibrary() {
  static Library library;
  return library;
}

}  // namespace
}  // namespace virtualscanner

using namespace virtualscanner;

extern "C" __attribute__((visibility("default"))) TW_UINT16 DS_Entry(TW_IDENTITY* origin, TW_UINT32 dg, TW_UINT16 dat,
                                                                     TW_UINT16 msg, TW_MEMREF data) {
  Library& library = TheLibrary();
  std::lock_guard lock(library.Mutex());
  return library.Entry(origin, dg, dat, msg, data);
}

// Our manager's question for every configured device (see twaindsm/SourceListing.h).
extern "C" __attribute__((visibility("default"))) TW_UINT32 TwainDs_ListDevices(const TW_IDENTITY* /*app*/,
                                                                                TW_IDENTITY* identities,
                                                                                TW_UINT32 capacity,
                                                                                TW_UINT32 /*search*/) {
  // Virtual devices are read from their configuration: there is nothing to search for.
  Library& library = TheLibrary();
  std::lock_guard lock(library.Mutex());
  library.Reload();
  for (std::size_t i = 0; i < capacity && i < library.devices.size() && identities != nullptr; ++i)
    identities[i] = IdentityOf(library.devices[i]);
  return static_cast<TW_UINT32>(library.devices.size());
}

extern "C" __attribute__((visibility("default"))) void VirtualScanner_SetConfigFile(const char* path) {
  Library& library = TheLibrary();
  std::lock_guard lock(library.Mutex());
  library.configPath = path != nullptr ? path : "";
  library.Reload();
}

extern "C" __attribute__((visibility("default"))) const char* VirtualScanner_ConfigError() {
  return TheLibrary().configError.c_str();
}
