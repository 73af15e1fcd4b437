/*
 * Renders the browser page and handles its answer. Each shared source gets a form whose field
 * names (device, resolution, mode, source, format) are the keys the settings document is built
 * from, though device is not read there. Text taken from a source is HTML-escaped before it goes
 * into the page. A posted urlencoded body is decoded into a map, or rejected whole, and that map
 * becomes an eSCL ScanSettings XML text.
 */
#include "share/WebPage.h"

#include <pugixml.hpp>

#include <sstream>

namespace {

// Covers the five characters with meaning in HTML text and in quoted attributes, so "a<b" becomes
// "a&lt;b". Other bytes, UTF-8 included, pass unchanged.
std::string Escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Value and label are both escaped, since either may come from a source's name or capabilities.
void Option(std::ostringstream& html, const std::string& value, const std::string& label, bool selected) {
  html << "<option value=\"" << Escaped(value) << '"' << (selected ? " selected" : "") << '>' << Escaped(label)
       << "</option>";
}

const char* ModeLabel(TEsclColorMode mode) {
  switch (mode) {
    case TEsclColorMode::BlackAndWhite1:
      return "Black and white";
    case TEsclColorMode::Grayscale8:
      return "Grey";
    case TEsclColorMode::Grayscale16:
      return "Grey, 16 bits";
    case TEsclColorMode::RGB48:
      return "Colour, 16 bits";
    // RGB24 and any mode not named above show as plain "Colour".
    default:
      return "Colour";
  }
}

// -1 marks a non-hex digit, which makes the caller reject the whole escape.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// '+' becomes a space and "%41" becomes "A". The decoded byte may be any value, zero included.
std::optional<std::string> Unescaped(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') out += ' ';
    else if (text[i] != '%') out += text[i];
    else {
      // A '%' needs two characters after it: for "%4" (size 2, i 0), i + 2 is 2, so the text is
      // rejected.
      if (i + 2 >= text.size()) return std::nullopt;
      const int high = HexValue(text[i + 1]), low = HexValue(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      out += static_cast<char>(high * 16 + low);
      i += 2;
    }
  }
  return out;
}

}  // namespace

std::string SourcesPageHtml(const std::vector<const TSharedSource*>& sources, const std::vector<TFormatOffer>& formats) {
  std::ostringstream html;
  html << "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
          "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
          "<title>Scanners</title><style>body{font-family:sans-serif;margin:1em}"
          "fieldset{margin:0 0 1em;max-width:30em}label{display:block;margin:.3em 0}</style></head><body>\n"
          "<h1>Scanners</h1>\n";
  if (sources.empty()) html << "<p>No scanner is shared yet.</p>\n";
  for (const TSharedSource* source : sources) {
    const TSourceCapabilities& caps = source->capabilities;
    html << "<form method=\"post\" action=\"/scan\"><fieldset><legend>" << Escaped(source->name) << "</legend>"
         << "<input type=\"hidden\" name=\"device\" value=\"" << Escaped(source->pathName) << "\">";
    html << "<label>Resolution <select name=\"resolution\">";
    // With resolutions {75, 150, 300, 600}, chosen ends at 300. With {600, 1200}, none is up to
    // 300, so the first entry stays chosen. The loop keeps the last entry up to 300 in list order.
    const int preferred = caps.resolutions.empty() ? 0 : caps.resolutions.front();
    int chosen = preferred;
    for (const int dpi : caps.resolutions)
      if (dpi <= 300) chosen = dpi;  // the largest up to 300 dpi: a page, not a poster
    for (const int dpi : caps.resolutions) Option(html, std::to_string(dpi), std::to_string(dpi) + " dpi", dpi == chosen);
    html << "</select></label><label>Colour <select name=\"mode\">";
    for (const TEsclColorMode mode : caps.colorModes)
      Option(html, EsclColorModeName(mode), ModeLabel(mode), mode == TEsclColorMode::RGB24);
    html << "</select></label><label>Source <select name=\"source\">";
    Option(html, "Platen", "Flatbed", true);
    if (caps.feeder) Option(html, "Feeder", "Document feeder (first page)", false);
    html << "</select></label><label>Format <select name=\"format\">";
    // image/png is preselected only when it is among the offered formats.
    for (const TFormatOffer& format : formats) Option(html, format.mimeType, format.mimeType, format.mimeType == "image/png");
    html << "</select></label><button type=\"submit\">Scan</button></fieldset></form>\n";
  }
  html << "</body></html>\n";
  return html.str();
}

std::optional<std::map<std::string, std::string>> ParseFormBody(const std::string& body) {
  std::map<std::string, std::string> fields;
  std::size_t start = 0;
  // "a=1&b=2" gives pair "a=1" (end 3, start 4), then "b=2" (end clamped to 7, start 8), and
  // stops. An empty body gives an empty map. A trailing '&' yields one empty pair, which is
  // skipped.
  while (start <= body.size() && !body.empty()) {
    const std::size_t end = std::min(body.find('&', start), body.size());
    const std::string pair = body.substr(start, end - start);
    start = end + 1;
    if (pair.empty()) continue;
    const std::size_t equals = pair.find('=');
    const auto name = Unescaped(pair.substr(0, equals));
    // A pair with no '=' gets an empty value: "flag" maps to "".
    const auto value = Unescaped(equals == std::string::npos ? "" : pair.substr(equals + 1));
    // A name given twice fails emplace and rejects the whole body, not just the second field.
    if (!name || !value || !fields.emplace(*name, *value).second) return std::nullopt;
  }
  return fields;
}

std::string FormScanSettingsXml(const std::map<std::string, std::string>& fields) {
  // A missing field becomes an empty element text, left for the settings reader to reject.
  const auto field = [&](const char* name) {
    const auto found = fields.find(name);
    return found == fields.end() ? std::string() : found->second;
  };
  pugi::xml_document document;
  auto root = document.append_child("scan:ScanSettings");
  root.append_attribute("xmlns:scan") = "http://schemas.hp.com/imaging/escl/2011/05/03";
  root.append_attribute("xmlns:pwg") = "http://www.pwg.org/schemas/2010/12/sm";
  root.append_child("pwg:Version").text() = "2.0";
  root.append_child("pwg:InputSource").text() = field("source").c_str();
  // The form has one resolution field, so both axes get the same value.
  root.append_child("scan:XResolution").text() = field("resolution").c_str();
  root.append_child("scan:YResolution").text() = field("resolution").c_str();
  root.append_child("scan:ColorMode").text() = field("mode").c_str();
  root.append_child("scan:DocumentFormatExt").text() = field("format").c_str();
  std::ostringstream out;
  document.save(out, "", pugi::format_raw);
  return out.str();
}

std::string DownloadFileName(const std::string& pathName, const std::string& mimeType) {
  const std::size_t slash = mimeType.find('/');
  // "image/jpeg" gives "jpg", "application/pdf" gives "pdf", and a type without '/' gives "bin".
  // Path name "doc" then yields "doc.pdf".
  std::string extension = slash == std::string::npos ? "bin" : mimeType.substr(slash + 1);
  if (extension == "jpeg") extension = "jpg";
  return pathName + "." + extension;
}
