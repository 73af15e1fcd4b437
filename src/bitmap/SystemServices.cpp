#include "bitmap/SystemServices.h"

#include "platform/FileSystem.h"
#include "platform/SystemInfo.h"

std::string OVSystemTempFolder() { return platform::TempFolder(); }

std::int64_t OVSystemPhysicalMemory(bool available) {
  const std::uint64_t bytes = available ? platform::AvailablePhysicalMemory() : platform::TotalPhysicalMemory();
  return static_cast<std::int64_t>(bytes);
}
