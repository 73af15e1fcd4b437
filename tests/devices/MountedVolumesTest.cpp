/*
 * Tests parsing of mount tables in the usual mtab form, six fields to a line. ParseMountTable
 * keeps a mount only when its source is a /dev node and its mount folder lies strictly below one
 * of the given media folders, with the last folder name as the label. ReadMountedVolumes tries
 * table files in order and parses the first one it can read.
 */
#include "devices/MountedVolumes.h"

#include "FakeDevices.h"

#include <gtest/gtest.h>

namespace {

// Media folders a mount point must lie strictly inside, compared by whole path components.
const std::vector<std::string> kFolders{"/media", "/run/media", "/mnt"};

// Three of ten lines survive in table order; the kernel's \040 escape becomes a blank, the
// trailing slash of /mnt/card/ is dropped, and /media itself, /mediaX and a home folder are
// rejected.
TEST(MountedVolumes, OnlyDeviceNodesBelowTheMediaFoldersAreVolumes) {
  const std::string table =
      "proc /proc proc rw 0 0\n"
      "/dev/vda / ext4 rw 0 0\n"
      "tmpfs /mnt/scratch tmpfs rw 0 0\n"  // not a device
      "/dev/sdb1 /media/ann/EOS_DIGITAL vfat rw 0 0\n"
      "/dev/sdc1 /run/media/bob/My\\040Phone exfat rw 0 0\n"  // blank escaped by the kernel
      "/dev/sdd1 /mnt/card/ vfat rw 0 0\n"
      "/dev/sde1 /media vfat rw 0 0\n"        // the media folder itself
      "/dev/sdf1 /mediaX/card vfat rw 0 0\n"  // only looks like it
      "/dev/sdg1 /home/ann/card vfat rw 0 0\n"
      "broken line\n";
  const std::vector<TOVMountedVolume> volumes = ParseMountTable(table, kFolders);
  ASSERT_EQ(volumes.size(), 3u);
  EXPECT_EQ(volumes[0].MountFolder, "/media/ann/EOS_DIGITAL");
  EXPECT_EQ(volumes[0].Label, "EOS_DIGITAL");
  EXPECT_EQ(volumes[0].Source, "/dev/sdb1");
  EXPECT_EQ(volumes[0].FileSystem, "vfat");
  EXPECT_EQ(volumes[1].MountFolder, "/run/media/bob/My Phone");
  EXPECT_EQ(volumes[1].Label, "My Phone");
  EXPECT_EQ(volumes[2].MountFolder, "/mnt/card");
}

// When one folder is mounted twice, the later line wins, leaving one volume.
TEST(MountedVolumes, ALaterMountOverTheSameFolderReplacesTheEarlierOne) {
  const auto volumes =
      ParseMountTable("/dev/sdb1 /media/a/CARD vfat rw 0 0\n/dev/sdc1 /media/a/CARD exfat rw 0 0\n", kFolders);
  ASSERT_EQ(volumes.size(), 1u);
  EXPECT_EQ(volumes[0].Source, "/dev/sdc1");
}

// A table that cannot be opened is passed over and the next one is used; with none readable the
// result is empty.
TEST(MountedVolumes, TheFirstReadableTableCounts) {
  devicestest::TempFolder temp;
  temp.Write("mtab", "/dev/sdb1 /media/u/NIKON vfat rw 0 0\n");
  const auto volumes = ReadMountedVolumes({temp.Path() + "/missing", temp.Path() + "/mtab"}, kFolders);
  ASSERT_EQ(volumes.size(), 1u);
  EXPECT_EQ(volumes[0].Label, "NIKON");
  EXPECT_TRUE(ReadMountedVolumes({temp.Path() + "/missing"}, kFolders).empty());
}

}  // namespace
