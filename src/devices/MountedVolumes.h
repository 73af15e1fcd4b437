// Removable volumes as the mount table lists them: a block device mounted below one of the
// folders where desktops and users mount media (/media/<user>/<label>, /run/media/<user>/<label>,
// /mnt/<name>). Kernel and memory file systems (proc, tmpfs, cgroup, ...) never qualify,
// since their source is not a device node.
#pragma once

#include <string>
#include <vector>

struct TOVMountedVolume {
  std::string MountFolder;  // where the volume is mounted, without a trailing '/'
  std::string Label;        // the mount folder's last component, which automounters name after the volume label
  std::string Source;       // the device node
  std::string FileSystem;
};

// The lines of a mount table (the /proc/self/mounts format, octal escapes such as \040
// undone), kept when the volume sits below one of `mountFolders`; one entry per mount folder.
std::vector<TOVMountedVolume> ParseMountTable(const std::string& text, const std::vector<std::string>& mountFolders);

// The first of `tables` that can be read, parsed; empty when none can.
std::vector<TOVMountedVolume> ReadMountedVolumes(const std::vector<std::string>& tables,
                                                 const std::vector<std::string>& mountFolders);
