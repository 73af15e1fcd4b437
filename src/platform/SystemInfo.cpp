/*
 * Answers the machine queries declared in SystemInfo.h. Memory sizes come from /proc/meminfo
 * first, and from sysinfo() when the field is missing; the core count comes from sysconf. The
 * display record is one process-wide DisplayMetrics guarded by a mutex, and it is read and
 * replaced whole, by copy.
 */
#include "platform/SystemInfo.h"

#include <sys/sysinfo.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>

namespace platform {
namespace {

// One "Name:   1234 kB" line of /proc/meminfo, in bytes; false when absent or malformed.
bool ReadMemInfo(const char* name, std::uint64_t& bytes) {
  // The file is reopened and scanned on every call. Only the first line whose name matches up to
  // the colon is examined, so a longer field name that starts the same way never matches. A
  // malformed first match ends the search with false.
  std::FILE* file = std::fopen("/proc/meminfo", "r");
  if (!file) return false;
  char line[256];
  bool found = false;
  const std::size_t nameLength = std::strlen(name);
  while (std::fgets(line, sizeof line, file)) {
    if (std::strncmp(line, name, nameLength) != 0 || line[nameLength] != ':') continue;
    unsigned long long kibibytes = 0;
    char unit[8] = {};
    // For "MemTotal:  16384 kB" this reads 16384 and "kB", giving 16777216 bytes. Any other unit,
    // or a count that would overflow when multiplied by 1024, leaves `bytes` untouched.
    if (std::sscanf(line + nameLength + 1, "%llu %7s", &kibibytes, unit) == 2 && std::strcmp(unit, "kB") == 0 &&
        kibibytes <= UINT64_MAX / 1024) {
      bytes = static_cast<std::uint64_t>(kibibytes) * 1024;
      found = true;
    }
    break;
  }
  std::fclose(file);
  return found;
}

std::uint64_t Scaled(unsigned long count, unsigned int unit) {
  // A mem_unit of 0 is taken as 1. For example, 2048 units of 4096 bytes give 8388608.
  return static_cast<std::uint64_t>(count) * (unit == 0 ? 1 : unit);
}

struct DisplayState {
  std::mutex mutex;
  DisplayMetrics metrics;
};

DisplayState& Display() {
  static DisplayState state;
  return state;
}

}  // namespace

std::uint64_t TotalPhysicalMemory() {
  std::uint64_t bytes = 0;
  if (ReadMemInfo("MemTotal", bytes)) return bytes;
  struct sysinfo info {};
  return sysinfo(&info) == 0 ? Scaled(info.totalram, info.mem_unit) : 0;
}

std::uint64_t AvailablePhysicalMemory() {
  std::uint64_t bytes = 0;
  if (ReadMemInfo("MemAvailable", bytes)) return bytes;
  // Kernels before 3.14 have no estimate; free plus buffers is the closest they offer.
  struct sysinfo info {};
  if (sysinfo(&info) != 0) return 0;
  return Scaled(info.freeram, info.mem_unit) + Scaled(info.bufferram, info.mem_unit);
}

unsigned ProcessorCoreCount() {
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1u;
}

DisplayMetrics GetDisplayMetrics() {
  auto& state = Display();
  std::lock_guard lock(state.mutex);
  return state.metrics;
}

bool SetDisplayMetrics(const DisplayMetrics& metrics) {
  // remoteSession is not checked, and zero edges, borders and scroll bar sizes are accepted.
  if (metrics.colorBits <= 0 || metrics.dpiX <= 0 || metrics.dpiY <= 0 || metrics.edgeX < 0 || metrics.edgeY < 0 ||
      metrics.borderX < 0 || metrics.borderY < 0 || metrics.verticalScrollBarWidth < 0 ||
      metrics.horizontalScrollBarHeight < 0) {
    return false;
  }
  auto& state = Display();
  std::lock_guard lock(state.mutex);
  state.metrics = metrics;
  return true;
}

}  // namespace platform
