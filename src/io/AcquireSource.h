// The vocabulary of acquisition that the input/output component's commands speak: the
// acquisition interfaces and the record that names one device of any of them. Plain values;
// the routines that work on them (the raw device string, lookups) belong to the acquisition
// layer.
#pragma once

#include "framework/Set.h"

#include <cstdint>
#include <string>

enum TOVAcquireApi : std::uint8_t { ovaTwain, ovaWIA, ovaDCIM, ovaNone };
// The empty set stands for all three real interfaces.
using TOVAcquireApis = TSet<TOVAcquireApi>;

enum TOVAcquireDeviceType : std::uint8_t { ovadUnknown, ovadScanner, ovadCamera, ovadDrive, ovadDevice };

// One device of one interface. Default-constructed it is the none record.
struct TOVAcquireSource {
  TOVAcquireApi Api = ovaNone;
  std::int32_t Location = -1;  // index in the interface's device list
  std::string Name;
  TOVAcquireDeviceType DeviceType = ovadUnknown;

  bool operator==(const TOVAcquireSource&) const = default;
};
