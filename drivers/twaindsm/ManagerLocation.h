// Where the manager library itself lives, and the folder it walks for sources.
#pragma once

#include <filesystem>

namespace twaindsm {

// The folder of libtwaindsm.so as the dynamic loader found it.
std::filesystem::path ManagerFolder();

// The sources' folder when no caller chose one: SCANBENCH_TWAIN_SOURCES when set (how child
// processes are pointed at a folder), else `twain/` beside the manager. That one folder serves
// the build tree (build/lib/twain) and an installed copy (<prefix>/lib/twain) alike.
std::filesystem::path DefaultSourceFolder();

}  // namespace twaindsm
