/*
 * Builds the key/value list a shared source is advertised with. Colour spaces come from the modes
 * the source offers, "pdl" from the MIME types of the offered formats, and "is" from the inputs
 * (platen, plus adf when there is a feeder). The base path goes in without its leading slash.
 * Every value is then cut so that key, '=' and value fit in one TXT string.
 */
#include "share/UscanTxtRecord.h"

#include <algorithm>

namespace {

// A TXT string holds at most 255 bytes, key and '=' included.
std::string Clipped(const std::string& key, const std::string& value) {
  // For key "ty" (2 bytes) this leaves 252 bytes for the value.
  const std::size_t room = 255 - key.size() - 1;
  if (value.size() <= room) return value;
  std::size_t end = room;
  // Not inside a UTF-8 sequence: a client would show a broken character.
  while (end > 0 && (static_cast<unsigned char>(value[end]) & 0xC0) == 0x80) --end;
  // When the cut falls on a continuation byte, the loop backs up to the lead byte, so the whole
  // sequence is dropped rather than half of it.
  return value.substr(0, end);
}

std::string Joined(const std::vector<std::string>& parts) {
  std::string text;
  // Commas go only between parts: {"platen","adf"} gives "platen,adf", and an empty list gives an
  // empty value.
  for (const auto& part : parts) text += (text.empty() ? "" : ",") + part;
  return text;
}

}  // namespace

TTxtRecord UscanTxtRecord(const TSharedSource& source, const std::string& basePath,
                          const std::vector<TFormatOffer>& formats, const std::string& adminUrl) {
  const TSourceCapabilities& caps = source.capabilities;
  // True when any of the given modes is in the source's list; a source offering only Grayscale16
  // still gets "grayscale".
  const auto offers = [&](std::initializer_list<TEsclColorMode> modes) {
    return std::any_of(modes.begin(), modes.end(), [&](TEsclColorMode mode) {
      return std::find(caps.colorModes.begin(), caps.colorModes.end(), mode) != caps.colorModes.end();
    });
  };
  std::vector<std::string> colorSpaces;
  if (offers({TEsclColorMode::RGB24, TEsclColorMode::RGB48})) colorSpaces.push_back("color");
  if (offers({TEsclColorMode::Grayscale8, TEsclColorMode::Grayscale16})) colorSpaces.push_back("grayscale");
  if (offers({TEsclColorMode::BlackAndWhite1})) colorSpaces.push_back("binary");
  std::vector<std::string> mimeTypes;
  for (const auto& format : formats) mimeTypes.push_back(format.mimeType);
  const std::vector<std::string> inputs = caps.feeder ? std::vector<std::string>{"platen", "adf"}
                                                      : std::vector<std::string>{"platen"};
  TTxtRecord record{
      {"txtvers", "1"},
      {"ty", source.name},
      {"uuid", source.uuid},
      {"rs", basePath.substr(basePath.starts_with('/') ? 1 : 0)},
      {"is", Joined(inputs)},
      {"cs", Joined(colorSpaces)},
      {"pdl", Joined(mimeTypes)},
      {"duplex", caps.duplex ? "T" : "F"},
      {"adminurl", adminUrl},
      {"note", ""},
  };
  // Clipping runs after the record is built, so every key, "note" included, is held to the same
  // limit.
  for (auto& [key, value] : record) value = Clipped(key, value);
  return record;
}
