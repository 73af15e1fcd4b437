/*
 * Tests the helpers that keep device object identifiers and device-supplied file names inside a
 * root or destination folder. IsContainedObjectID accepts only relative identifiers in plain form,
 * SafeDestinationName keeps the last path component, NumberedName puts a counter before the last
 * extension, and ResolveObjectPath follows symbolic links only while they stay below the root.
 */
#include "devices/DeviceObjectPaths.h"

#include "FakeDevices.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Empty and "." count as the root itself; any "..", absolute path, doubled or trailing slash, or
// inner "." is rejected, even "a/..", which would lead back to the root.
TEST(DeviceObjectPaths, IdentifiersStayBelowTheRoot) {
  const struct {
    const char* id;
    bool contained;
  } cases[] = {
      {"", true},       {".", true},           {"./DCIM/a.jpg", true}, {"Card/DCIM", true},   {"/etc/passwd", false},
      {"..", false},    {"Card/../..", false}, {"./../x", false},      {"Card//DCIM", false}, {"Card/./DCIM", false},
      {"Card/", false}, {"a/..", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsContainedObjectID(c.id), c.contained) << c.id;
}

// Both slash and backslash split components; a name that is only "..", "." or ends in a separator
// gives an empty result, as the ".." copy case refuses.
TEST(DeviceObjectPaths, DestinationNamesKeepOnlyTheLastComponent) {
  const struct {
    const char* deviceName;
    const char* safe;
  } cases[] = {
      {"IMG_0001.JPG", "IMG_0001.JPG"},
      {"../../x.jpg", "x.jpg"},
      {"..\\..\\x.jpg", "x.jpg"},
      {"/etc/cron.d/job", "job"},
      {"..", ""},
      {".", ""},
      {"", ""},
      {"dir/", ""},
      {"a b.png", "a b.png"},
  };
  for (const auto& c : cases) EXPECT_EQ(SafeDestinationName(c.deviceName), c.safe) << c.deviceName;
}

// Number 1 leaves the name unchanged; the counter goes before the last dot, so "archive.tar.gz"
// becomes "archive.tar (2).gz", and a leading dot as in ".hidden" counts as no extension.
TEST(DeviceObjectPaths, TakenNamesAreNumberedBeforeTheExtension) {
  const struct {
    const char* name;
    int number;
    const char* numbered;
  } cases[] = {
      {"IMG_0001.JPG", 1, "IMG_0001.JPG"},   {"IMG_0001.JPG", 2, "IMG_0001 (2).JPG"},
      {"IMG_0001.JPG", 12, "IMG_0001 (12).JPG"}, {"archive.tar.gz", 2, "archive.tar (2).gz"},
      {"README", 3, "README (3)"},           {".hidden", 2, ".hidden (2)"},
  };
  for (const auto& c : cases) EXPECT_EQ(NumberedName(c.name, c.number), c.numbered) << c.name << " " << c.number;
}

// A link to a file inside resolves to its real target, while a link pointing outside, a ".."
// identifier and a missing file all give an empty path.
TEST(DeviceObjectPaths, ALinkLeadingOutOfTheRootIsNotResolved) {
  devicestest::TempFolder temp;
  const std::string root = temp.Folder("card");
  temp.Write("card/DCIM/in.jpg", "in");
  temp.Write("outside.jpg", "secret");
  std::filesystem::create_symlink(temp.Path() + "/outside.jpg", root + "/DCIM/out.jpg");
  std::filesystem::create_symlink(root + "/DCIM/in.jpg", root + "/DCIM/alias.jpg");
  EXPECT_EQ(ResolveObjectPath(root, "./DCIM/in.jpg"), root + "/DCIM/in.jpg");
  EXPECT_EQ(ResolveObjectPath(root, "./DCIM/alias.jpg"), root + "/DCIM/in.jpg");
  EXPECT_EQ(ResolveObjectPath(root, "./DCIM/out.jpg"), "");
  EXPECT_EQ(ResolveObjectPath(root, "../outside.jpg"), "");
  EXPECT_EQ(ResolveObjectPath(root, "./DCIM/none.jpg"), "");
}

}  // namespace
