/*
 * Turns a mount table's text into the removable volumes it lists. ParseMountTable splits each line
 * into its first three blank-separated fields (source, folder, file system) and undoes octal
 * escapes in the source and the folder. It keeps only sources under /dev/ that are mounted
 * strictly below one of the given folders, and a later line for a folder replaces an earlier one.
 * ReadMountedVolumes hands the parser the text of the first table file that opens; once one opens,
 * no later table is tried, even when it yields nothing.
 */
#include "devices/MountedVolumes.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace {

// The kernel writes blanks, tabs, newlines and backslashes in mount table fields as \ooo.
std::string Unescape(const std::string& field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    // Exactly three octal digits must follow the backslash, so "\040" becomes (0<<6)|(4<<3)|0 =
    // 32, a blank; a backslash without them is copied as it is.
    if (field[i] == '\\' && i + 3 < field.size() &&
        std::all_of(field.begin() + static_cast<long>(i) + 1, field.begin() + static_cast<long>(i) + 4,
                    [](char c) { return c >= '0' && c <= '7'; })) {
      out += static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

bool StrictlyBelow(const std::string& path, const std::string& folder) {
  const std::string base = WithoutTrailingSlash(folder);
  if (base.empty()) return false;
  // With "/media" the prefix is "/media/": "/media/usb" is below it, but "/media" itself and
  // "/mediax" are not; an empty folder matches nothing.
  const std::string prefix = base == "/" ? base : base + "/";
  return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

std::vector<TOVMountedVolume> ParseMountTable(const std::string& text, const std::vector<std::string>& mountFolders) {
  std::vector<TOVMountedVolume> volumes;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string source, folder, fileSystem;
    if (!(fields >> source >> folder >> fileSystem)) continue;
    TOVMountedVolume volume{WithoutTrailingSlash(Unescape(folder)), "", Unescape(source), fileSystem};
    // Memory and kernel file systems fail here, since their source is no device node.
    if (volume.Source.rfind("/dev/", 0) != 0) continue;
    if (std::none_of(mountFolders.begin(), mountFolders.end(),
                     [&](const std::string& f) { return StrictlyBelow(volume.MountFolder, f); }))
      continue;
    // The mount folder lies strictly below a folder, so it holds a '/': "/media/user/CARD" gives
    // "CARD".
    volume.Label = volume.MountFolder.substr(volume.MountFolder.rfind('/') + 1);
    // A later mount over the same folder hides the earlier one.
    std::erase_if(volumes, [&](const TOVMountedVolume& v) { return v.MountFolder == volume.MountFolder; });
    volumes.push_back(std::move(volume));
  }
  return volumes;
}

std::vector<TOVMountedVolume> ReadMountedVolumes(const std::vector<std::string>& tables,
                                                 const std::vector<std::string>& mountFolders) {
  for (const std::string& table : tables) {
    std::ifstream file(table);
    // A table that cannot be opened is skipped; the first that opens decides.
    if (!file) continue;
    std::ostringstream text;
    text << file.rdbuf();
    return ParseMountTable(text.str(), mountFolders);
  }
  return {};
}
