/*
 * Expands a device-list format one character at a time. Plain characters are copied, and each
 * two-character conversion is replaced by a device field, the index or a newline.
 */
#include "scan/DeviceListing.h"

#include "scan/PrintableName.h"

std::string FormatListedDevice(const std::string& format, const TListedDevice& device, int index) {
  std::string line;
  for (std::size_t i = 0; i < format.size(); ++i) {
    // A '%' at the very end has nothing to convert, so "name%" stays "name%".
    if (format[i] != '%' || i + 1 == format.size()) {
      line += format[i];
      continue;
    }
    switch (format[++i]) {
      case 'd':
        line += PrintableName(device.name);
        break;
      case 'v':
        line += PrintableName(device.vendor);
        break;
      case 'm':
        line += PrintableName(device.model);
        break;
      case 't':
        line += PrintableName(device.type);
        break;
      case 'i':
        line += std::to_string(index);
        break;
      case 'n':
        line += '\n';
        break;
      case '%':
        line += '%';
        break;
      default:
        // For example, "%x" is written back as "%x".
        line += '%';
        line += format[i];
    }
  }
  return line;
}
