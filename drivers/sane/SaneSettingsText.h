// A device's option values as text: the SANE source's private settings (DAT_CUSTOMDSDATA), which
// the scan command also writes to hand a device's own options to that source. One line each:
//
//   sane-source-settings 1
//   device <length>:<name>
//   xfercount <count>
//   option <length>:<name> s <length>:<text>      a string
//   option <length>:<name> n <number>             a single number (integer, fixed or boolean)
//   option <length>:<name> a <count> <number>...  every element of a list (a gamma table)
//   option <length>:<name> auto                   left to the device
//
// Names and strings are written as their length and bytes, so spaces and colons in them survive;
// values holding a line break are not written. Numbers keep every digit a double has.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sanecommon {

// The longest settings text taken, and the longest name or string in it.
inline constexpr std::size_t kMaxSettingsBytes = 256 * 1024;

struct SavedOption {
  std::string name;
  bool isString = false;
  bool automatic = false;
  std::string text;              // a string's value
  double number = 0;             // a single number
  std::vector<double> elements;  // a list's values; empty otherwise
};

struct SavedSettings {
  std::string device;                    // empty when the text names none
  std::optional<double> transferCount;   // -1 or 1..32767
  std::vector<SavedOption> options;      // in the text's order
};

class SettingsWriter {
 public:
  SettingsWriter();
  void Device(const std::string& name);
  void TransferCount(double count);
  // False (nothing written) for a value holding a line break.
  bool String(const std::string& name, const std::string& value);
  void Number(const std::string& name, double value);
  void Numbers(const std::string& name, const std::vector<double>& values);
  void Automatic(const std::string& name);
  const std::string& Text() const { return text_; }

 private:
  void Append(double value);
  void Append(std::string_view text);
  void AppendEscaped(const std::string& text);

  std::string text_;
};

// The settings of `text`; nullopt when any line is malformed (nothing is taken from it then).
std::optional<SavedSettings> ReadSettings(const std::string& text);

}  // namespace sanecommon
