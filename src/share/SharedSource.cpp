/*
 * Converts eSCL colour mode names to and from the enumeration, builds the URL path segment of each
 * source name, and derives each source's UUID from its name.
 */
#include "share/SharedSource.h"

#include <QUuid>

#include <algorithm>
#include <cctype>
#include <set>

namespace {

struct ColorModeName {
  TEsclColorMode mode;
  const char* name;
};
// One table serves both conversions; names are matched exactly, case included.
constexpr ColorModeName kColorModes[] = {{TEsclColorMode::BlackAndWhite1, "BlackAndWhite1"},
                                         {TEsclColorMode::Grayscale8, "Grayscale8"},
                                         {TEsclColorMode::Grayscale16, "Grayscale16"},
                                         {TEsclColorMode::RGB24, "RGB24"},
                                         {TEsclColorMode::RGB48, "RGB48"}};

// Fixed for this program: changing it would give every shared device a new identity.
const QUuid kSourceNamespace(QStringLiteral("{6f2c1b7e-4d0a-5e8f-9a31-2c7d5b0e8f14}"));

}  // namespace

const char* EsclColorModeName(TEsclColorMode mode) {
  for (const auto& entry : kColorModes)
    if (entry.mode == mode) return entry.name;
  // Reached only for a value outside the table, which is then named RGB24.
  return "RGB24";
}

bool ParseEsclColorMode(const std::string& text, TEsclColorMode& mode) {
  for (const auto& entry : kColorModes)
    if (text == entry.name) {
      mode = entry.mode;
      return true;
    }
  return false;
}

// Example: "My Scanner (USB)" gives "my-scanner-usb", because leading separators are dropped, the
// trailing one is trimmed and bytes above 0x7F count as separators. A second name with that
// segment gets "my-scanner-usb-2". A name with no ASCII letter or digit becomes "scanner".
std::vector<std::string> PathNames(const std::vector<std::string>& names) {
  std::vector<std::string> result;
  std::set<std::string> taken;
  for (const auto& name : names) {
    std::string segment;
    for (const unsigned char c : name) {
      if (std::isalnum(c) != 0 && c < 0x80) segment += static_cast<char>(std::tolower(c));
      else if (!segment.empty() && segment.back() != '-') segment += '-';
    }
    while (!segment.empty() && segment.back() == '-') segment.pop_back();
    if (segment.empty()) segment = "scanner";
    std::string unique = segment;
    for (int n = 2; taken.count(unique) != 0; ++n) unique = segment + "-" + std::to_string(n);
    taken.insert(unique);
    result.push_back(unique);
  }
  return result;
}

std::string SourceUuid(const std::string& name) {
  // Version 5 hashing gives the same name the same UUID in every run.
  const QUuid uuid = QUuid::createUuidV5(kSourceNamespace, QByteArray::fromStdString(name));
  return uuid.toString(QUuid::WithoutBraces).toStdString();
}
