// What the container asks of the system beyond memory handles: the temporary folder (with
// its trailing separator) and the machine's physical memory.
#pragma once

#include <cstdint>
#include <string>

std::string OVSystemTempFolder();
std::int64_t OVSystemPhysicalMemory(bool available);
