/*
 * Recognises and removes the leftover temporary files of TWAIN file transfers. OwnerOf accepts a
 * name only when it is the prefix, one to nine decimal digits, a hyphen, eight hex digits and
 * ".bmp", optionally followed by a dot and six letters or digits, and returns those digits as a
 * process id. OVTW_RemoveStaleTransferFiles lists a folder and runs each entry through OwnerOf and
 * Running. It deletes only the regular files of the current user whose process no longer exists.
 */
#include "twain/engine/TwainTransferFiles.h"

#include "bitmap/SystemServices.h"
#include "settings/GlobalSettings.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <optional>

namespace {

constexpr char kPrefix[] = "~ovtemp-";

bool AllOf(const std::string& s, std::size_t from, std::size_t count, int (*test)(int)) {
  if (s.size() < from + count) return false;
  for (std::size_t i = from; i < from + count; ++i)
    if (test(static_cast<unsigned char>(s[i])) == 0) return false;
  return true;
}

// The process id in a transfer file's name, or nothing for any other name.
std::optional<pid_t> OwnerOf(const std::string& name) {
  // sizeof counts the terminating null, so one is taken off: the prefix is eight characters.
  const std::size_t prefix = sizeof(kPrefix) - 1;
  if (name.compare(0, prefix, kPrefix) != 0) return std::nullopt;
  std::size_t at = prefix;
  while (at < name.size() && std::isdigit(static_cast<unsigned char>(name[at])) != 0) ++at;
  const std::size_t digits = at - prefix;
  // Example: "~ovtemp-1234-0a1b2c3d.bmp" has four digits and a hyphen at 12, so the hex starts at
  // 13 and `rest` is 25, the name's full length.
  if (digits == 0 || digits > 9 || at >= name.size() || name[at] != '-') return std::nullopt;
  const std::size_t hex = at + 1;
  if (!AllOf(name, hex, 8, isxdigit) || name.compare(hex + 8, 4, ".bmp") != 0) return std::nullopt;
  const std::size_t rest = hex + 12;
  // The name itself, or a source's file being written beside it (mkstemp's six characters).
  const bool plain = name.size() == rest;
  // Seven more characters: the dot and six letters or digits.
  const bool beside = name.size() == rest + 7 && name[rest] == '.' && AllOf(name, rest + 1, 6, isalnum);
  if (!plain && !beside) return std::nullopt;
  const long pid = std::stol(name.substr(prefix, digits));
  // A pid of 0 is refused because kill with 0 addresses the whole process group, not one process.
  if (pid <= 0) return std::nullopt;
  return static_cast<pid_t>(pid);
}

// Signal 0 only checks that the process exists. Any error other than ESRCH, such as EPERM for
// another user's process, counts as running, so that file is kept.
bool Running(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

std::string LibraryTempFolder() {
  // An empty setting falls back to the system's temporary folder.
  std::string folder = OVGlobalSettings().DefTempPath();
  if (folder.empty()) folder = OVSystemTempFolder();
  return folder;
}

}  // namespace

// Example: process 4321 gives "~ovtemp-4321".
std::string OVTW_TransferFilePrefix() { return kPrefix + std::to_string(::getpid()); }

int OVTW_RemoveStaleTransferFiles(const std::string& folder) {
  std::string dir = folder.empty() ? LibraryTempFolder() : folder;
  if (dir.empty()) return 0;
  // Ensures `dir + name` below forms a path.
  if (dir.back() != '/') dir += '/';
  DIR* listing = ::opendir(dir.c_str());
  // A folder that cannot be opened removes nothing and reports 0, not an error.
  if (listing == nullptr) return 0;
  const uid_t self = ::getuid();
  int removed = 0;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    const std::optional<pid_t> owner = OwnerOf(name);
    // This process's own files are skipped here, because its pid is running.
    if (!owner || Running(*owner)) continue;
    // Only plain files of ours: never a link, a folder or another user's file that happens to
    // be named alike.
    struct stat st {};
    const std::string path = dir + name;
    // lstat examines a link itself rather than its target, so S_ISREG rejects links. The owner is
    // compared with the real user id.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != self) continue;
    // A failed unlink is neither counted nor retried.
    if (::unlink(path.c_str()) == 0) ++removed;
  }
  ::closedir(listing);
  return removed;
}
