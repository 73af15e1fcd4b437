/*
 * Copies a name byte by byte. C0 control bytes and DEL become '?', and each two-byte UTF-8 C1
 * character becomes a single '?'.
 */
#include "scan/PrintableName.h"

std::string PrintableName(std::string_view name) {
  std::string printable;
  printable.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto byte = static_cast<unsigned char>(name[i]);
    if (byte < 0x20 || byte == 0x7F) {
      printable += '?';
    } else if (byte == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(name[i + 1]) <= 0x9F) {
      // U+0080..U+009F: CSI (U+009B) starts an escape sequence on many terminals.
      printable += '?';
      // The second byte is skipped, so "\xC2\x9B" becomes one '?'.
      ++i;
    } else {
      printable += name[i];
    }
  }
  return printable;
}
