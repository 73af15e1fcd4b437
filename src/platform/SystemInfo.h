// What the library asks of the machine: memory, processors and the display. The platform
// layer has no display connection, so the display record holds common desktop defaults
// until the toolkit adapter, which can measure the screen, sets real values at start.
#pragma once

#include <cstdint>

namespace platform {

// Bytes of physical memory: all of it, and what can be had now without swapping (the
// kernel's MemAvailable estimate). 0 when the system does not say.
std::uint64_t TotalPhysicalMemory();
std::uint64_t AvailablePhysicalMemory();

unsigned ProcessorCoreCount();  // at least 1

struct DisplayMetrics {
  int colorBits = 24;  // bits per pixel of the screen
  int dpiX = 96;       // logical resolution
  int dpiY = 96;
  int edgeX = 2;  // three-dimensional window edge
  int edgeY = 2;
  int borderX = 1;  // thin window border
  int borderY = 1;
  int verticalScrollBarWidth = 17;
  int horizontalScrollBarHeight = 17;
  bool remoteSession = false;  // drawn over a network connection
};

DisplayMetrics GetDisplayMetrics();
// False (and nothing changed) when a value could not describe a screen: depth or
// resolution not positive, or a negative size.
bool SetDisplayMetrics(const DisplayMetrics& metrics);

}  // namespace platform
