// Who a device is, as the device-info storage, the root item and every event name it.
#pragma once

#include "wia/interface/WiaPropertyIds.h"

#include <string>

namespace wiaservice {

struct DeviceIdentity {
  std::string id;  // WIA_DIP_DEV_ID: "virtual:<name>" or "sane:<SANE device name>"
  std::string name;
  std::string vendor;
  std::string port;
  wia::LONG type = wia::MAKE_STIDEVICE_TYPE(wia::StiDeviceTypeScanner, 0);
};

inline constexpr char kServerName[] = "local";
inline constexpr char kDriverVersion[] = "1.0";

}  // namespace wiaservice
