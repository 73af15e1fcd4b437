// Files, the temporary folder and the folder of system libraries.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The system's temporary folder, always ending in '/' so a file name can be appended
// directly: $TMPDIR when it names an existing folder, otherwise /tmp/.
std::string TempFolder();

// True for an existing regular file (links followed); false for folders, devices, pipes
// and names that do not exist.
bool FileExists(const std::string& path);

struct FileAttributes {
  bool exists = false;
  bool directory = false;
  // Nobody may write it by its permission bits: a property of the file, like the read-only
  // attribute, not of the user asking (root may write anything).
  bool readOnly = false;
  std::uint64_t size = 0;  // 0 for folders
};
FileAttributes GetFileAttributes(const std::string& path);  // all false when it cannot be read

// The folder in which system libraries such as the TWAIN data source manager
// (libtwaindsm.so) are looked for, without a trailing '/'. By default the folder that
// holds this platform library; SetSystemLibraryFolder redirects it (tests), and an empty
// path returns to the default.
std::string SystemLibraryFolder();
void SetSystemLibraryFolder(const std::string& folder);

}  // namespace platform
