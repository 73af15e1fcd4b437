/*
 * Turns configuration text into VirtualDeviceConfig records. SectionedConfigReader checks the
 * layout and calls back once per section and once per key: each section appends a device, and each
 * key goes to ApplyKey for the most recent device, which parses the value and returns the reason
 * when it is rejected. On any error the device list is cleared, so a caller gets either every
 * device or none. DeviceFileStem and DevicesOfFile then decide which of those devices a library
 * file offers, judged by its file name.
 */
#include "DeviceConfig.h"

#include "SectionedConfig.h"

#include <charconv>
#include <sstream>

namespace virtualscanner {
namespace {

constexpr std::size_t kMaxNameLength = 33;  // TW_STR32 holds 33 characters and the terminator
constexpr int kMaxPages = 10000;
constexpr std::uint32_t kMinBuffer = 64;
// 64 MiB, that is 67108864 bytes.
constexpr std::uint32_t kMaxBuffer = 64u << 20;

// Accepts decimal, or hexadecimal with a 0x or 0X prefix. The whole text must be digits, so "12a"
// and "" fail. The value is read into a long long, so text too large even for that fails through
// from_chars. Example: "0x111f" drops its prefix and parses "111f" in base 16, giving 4383.
template <typename T>
std::optional<T> ParseInteger(const std::string& v, T min, T max) {
  long long value = 0;
  int base = 10;
  std::string digits = v;
  // The size check keeps a bare "0x" in base 10, where it fails at the 'x'.
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits = digits.substr(2);
  }
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  // The range is checked before narrowing, so 70000 for a uint16_t is rejected rather than
  // wrapping to 4464.
  if (value < static_cast<long long>(min) || value > static_cast<long long>(max)) return std::nullopt;
  return static_cast<T>(value);
}

// Applies one key; an empty result means success, otherwise the reason.
std::string ApplyKey(VirtualDeviceConfig& d, const std::string& key, const std::string& value) {
  // Writes the field only when the value is a valid flag.
  auto flag = [&](bool& target) -> std::string {
    auto b = ParseConfigFlag(value);
    if (!b) return "expected yes or no";
    target = *b;
    return {};
  };
  // T comes from the types of min and max, so callers pass std::uint16_t{...} to parse 16-bit
  // codes. Assigning to an optional field such as throwOnDat or stallAtRow engages it.
  auto number = [&]<typename T>(auto& target, T min, T max, const std::string& why) -> std::string {
    auto n = ParseInteger<T>(value, min, max);
    if (!n) return why;
    target = *n;
    return {};
  };
  if (key == "feeder") return flag(d.feeder);
  if (key == "duplex") return flag(d.duplex);
  if (key == "buffer_limit") return flag(d.limitBufferToPreferred);
  if (key == "dialog") return flag(d.dialog);
  // A count of 0 is accepted here; the feeder rule in ParseDeviceConfig may still overwrite it.
  if (key == "pages") return number(d.pages, 0, kMaxPages, "pages must be 0.." + std::to_string(kMaxPages));
  if (key == "width" || key == "height") {
    auto inches = ParseConfigInches(value);
    if (!inches) return "size must be 0.5 to 100 inches";
    (key == "width" ? d.widthInches : d.heightInches) = *inches;
    return {};
  }
  if (key == "resolutions") {
    if (value != "enumeration" && value != "range") return "expected enumeration or range";
    d.resolutionRange = value == "range";
    return {};
  }
  if (key == "enable") {
    if (value != "accept" && value != "refuse") return "expected accept or refuse";
    d.refuseEnable = value == "refuse";
    return {};
  }
  if (key == "user") {
    if (value == "scan") d.userAnswer = UserAnswer::Scan;
    else if (value == "cancel") d.userAnswer = UserAnswer::Cancel;
    else if (value == "ok") d.userAnswer = UserAnswer::Ok;
    else if (value == "wait") d.userAnswer = UserAnswer::Wait;
    else return "expected scan, cancel, ok or wait";
    return {};
  }
  if (key == "length") {
    if (value != "known" && value != "unknown") return "expected known or unknown";
    d.unknownLength = value == "unknown";
    return {};
  }
  if (key == "buffer")
    return number(d.preferredBufferBytes, kMinBuffer, kMaxBuffer,
                  "buffer must be " + std::to_string(kMinBuffer) + ".." + std::to_string(kMaxBuffer));
  // Splits at the first '-' and trims both sides; each bound must be 0..1048576. "10 - 20" gives
  // (10, 20); "20-10" is rejected, and so is "-5", whose empty first part does not parse.
  if (key == "rows") {
    auto dash = value.find('-');
    if (dash == std::string::npos) return "expected FIRST-LAST";
    auto first = ParseInteger<int>(TrimConfigText(value.substr(0, dash)), 0, 1 << 20);
    auto last = ParseInteger<int>(TrimConfigText(value.substr(dash + 1)), 0, 1 << 20);
    if (!first || !last || *last < *first) return "expected FIRST-LAST with FIRST <= LAST";
    d.rowRange = std::make_pair(*first, *last);
    return {};
  }
  // 0 means "never" by default, but it cannot be set here, because the lower bound is 1.
  if (key == "fail_page") return number(d.failPage, 1, kMaxPages, "fail_page must be 1.." + std::to_string(kMaxPages));
  if (key == "fail_condition")
    return number(d.failCondition, std::uint16_t{1}, std::uint16_t{0xFFFF}, "fail_condition must be a condition code");
  if (key == "pixel_flavor") {
    if (value != "vanilla" && value != "chocolate") return "expected vanilla or chocolate";
    d.forceVanilla = value == "vanilla";
    return {};
  }
  if (key == "xresolution") {
    if (value != "minus-one" && value != "normal") return "expected minus-one or normal";
    d.xResolutionMinusOne = value == "minus-one";
    return {};
  }
  // Each item between commas is trimmed and appended, so a repeated "missing" key adds to the list
  // and duplicates stay. A trailing comma ends the list quietly, but an empty item between two
  // commas is rejected.
  if (key == "missing") {
    std::istringstream list(value);
    std::string item;
    while (std::getline(list, item, ',')) {
      auto code = ParseInteger<std::uint16_t>(TrimConfigText(item), 0, 0xFFFF);
      if (!code) return "missing takes capability numbers such as 0x111f";
      d.missingCaps.push_back(*code);
    }
    return {};
  }
  if (key == "throw_on")
    return number(d.throwOnDat, std::uint16_t{0}, std::uint16_t{0xFFFF}, "throw_on takes a DAT number such as 0x0101");
  if (key == "strip_delay_ms") return number(d.stripDelayMs, 0, 10000, "strip_delay_ms must be 0..10000");
  if (key == "stall_at_row") return number(d.stallAtRow, 0, 1000000, "stall_at_row must be 0..1000000");
  if (key == "file_format")
    return number(d.proposedFileFormat, std::uint16_t{0}, std::uint16_t{0xFFFF}, "file_format must be 0..65535");
  return "unknown key '" + key + "'";
}

}  // namespace

ConfigParseResult ParseDeviceConfig(const std::string& text) {
  ConfigParseResult result;
  SectionedConfigReader reader;
  reader.maxNameLength = kMaxNameLength;
  // The new device starts with the struct's defaults, and the keys that follow modify it.
  reader.onSection = [&](const std::string& name) { result.devices.emplace_back().name = name; };
  reader.onKey = [&](const std::string& key, const std::string& value) {
    // A key line before any section header has no device to apply to.
    if (result.devices.empty()) return std::string("a key before the first [device]");
    return ApplyKey(result.devices.back(), key, value);
  };
  result.error = reader.Read(text);
  // Devices parsed before the faulty line are discarded as well.
  if (!result.error.empty()) {
    result.devices.clear();
    return result;
  }
  // Applied after all keys are read, so the order of the feeder and pages lines does not matter:
  // "pages = 7" without "feeder = yes" becomes 1.
  for (auto& device : result.devices)
    if (!device.feeder) device.pages = 1;
  return result;
}

// The flatbed keeps every default. The feeder holds five sheets, scans both sides, is 14 inches
// tall and offers resolutions as a range.
std::vector<VirtualDeviceConfig> DefaultDevices() {
  VirtualDeviceConfig flatbed;
  flatbed.name = "Virtual Flatbed";
  VirtualDeviceConfig feeder;
  feeder.name = "Virtual Feeder";
  feeder.feeder = true;
  feeder.pages = 5;
  feeder.duplex = true;
  feeder.heightInches = 14.0;
  feeder.resolutionRange = true;
  return {flatbed, feeder};
}

// For example, "Scan-Pro 2" gives "ScanPro2". Names that differ only in other characters share a
// stem, and a name with no ASCII letters or digits gives an empty one.
std::string DeviceFileStem(const std::string& deviceName) {
  std::string stem;
  for (char c : deviceName)
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) stem += c;
  return stem;
}

// Takes the list by value so that the matching device can be moved out. The all-devices stem
// returns the whole list; any other stem returns at most the first device whose stem matches, or
// nothing.
std::vector<VirtualDeviceConfig> DevicesOfFile(std::vector<VirtualDeviceConfig> devices, const std::string& fileStem) {
  if (fileStem == kAllDevicesFileStem) return devices;
  std::vector<VirtualDeviceConfig> mine;
  for (auto& device : devices)
    if (DeviceFileStem(device.name) == fileStem) {
      mine.push_back(std::move(device));
      break;  // a second device of the same file name could never be reached
    }
  return mine;
}

}  // namespace virtualscanner
