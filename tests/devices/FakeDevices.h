// Fake cameras, phones and cards for the device tests: a temporary folder that goes away
// with the test, and small writers for the folders and image files put on them.
#pragma once

#include "devices/DcimAcquire.h"
#include "devices/PortableDevices.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace devicestest {

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ovdevices-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // The path of `relative` below the folder, its parent folders created.
  std::string Make(const std::string& relative) const {
    const std::filesystem::path p = path_ / relative;
    std::filesystem::create_directories(p.parent_path());
    return p.string();
  }
  std::string Folder(const std::string& relative) const {
    const std::filesystem::path p = path_ / relative;
    std::filesystem::create_directories(p);
    return std::filesystem::canonical(p).string();
  }
  void Write(const std::string& relative, const std::vector<std::uint8_t>& bytes) const {
    std::ofstream(Make(relative), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  void Write(const std::string& relative, const std::string& text) const {
    Write(relative, std::vector<std::uint8_t>(text.begin(), text.end()));
  }
  std::string Path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

inline std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Only the named roots: the machine's own mounted volumes stay out of the tests.
inline TOVDeviceLocations RootsOnly(std::vector<std::string> roots) {
  TOVDeviceLocations locations;
  locations.MountTables.clear();
  locations.ExtraRoots = std::move(roots);
  return locations;
}

}  // namespace devicestest
