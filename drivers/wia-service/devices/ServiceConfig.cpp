/*
 * Turns configuration text into ServiceSettings and decides which settings this process uses.
 * ReadServiceConfigFile opens and checks the file, reads it within kMaxServiceConfigBytes and
 * hands the text to ParseServiceConfig. ParseServiceConfig drives a SectionedConfigReader: keys
 * before any section go to ApplyServiceKey, and later keys go to ApplyDeviceKey for the device of
 * the newest section. Any reader or key error gives empty settings together with the reason.
 * LoadServiceSettings chooses between the defaults, the parsed file, and an empty set with no
 * virtual devices.
 */
#include "devices/ServiceConfig.h"

#include "SectionedConfig.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wiaservice {
namespace {

// The band bounds are 64 and 64 << 20 = 67108864 bytes, the numbers that the band error message
// quotes.
constexpr std::size_t kMaxNameLength = 64;
constexpr int kMaxPages = 10000;
constexpr int kMinBand = 64;
constexpr int kMaxBand = 64 << 20;

// The lambda takes unsigned char because std::tolower is undefined for negative char values. Only
// select_device uses this, so "Cancel" is accepted there while the other keywords must match
// exactly.
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// A rejected value leaves `target` as it was, so the field keeps its default.
bool ParseBool(const std::string& value, bool& target) {
  const auto flag = virtualscanner::ParseConfigFlag(value);
  if (flag) target = *flag;
  return flag.has_value();
}

// from_chars must consume the whole value. "12 " and "+5" are therefore refused, and so are
// numbers too large for int (result_out_of_range) or outside min..max. Example: "0012" parses as
// 12.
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
  // Each branch that succeeds returns an empty string; any text that comes back becomes the
  // reader's error.
  if (key == "sane") return ParseBool(value, s.listSaneDevices) ? "" : "expected yes or no";
  if (key == "select_device") {
    // The comma operator stores -1 first and then returns the empty string for success.
    if (Lower(value) == "cancel") return s.selectDeviceIndex = -1, "";
    return ParseInt(value, 0, 1000, s.selectDeviceIndex) ? "" : "expected a device index or cancel";
  }
  if (key == "device_dialog") {
    // Unlike select_device, these words are compared case-sensitively, so "Scan" is refused.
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
  // A value here only lasts for feeders, because ParseServiceConfig later resets pages and duplex
  // on every other kind.
  if (key == "pages") return ParseInt(value, 0, kMaxPages, d.pages) ? "" : "pages must be 0..10000";
  if (key == "duplex") return ParseBool(value, d.duplex) ? "" : "expected yes or no";
  if (key == "width") return ParseInches(value, d.widthInches) ? "" : "width must be 0.5 to 100 inches";
  if (key == "height") return ParseInches(value, d.heightInches) ? "" : "height must be 0.5 to 100 inches";
  if (key == "band") return ParseInt(value, kMinBand, kMaxBand, d.bandBytes) ? "" : "band must be 64..67108864";
  if (key == "pictures") return ParseInt(value, 0, 1000, d.pictures) ? "" : "pictures must be 0..1000";
  // Any text is accepted as the vendor, including an empty one.
  if (key == "vendor") return d.vendor = value, "";
  return "unknown key '" + key + "'";
}

}  // namespace

ServiceConfigResult ParseServiceConfig(const std::string& text) {
  ServiceConfigResult result;
  // Editors on some systems start UTF-8 files with a byte order mark.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  // The recursive call checks again, so every leading byte order mark is stripped, not only the
  // first.
  if (std::string_view(text).substr(0, kByteOrderMark.size()) == kByteOrderMark)
    return ParseServiceConfig(text.substr(kByteOrderMark.size()));
  virtualscanner::SectionedConfigReader reader;
  reader.maxNameLength = kMaxNameLength;
  // Each section header appends one device named by the header; later keys fill in that device.
  reader.onSection = [&](const std::string& name) { result.settings.devices.emplace_back().name = name; };
  // Keys before the first section set the service, the others the device of their section.
  reader.onKey = [&](const std::string& key, const std::string& value) {
    // Once a section has opened, a service key lands in ApplyDeviceKey. Example: "sane = no" after
    // "[Scanner]" fails with "unknown key 'sane'".
    return result.settings.devices.empty() ? ApplyServiceKey(result.settings, key, value)
                                           : ApplyDeviceKey(result.settings.devices.back(), key, value);
  };
  result.error = reader.Read(text);
  if (!result.error.empty()) {
    // The reset drops any devices and values parsed before the bad line, so a failed parse never
    // yields partial settings.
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
  // The flatbed keeps every struct default: 8.5 × 11.69 inches and one page.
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

ServiceConfigResult ReadServiceConfigFile(const std::string& path) {
  // `refused` keeps default settings; only its error is set on each early return.
  ServiceConfigResult refused;
  // Non-blocking: opening a FIFO for reading would otherwise wait for a writer forever.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    refused.error = std::string("cannot open it: ") + std::strerror(errno);
    return refused;
  }
  // The destructor closes the descriptor on every return after a successful open.
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  struct stat info {};
  // fstat looks at the already opened descriptor, so the type and size checked belong to the same
  // file that is then read. Directories, FIFOs and devices fail S_ISREG.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    refused.error = "not a regular file";
    return refused;
  }
  const std::string tooLarge = "larger than " + std::to_string(kMaxServiceConfigBytes) + " bytes";
  if (static_cast<std::uint64_t>(info.st_size) > kMaxServiceConfigBytes) {
    refused.error = tooLarge;
    return refused;
  }
  // One byte more than allowed tells a file that grew since fstat.
  std::string text(kMaxServiceConfigBytes + 1, '\0');
  std::size_t got = 0;
  // The loop keeps reading after short reads and EINTR, and stops at end of file or when the
  // buffer of limit plus one bytes is full.
  while (got < text.size()) {
    const ssize_t n = read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      refused.error = std::string("cannot read it: ") + std::strerror(errno);
      return refused;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  // Reaching limit + 1 bytes means the file grew past the limit after the size check.
  if (got > kMaxServiceConfigBytes) {
    refused.error = tooLarge;
    return refused;
  }
  // Trimming removes the unused zero bytes before parsing.
  text.resize(got);
  return ParseServiceConfig(text);
}

ServiceSettings LoadServiceSettings() {
  const char* path = std::getenv("SCANBENCH_WIA_CONFIG");
  // An unset or empty variable both select the built-in devices.
  if (path == nullptr || *path == '\0') return DefaultServiceSettings();
  ServiceConfigResult read = ReadServiceConfigFile(path);
  if (!read.error.empty()) {
    std::fprintf(stderr, "WIA service: configuration %s refused (%s); no virtual devices are offered\n", path,
                 read.error.c_str());
    // ServiceSettings{} keeps listSaneDevices true, so a refused file removes only the virtual
    // devices and any SANE devices are still listed.
    return ServiceSettings{};
  }
  return read.settings;
}

}  // namespace wiaservice
