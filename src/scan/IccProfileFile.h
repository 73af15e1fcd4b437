// -i: the ICC profile file the pages carry, read whole before anything is scanned so a file
// that cannot be read ends the command at once rather than after the scan.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TIccProfileFile {
  std::vector<std::uint8_t> bytes;
  std::string error;  // names the file and the reason when not empty
};

TIccProfileFile ReadIccProfile(const std::string& path);
