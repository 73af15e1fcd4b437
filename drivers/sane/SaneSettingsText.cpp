/*
 * Writes and parses the line-based settings text. SettingsWriter starts with the header line and
 * appends one line per call. ReadSettings checks the header, then dispatches each later line on
 * its first word and refuses the whole text on the first malformed line. Names and strings travel
 * as a decimal length, a colon and the raw bytes, so ReadEscaped reads exactly that many bytes
 * instead of splitting on spaces. Numbers are written with 17 significant digits, so reading them
 * back gives the same double.
 */
#include "SaneSettingsText.h"

#include <charconv>
#include <cmath>
#include <iterator>
#include <sstream>

namespace sanecommon {
namespace {

constexpr const char* kHeader = "sane-source-settings 1";

bool ReadEscaped(std::istream& in, std::string& text) {
  std::size_t length = 0;
  char colon = 0;
  // Whitespace is skipped before the length but not after the colon, so "4:ab c" reads the four
  // bytes "ab c". A length over the limit is refused before any memory is reserved for it.
  if (!(in >> std::ws >> length) || !in.get(colon) || colon != ':' || length > kMaxSettingsBytes) return false;
  text.assign(length, '\0');
  // Fails when the line ends before `length` bytes have been read.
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
    // A list needs at least one element, and the count is bounded before the resize, so a large
    // count cannot force a huge allocation.
    if (!(fields >> elements) || elements == 0 || elements > kMaxSettingsBytes / 2) return false;
    option.elements.resize(elements);
    for (double& value : option.elements)
      if (!(fields >> value) || !std::isfinite(value)) return false;
    return true;
  }
  // Only "n" is left to accept; its number must parse and be finite, and any other type word fails
  // the option.
  return type == "n" && (fields >> option.number) && std::isfinite(option.number);
}

}  // namespace

SettingsWriter::SettingsWriter() {
  text_ = kHeader;
  text_ += '\n';
}

// As a stream of precision 17 writes it (every digit a double has), without a stream: the
// source writes its settings at every opening.
void SettingsWriter::Append(double value) {
  char digits[32];
  // General format with 17 significant digits, so 0.1 is written as "0.10000000000000001". Sign,
  // point, digits and exponent fit well within the 32-character buffer.
  const auto written = std::to_chars(std::begin(digits), std::end(digits), value, std::chars_format::general, 17);
  text_.append(digits, written.ptr);
}

void SettingsWriter::Append(std::string_view text) { text_ += text; }

void SettingsWriter::AppendEscaped(const std::string& text) {
  text_ += std::to_string(text.size());
  text_ += ':';
  text_ += text;
}

void SettingsWriter::Device(const std::string& name) {
  Append("device ");
  AppendEscaped(name);
  text_ += '\n';
}

void SettingsWriter::TransferCount(double count) {
  Append("xfercount ");
  Append(count);
  text_ += '\n';
}

bool SettingsWriter::String(const std::string& name, const std::string& value) {
  // A line break would end the option's line early and leave the remainder to be parsed as a line
  // of its own.
  if (value.find('\n') != std::string::npos || name.find('\n') != std::string::npos) return false;
  Append("option ");
  AppendEscaped(name);
  Append(" s ");
  AppendEscaped(value);
  text_ += '\n';
  return true;
}

void SettingsWriter::Number(const std::string& name, double value) {
  Append("option ");
  AppendEscaped(name);
  Append(" n ");
  Append(value);
  text_ += '\n';
}

void SettingsWriter::Numbers(const std::string& name, const std::vector<double>& values) {
  // An empty list is not written at all, because ReadOption refuses a count of 0.
  if (values.empty()) return;
  Append("option ");
  AppendEscaped(name);
  Append(" a ");
  Append(std::to_string(values.size()));
  for (const double value : values) {
    text_ += ' ';
    Append(value);
  }
  text_ += '\n';
}

void SettingsWriter::Automatic(const std::string& name) {
  Append("option ");
  AppendEscaped(name);
  Append(" auto\n");
}

std::optional<SavedSettings> ReadSettings(const std::string& text) {
  if (text.size() > kMaxSettingsBytes) return std::nullopt;
  std::istringstream in(text);
  std::string line;
  // The first line must equal the header exactly; any other first line refuses the text.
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
      // Only -1, or a value from 1 to 32767, is taken as a transfer count.
      if (!(fields >> n) || !(n == -1 || (n >= 1 && n <= 32767))) return std::nullopt;
      settings.transferCount = n;
    } else if (kind == "option") {
      SavedOption option;
      if (!ReadOption(fields, option)) return std::nullopt;
      settings.options.push_back(std::move(option));
    } else if (!kind.empty()) {
      return std::nullopt;
    }
    // Anything left after a line's fields refuses the text. For example, "xfercount 5 6" fails.
    if (!(fields >> std::ws).eof()) return std::nullopt;
  }
  return settings;
}

}  // namespace sanecommon
