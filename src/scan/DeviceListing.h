// One line per device in the established scanner command's listing forms: the default
// "device `test:0' is a Noname frontend-tester virtual device" and the user's format of
// -f/--formatted-device-list (%d name, %v vendor, %m model, %t type, %i index from 0, %n newline).
// Every field is made printable first: a device chooses its own texts.
#pragma once

#include <string>

struct TListedDevice {
  std::string name;  // what -d takes
  std::string vendor;
  std::string model;
  std::string type;
};

inline constexpr const char* kDefaultDeviceListFormat = "device `%d' is a %v %m %t%n";

// `format` with the conversions replaced; "%%" is a '%', an unknown conversion stays as written.
std::string FormatListedDevice(const std::string& format, const TListedDevice& device, int index);
