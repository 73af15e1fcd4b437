#include "SaneSettingsText.h"

#include <cmath>

namespace sanecommon {
namespace {

constexpr const char* kHeader = "sane-source-settings 1";

std::string Escaped(const std::string& text) { return std::to_string(text.size()) + ":" + text; }

bool ReadEscaped(std::istream& in, std::string& text) {
  std::size_t length = 0;
  char colon = 0;
  if (!(in >> std::ws >> length) || !in.get(colon) || colon != ':' || length > kMaxSettingsBytes) return false;
  text.assign(length, '\0');
  return static_cast<bool>(in.read(text.data(), static_cast<std::streamsize>(length)));
}

bool ReadOption(std::istream& fields, SavedOption& option) {
  std::string type;
  if (!ReadEscaped(fields, option.name) || !(fields >> type)) return false;
  if (type == "s") {
    option.isString = true;
    return ReadEscaped(fields, option.text);
  }
  if (type == "auto") {
    option.automatic = true;
    return true;
  }
  if (type == "a") {
    std::size_t elements = 0;
    if (!(fields >> elements) || elements == 0 || elements > kMaxSettingsBytes / 2) return false;
    option.elements.resize(elements);
    for (double& value : option.elements)
      if (!(fields >> value) || !std::isfinite(value)) return false;
    return true;
  }
  return type == "n" && (fields >> option.number) && std::isfinite(option.number);
}

}  // namespace

SettingsWriter::SettingsWriter() {
  out_.precision(17);
  out_ << kHeader << '\n';
}

void SettingsWriter::Device(const std::string& name) { out_ << "device " << Escaped(name) << '\n'; }

void SettingsWriter::TransferCount(double count) { out_ << "xfercount " << count << '\n'; }

bool SettingsWriter::String(const std::string& name, const std::string& value) {
  if (value.find('\n') != std::string::npos || name.find('\n') != std::string::npos) return false;
  out_ << "option " << Escaped(name) << " s " << Escaped(value) << '\n';
  return true;
}

void SettingsWriter::Number(const std::string& name, double value) {
  out_ << "option " << Escaped(name) << " n " << value << '\n';
}

void SettingsWriter::Numbers(const std::string& name, const std::vector<double>& values) {
  if (values.empty()) return;
  out_ << "option " << Escaped(name) << " a " << values.size();
  for (const double value : values) out_ << ' ' << value;
  out_ << '\n';
}

void SettingsWriter::Automatic(const std::string& name) { out_ << "option " << Escaped(name) << " auto\n"; }

std::optional<SavedSettings> ReadSettings(const std::string& text) {
  if (text.size() > kMaxSettingsBytes) return std::nullopt;
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != kHeader) return std::nullopt;
  SavedSettings settings;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string kind;
    fields >> kind;
    if (kind == "device") {
      if (!ReadEscaped(fields, settings.device)) return std::nullopt;
    } else if (kind == "xfercount") {
      double n = 0;
      if (!(fields >> n) || !(n == -1 || (n >= 1 && n <= 32767))) return std::nullopt;
      settings.transferCount = n;
    } else if (kind == "option") {
      SavedOption option;
      if (!ReadOption(fields, option)) return std::nullopt;
      settings.options.push_back(std::move(option));
    } else if (!kind.empty()) {
      return std::nullopt;
    }
    if (!(fields >> std::ws).eof()) return std::nullopt;
  }
  return settings;
}

}  // namespace sanecommon
