/*
 * Checks the object identifiers of file-system devices, turns them into paths kept below the
 * device root, and builds the names copies get in a destination folder. ResolveObjectPath first
 * checks the identifier's text with IsContainedObjectID and joins it to the root. It then resolves
 * links with realpath and checks the result again with IsBelowOrSame, so both the text and the
 * real location must stay under the root. SafeDestinationName and NumberedName serve the copy
 * step, which takes the last component of a device name and numbers it when taken.
 */
#include "devices/DeviceObjectPaths.h"

#include <cstdlib>
#include <memory>

namespace {

std::string RealPath(const std::string& path) {
  // realpath with a null buffer allocates its result, which free releases here; a path that does
  // not exist or cannot be resolved gives "".
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
  return resolved ? std::string(resolved.get()) : std::string();
}

bool IsBelowOrSame(const std::string& path, const std::string& root) {
  if (path == root) return true;
  // The added '/' keeps "/media/card2" from counting as below "/media/card"; a root of "/" already
  // ends in the separator.
  const std::string prefix = root == "/" ? root : root + "/";
  return path.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

bool IsContainedObjectID(const std::string& objectID) {
  if (objectID.empty()) return true;
  if (objectID.front() == '/') return false;
  std::size_t start = 0;
  bool first = true;
  while (true) {
    const std::size_t end = objectID.find('/', start);
    const std::string part = objectID.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // "./DCIM/100" passes, while "DCIM/../x", "a//b" and a trailing '/' fail; "." is accepted only
    // as the first component.
    if (part.empty() || part == ".." || (part == "." && !first)) return false;
    if (end == std::string::npos) return true;
    start = end + 1;
    first = false;
  }
}

std::string ResolveObjectPath(const std::string& root, const std::string& objectID) {
  if (root.empty() || !IsContainedObjectID(objectID)) return {};
  const std::string path = objectID.empty() ? root : JoinPath(root, objectID);
  const std::string resolved = RealPath(path);
  // Checked after links are resolved, so a link pointing out of the root yields "" even though its
  // identifier passed.
  if (resolved.empty() || !IsBelowOrSame(resolved, root)) return {};
  return resolved;
}

std::string SafeDestinationName(const std::string& deviceFileName) {
  const std::size_t cut = deviceFileName.find_last_of("/\\");
  std::string name = cut == std::string::npos ? deviceFileName : deviceFileName.substr(cut + 1);
  if (name == "." || name == "..") return {};
  return name;
}

std::string NumberedName(const std::string& name, int number) {
  if (number <= 1) return name;
  // A leading dot starts a hidden name, not an extension.
  const std::size_t dot = name.rfind('.');
  // "IMG.JPG" with number 3 becomes "IMG (3).JPG", while ".hidden" with 2 becomes ".hidden (2)".
  const std::size_t cut = dot == std::string::npos || dot == 0 ? name.size() : dot;
  return name.substr(0, cut) + " (" + std::to_string(number) + ")" + name.substr(cut);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}
