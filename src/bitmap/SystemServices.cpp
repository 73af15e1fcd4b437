#include "bitmap/SystemServices.h"

#include "platform/FileSystem.h"
#include "platform/SystemInfo.h"

std::string OVSystemTempFolder() { return platform::TempFolder(); }

std::int64_t OVSystemPhysicalMemory(bool available) {
  if (available) return static_cast<std::int64_t>(platform::AvailablePhysicalMemory());
  // The machine's total does not change while we run, and every new container asks for it
  // (its MinFileSize); reading the system's table each time would cost more than the image.
  static const auto total = static_cast<std::int64_t>(platform::TotalPhysicalMemory());
  return total;
}
