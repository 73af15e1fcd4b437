/*
 * Turns an eSCL ScanSettings XML body into a TScanRequest checked against one source's
 * capabilities and the offered formats. Elements are matched by their local name anywhere below
 * the root, so any namespace prefix is accepted. Parse throws a Failure carrying an HTTP status
 * (400 for malformed or out-of-range values, 409 for settings the source does not offer) and a
 * reason; ParseScanSettings catches it into the result. Settings that are absent take defaults:
 * the platen, one side, the smallest offered resolution of at least 300, RGB24 when offered, the
 * first format and the whole area.
 */
#include "share/ScanSettingsRequest.h"

#include <pugixml.hpp>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace {

// Example: "escl:XResolution" gives "XResolution"; a name without a colon is returned as it is.
const char* LocalName(const pugi::xml_node& node) {
  const char* name = node.name();
  const char* colon = std::strrchr(name, ':');
  return colon != nullptr ? colon + 1 : name;
}

std::vector<pugi::xml_node> Descendants(const pugi::xml_node& root, const char* localName) {
  std::vector<pugi::xml_node> found;
  for (const auto& node : root.select_nodes(".//*"))
    if (std::strcmp(LocalName(node.node()), localName) == 0) found.push_back(node.node());
  return found;
}

// Text made only of whitespace gives "".
std::string Trimmed(const char* text) {
  std::string value(text);
  const auto first = value.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  return value.substr(first, value.find_last_not_of(" \t\r\n") - first + 1);
}

struct Failure {
  int status;
  std::string reason;
};

// The text of the one element of that name; "" when absent. Raises on repeats.
std::string OneText(const pugi::xml_node& root, const char* localName) {
  const auto nodes = Descendants(root, localName);
  // A repeated element is refused rather than choosing one of its values.
  if (nodes.size() > 1) throw Failure{400, std::string(localName) + " is given more than once"};
  return nodes.empty() ? std::string() : Trimmed(nodes.front().text().get());
}

std::optional<int> Whole(const pugi::xml_node& root, const char* localName, int minimum, int maximum) {
  const std::string text = OneText(root, localName);
  if (text.empty()) return std::nullopt;
  int value = 0;
  // The end check refuses trailing text such as "300dpi"; from_chars also rejects a leading '+'
  // and values beyond the range of int.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size())
    throw Failure{400, std::string(localName) + " is not a whole number: \"" + text.substr(0, 40) + "\""};
  if (value < minimum || value > maximum)
    throw Failure{400, std::string(localName) + " " + std::to_string(value) + " is outside " +
                           std::to_string(minimum) + ".." + std::to_string(maximum)};
  return value;
}

TScanRequest Parse(const std::string& body, const TSourceCapabilities& caps, const std::vector<TFormatOffer>& formats) {
  pugi::xml_document document;
  const pugi::xml_parse_result parsed =
      document.load_buffer(body.data(), body.size());
  if (!parsed) throw Failure{400, std::string("malformed XML: ") + parsed.description()};
  const pugi::xml_node root = document.document_element();
  if (!root || std::strcmp(LocalName(root), "ScanSettings") != 0)
    throw Failure{400, "the document is not ScanSettings"};

  TScanRequest request;
  const std::string source = OneText(root, "InputSource");
  // An absent InputSource means the platen.
  if (source.empty() || source == "Platen") request.feeder = false;
  else if (source == "Feeder") request.feeder = true;
  else throw Failure{409, "unknown input source \"" + source.substr(0, 40) + "\""};
  if (request.feeder && !caps.feeder) throw Failure{409, "this scanner has no document feeder"};

  const std::string duplex = OneText(root, "Duplex");
  // Only "true", "1", "false", "0" or an absent element are accepted.
  if (duplex == "true" || duplex == "1") request.duplex = true;
  else if (!duplex.empty() && duplex != "false" && duplex != "0")
    throw Failure{400, "Duplex is neither true nor false"};
  // Duplex needs the feeder chosen as well as a source that can scan both sides.
  if (request.duplex && !(request.feeder && caps.duplex)) throw Failure{409, "this source does not scan both sides"};

  constexpr int kAbsurdResolution = 100000;
  const auto x = Whole(root, "XResolution", 1, kAbsurdResolution);
  const auto y = Whole(root, "YResolution", 1, kAbsurdResolution);
  if (x && y && *x != *y) throw Failure{409, "different resolutions across and down are not offered"};
  const std::vector<int>& offered = caps.resolutions;
  if (x || y) {
    // When only one of the two resolutions is given, it serves for both.
    request.resolution = x ? *x : *y;
    if (std::find(offered.begin(), offered.end(), request.resolution) == offered.end())
      throw Failure{409, "resolution " + std::to_string(request.resolution) + " is not offered"};
  } else {
    // lower_bound relies on the offered resolutions being sorted in ascending order. Example:
    // {150, 600} gives 600, and {75, 150} falls back to the last one, 150.
    const auto atLeast300 = std::lower_bound(offered.begin(), offered.end(), 300);
    request.resolution = atLeast300 != offered.end() ? *atLeast300 : offered.back();
  }

  const std::string mode = OneText(root, "ColorMode");
  if (mode.empty()) {
    const auto rgb = std::find(caps.colorModes.begin(), caps.colorModes.end(), TEsclColorMode::RGB24);
    // RGB24 when the source offers it, otherwise the last mode it lists.
    request.colorMode = rgb != caps.colorModes.end() ? *rgb : caps.colorModes.back();
  } else {
    if (!ParseEsclColorMode(mode, request.colorMode))
      throw Failure{400, "unknown colour mode \"" + mode.substr(0, 40) + "\""};
    if (std::find(caps.colorModes.begin(), caps.colorModes.end(), request.colorMode) == caps.colorModes.end())
      throw Failure{409, "colour mode " + mode + " is not offered"};
  }

  // DocumentFormatExt takes precedence over DocumentFormat when both are given.
  std::string format = OneText(root, "DocumentFormatExt");
  if (format.empty()) format = OneText(root, "DocumentFormat");
  if (formats.empty()) throw Failure{409, "no document format is available"};
  const auto offer = format.empty() ? formats.begin()
                                    : std::find_if(formats.begin(), formats.end(),
                                                   [&](const TFormatOffer& o) { return o.mimeType == format; });
  if (offer == formats.end()) throw Failure{409, "document format \"" + format.substr(0, 40) + "\" is not offered"};
  request.mimeType = offer->mimeType;
  request.format = offer->format;

  const auto regions = Descendants(root, "ScanRegion");
  if (regions.size() > 1) throw Failure{409, "one scan region at a time is offered"};
  request.width = caps.maxWidth;
  request.height = caps.maxHeight;
  if (regions.size() == 1) {
    const pugi::xml_node region = regions.front();
    const std::string units = OneText(region, "ContentRegionUnits");
    // The units are compared as literal text, with or without the "escl:" prefix.
    if (!units.empty() && units != "escl:ThreeHundredthsOfInches" && units != "ThreeHundredthsOfInches")
      throw Failure{400, "region units \"" + units.substr(0, 40) + "\" are not 1/300 inch"};
    constexpr int kAbsurdLength = 300 * 1000;  // a thousand inches
    request.x = Whole(region, "XOffset", 0, kAbsurdLength).value_or(0);
    request.y = Whole(region, "YOffset", 0, kAbsurdLength).value_or(0);
    // A missing width is the rest of the area past the offset; for example, maxWidth 2550 with
    // XOffset 300 gives 2250.
    request.width = Whole(region, "Width", 1, kAbsurdLength).value_or(caps.maxWidth - request.x);
    request.height = Whole(region, "Height", 1, kAbsurdLength).value_or(caps.maxHeight - request.y);
    // The offset must lie inside the area, and the far edge may overrun it by at most kRegionSlack
    // before it is clipped. For example, x 100 and width 2460 against 2550 pass when kRegionSlack
    // is at least 10, and the width becomes 2450.
    const auto fit = [](int offset, int& length, int maximum, const char* what) {
      if (offset >= maximum || offset + length > maximum + kRegionSlack)
        throw Failure{400, std::string("the region lies outside the scan area (") + what + " " +
                               std::to_string(maximum) + "/300 in)"};
      length = std::min(length, maximum - offset);
    };
    fit(request.x, request.width, caps.maxWidth, "width");
    fit(request.y, request.height, caps.maxHeight, "height");
  }
  // Tested after clipping, so a region that overran slightly but covers everything still counts as
  // the whole area.
  request.wholeArea =
      request.x == 0 && request.y == 0 && request.width == caps.maxWidth && request.height == caps.maxHeight;
  // The width and height are in 1/300 inch, so length times resolution below 300 means less than
  // one pixel; for example, width 1 at 150 dpi gives 150. long long holds 300000 × 100000, which
  // overflows int.
  if (static_cast<long long>(request.width) * request.resolution < 300 ||
      static_cast<long long>(request.height) * request.resolution < 300)
    throw Failure{400, "the region is smaller than one pixel"};
  return request;
}

}  // namespace

// Only Failure is caught here; any other exception passes through to the caller.
TScanSettingsResult ParseScanSettings(const std::string& body, const TSourceCapabilities& caps,
                                      const std::vector<TFormatOffer>& formats) {
  TScanSettingsResult result;
  try {
    result.request = Parse(body, caps, formats);
  } catch (const Failure& failure) {
    result.status = failure.status;
    result.reason = failure.reason;
  }
  return result;
}
