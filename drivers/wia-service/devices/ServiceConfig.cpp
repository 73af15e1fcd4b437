#include "devices/ServiceConfig.h"

#include "SectionedConfig.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace wiaservice {
namespace {

constexpr std::size_t kMaxNameLength = 64;
constexpr int kMaxPages = 10000;
constexpr int kMinBand = 64;
constexpr int kMaxBand = 64 << 20;

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

bool ParseBool(const std::string& value, bool& target) {
  const auto flag = virtualscanner::ParseConfigFlag(value);
  if (flag) target = *flag;
  return flag.has_value();
}

bool ParseInt(const std::string& value, int min, int max, int& target) {
  int n = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (ec != std::errc() || end != value.data() + value.size() || n < min || n > max) return false;
  target = n;
  return true;
}

bool ParseInches(const std::string& value, double& target) {
  const auto inches = virtualscanner::ParseConfigInches(value);
  if (inches) target = *inches;
  return inches.has_value();
}

// Each returns an empty string on success, otherwise the reason.
std::string ApplyServiceKey(ServiceSettings& s, const std::string& key, const std::string& value) {
  if (key == "sane") return ParseBool(value, s.listSaneDevices) ? "" : "expected yes or no";
  if (key == "select_device") {
    if (Lower(value) == "cancel") return s.selectDeviceIndex = -1, "";
    return ParseInt(value, 0, 1000, s.selectDeviceIndex) ? "" : "expected a device index or cancel";
  }
  if (key == "device_dialog") {
    if (value != "scan" && value != "cancel") return "expected scan or cancel";
    s.deviceDialogScans = value == "scan";
    return {};
  }
  if (key == "dialogs") {
    if (value != "auto" && value != "scripted") return "expected auto or scripted";
    s.dialogs = value == "auto" ? DialogMode::Automatic : DialogMode::Scripted;
    return {};
  }
  return "unknown key '" + key + "'";
}

std::string ApplyDeviceKey(VirtualDeviceSettings& d, const std::string& key, const std::string& value) {
  if (key == "kind") {
    if (value == "flatbed") d.kind = DeviceKind::Flatbed;
    else if (value == "feeder") d.kind = DeviceKind::Feeder;
    else if (value == "camera") d.kind = DeviceKind::Camera;
    else return "expected flatbed, feeder or camera";
    return {};
  }
  if (key == "pages") return ParseInt(value, 0, kMaxPages, d.pages) ? "" : "pages must be 0..10000";
  if (key == "duplex") return ParseBool(value, d.duplex) ? "" : "expected yes or no";
  if (key == "width") return ParseInches(value, d.widthInches) ? "" : "width must be 0.5 to 100 inches";
  if (key == "height") return ParseInches(value, d.heightInches) ? "" : "height must be 0.5 to 100 inches";
  if (key == "band") return ParseInt(value, kMinBand, kMaxBand, d.bandBytes) ? "" : "band must be 64..67108864";
  if (key == "pictures") return ParseInt(value, 0, 1000, d.pictures) ? "" : "pictures must be 0..1000";
  if (key == "vendor") return d.vendor = value, "";
  return "unknown key '" + key + "'";
}

}  // namespace

ServiceConfigResult ParseServiceConfig(const std::string& text) {
  ServiceConfigResult result;
  virtualscanner::SectionedConfigReader reader;
  reader.maxNameLength = kMaxNameLength;
  reader.onSection = [&](const std::string& name) { result.settings.devices.emplace_back().name = name; };
  // Keys before the first section set the service, the others the device of their section.
  reader.onKey = [&](const std::string& key, const std::string& value) {
    return result.settings.devices.empty() ? ApplyServiceKey(result.settings, key, value)
                                           : ApplyDeviceKey(result.settings.devices.back(), key, value);
  };
  result.error = reader.Read(text);
  if (!result.error.empty()) {
    result.settings = ServiceSettings{};
    return result;
  }
  for (auto& device : result.settings.devices)
    if (device.kind != DeviceKind::Feeder) device.pages = 1, device.duplex = false;
  return result;
}

ServiceSettings DefaultServiceSettings() {
  // Named apart from the TWAIN virtual scanner's devices: a name picks one device, and the
  // front-end looks names up in TWAIN first.
  ServiceSettings settings;
  VirtualDeviceSettings flatbed;
  flatbed.name = "Virtual WIA Flatbed";
  VirtualDeviceSettings feeder;
  feeder.name = "Virtual WIA Feeder";
  feeder.kind = DeviceKind::Feeder;
  feeder.pages = 5;
  feeder.duplex = true;
  feeder.heightInches = 14.0;
  VirtualDeviceSettings camera;
  camera.name = "Virtual WIA Camera";
  camera.kind = DeviceKind::Camera;
  camera.pictures = 2;
  settings.devices = {flatbed, feeder, camera};
  return settings;
}

ServiceSettings LoadServiceSettings() {
  const char* path = std::getenv("SCANBENCH_WIA_CONFIG");
  if (path == nullptr || *path == '\0') return DefaultServiceSettings();
  std::ifstream file(path);
  std::stringstream text;
  if (file) text << file.rdbuf();
  ServiceConfigResult parsed = ParseServiceConfig(text.str());
  if (!file || !parsed.error.empty()) return ServiceSettings{};
  return parsed.settings;
}

}  // namespace wiaservice
