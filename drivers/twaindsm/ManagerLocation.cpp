/*
 * Finds the manager library by passing one of its own functions to dladdr and derives the default
 * source folder from it, unless SCANBENCH_TWAIN_SOURCES is set and not empty.
 */
#include "ManagerLocation.h"

#include <cstdlib>
#include <dlfcn.h>

namespace twaindsm {

std::filesystem::path ManagerFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&ManagerFolder), &info) != 0 && info.dli_fname != nullptr)
    return std::filesystem::path(info.dli_fname).parent_path();
  return {};
}

std::filesystem::path DefaultSourceFolder() {
  if (const char* folder = std::getenv("SCANBENCH_TWAIN_SOURCES"); folder != nullptr && *folder != '\0') return folder;
  return ManagerFolder() / "twain";
}

}  // namespace twaindsm
