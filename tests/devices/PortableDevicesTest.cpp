/*
 * Tests the portable-device layer, using plain folders as the devices. The fixture builds two fake
 * devices in a temporary folder: a camera card "EOS" and a phone "Pixel" with two top folders. It
 * registers them with a folder that does not exist. Each test then refreshes, navigates, searches,
 * copies or deletes through one TOVPortableDevices, and checks object IDs, the files on disk and
 * the collected log. Object IDs are paths relative to the device, with "." standing for a card's
 * own storage, and every listing call is read back through ObjectCount and GetObjects.
 */
#include "devices/PortableDevices.h"

#include "FakeDevices.h"
#include "framework/Stream.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace {

using devicestest::ReadBytes;
using devicestest::RootsOnly;
using devicestest::TempFolder;

// Collects the IDs of whatever the last listing call left in the object list, in the order the
// list holds them.
std::vector<std::string> ObjectIDs(TOVPortableDevices& devices) {
  std::vector<std::string> ids;
  for (int i = 0; i < devices.ObjectCount(); ++i) ids.push_back(devices.GetObjects(i).ID);
  return ids;
}

class PortableDevicesTest : public ::testing::Test {
 protected:
  // The card mixes upper- and lower-case extensions, a text file, a folder two levels down and a
  // non-image folder, so the searches can tell pattern, case and depth apart. The phone's "dcim"
  // under Card is lower case, and PathToFolderID still finds it from "Card/DCIM/".
  void SetUp() override {
    card = temp.Folder("EOS");
    temp.Write("EOS/DCIM/100CANON/IMG_0001.JPG", "one");
    temp.Write("EOS/DCIM/100CANON/IMG_0002.jpg", "two");
    temp.Write("EOS/DCIM/100CANON/NOTES.TXT", "text");
    temp.Write("EOS/DCIM/101CANON/deep/IMG_0003.PNG", "three");
    temp.Write("EOS/MISC/AUTPRINT.MRK", "print");
    phone = temp.Folder("Pixel");
    temp.Write("Pixel/Phone/DCIM/Camera/a.jpg", "a");
    temp.Write("Pixel/Card/dcim/b.jpg", "b");
    // The third root does not exist. RefreshDevices still succeeds with the two that do and logs
    // the missing one, which the first test looks for.
    devices.SetLocations(RootsOnly({card, phone, temp.Path() + "/missing"}));
    // Every log line is kept in order, so tests can search for a message by its text or read the
    // last one.
    devices.OnLog = [this](TObject*, const std::string& text) { log.push_back(text); };
    ASSERT_TRUE(devices.RefreshDevices());
  }

  TempFolder temp;
  std::string card, phone;
  TOVPortableDevices devices;
  std::vector<std::string> log;
};

TEST_F(PortableDevicesTest, ExtraRootsAreDrivesNamedAfterTheirFolders) {
  ASSERT_EQ(devices.DeviceCount(), 2);
  EXPECT_EQ(devices.GetDevices(0).ID, card);
  EXPECT_EQ(devices.GetDevices(0).FriendlyName, "EOS");
  EXPECT_TRUE(devices.GetDevices(0).IsDrive);
  EXPECT_EQ(devices.GetDevices(1).FriendlyName, "Pixel");
  // An index past the two devices yields a device with an empty ID rather than stopping the test.
  EXPECT_EQ(devices.GetDevices(2).ID, "");
  EXPECT_NE(std::find(log.begin(), log.end(), "Device folder not found: " + temp.Path() + "/missing"), log.end());
  // Nothing to look at at all.
  TOVPortableDevices none(RootsOnly({}));
  EXPECT_FALSE(none.RefreshDevices());
}

TEST_F(PortableDevicesTest, StoragesAreTheCardItselfOrThePhonesTopFolders) {
  // An empty folder ID lists storages. A card has the single storage "." named after its folder,
  // and a phone has one storage per top-level folder, here Card then Phone.
  ASSERT_TRUE(devices.NavigateToFolderID(card, "", false, {ovwFolder}));
  ASSERT_EQ(devices.ObjectCount(), 1);
  EXPECT_EQ(devices.GetObjects(0).ID, ".");
  EXPECT_EQ(devices.GetObjects(0).FriendlyName, "EOS");
  ASSERT_TRUE(devices.NavigateToFolderID(phone, "", false, {ovwFolder}));
  EXPECT_EQ(ObjectIDs(devices), (std::vector<std::string>{"Card", "Phone"}));
  // An unknown device fails and also leaves the object list empty instead of keeping the previous
  // listing.
  EXPECT_FALSE(devices.NavigateToFolderID("/nowhere", "", false, {ovwFolder}));
  EXPECT_EQ(devices.ObjectCount(), 0);
}

TEST_F(PortableDevicesTest, NavigationListsTheRequestedTypes) {
  // A non-recursive listing with only ovwFile gives the three files and no folders. Path starts
  // with the storage name "EOS" rather than ".", and SizeBytes is the three bytes of "one".
  ASSERT_TRUE(devices.NavigateToFolderID(card, "./DCIM/100CANON", false, {ovwFile}));
  EXPECT_EQ(ObjectIDs(devices),
            (std::vector<std::string>{"./DCIM/100CANON/IMG_0001.JPG", "./DCIM/100CANON/IMG_0002.jpg",
                                      "./DCIM/100CANON/NOTES.TXT"}));
  EXPECT_EQ(devices.GetObjects(0).SizeBytes, 3u);
  EXPECT_EQ(devices.GetObjects(0).Filename, "IMG_0001.JPG");
  EXPECT_EQ(devices.GetObjects(0).Path, "EOS/DCIM/100CANON/IMG_0001.JPG");
  // Recursing from the storage level with ovwFolder lists the storage "." itself, then every
  // folder below it, however deep.
  ASSERT_TRUE(devices.NavigateToFolderID(card, "", true, {ovwFolder}));
  EXPECT_EQ(ObjectIDs(devices), (std::vector<std::string>{".", "./DCIM", "./DCIM/100CANON", "./DCIM/101CANON",
                                                          "./DCIM/101CANON/deep", "./MISC"}));
  // A folder ID that climbs out of the card with ".." is refused, even though the Pixel folder it
  // points at exists.
  EXPECT_FALSE(devices.NavigateToFolderID(card, "../Pixel", false, {ovwFile, ovwFolder}));
}

// A path starts with a storage name (the card's folder name, or one of the phone's top folders).
// It may end in a slash and falls back to a case-insensitive match, so "eos/dcim/100canon" gives
// "./DCIM/100CANON". A path starting with the device's name, a file, an empty path or an unknown
// device each give "".
TEST_F(PortableDevicesTest, PathsLeadToFolderIdentifiersIgnoringCaseWhenNeeded) {
  const struct {
    std::string device, path, id;
  } cases[] = {
      {card, "EOS/DCIM/", "./DCIM"},
      {card, "eos/dcim/100canon", "./DCIM/100CANON"},
      {phone, "Phone/DCIM/", "Phone/DCIM"},
      {phone, "Card/DCIM/", "Card/dcim"},
      {phone, "Pixel/DCIM/", ""},
      {card, "EOS/DCIM/100CANON/IMG_0001.JPG", ""},  // a file
      {card, "", ""},
      {"/nowhere", "EOS/DCIM/", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(devices.PathToFolderID(c.device, c.path), c.id) << c.path;
}

// Two links are planted in ./DCIM: one to the whole phone folder and one file link named link.jpg.
// At depth 0 link.jpg is the only candidate, so the empty result shows file links are skipped, and
// a.jpg never appearing shows the folder link is not entered. Patterns split at ';' and ignore
// case ("*.JPG" finds IMG_0002.jpg). Depth 1 reaches 100CANON but not 101CANON/deep, and -1 sets
// no limit.
TEST_F(PortableDevicesTest, SearchMatchesExtensionsAtTheGivenDepthWithoutFollowingLinks) {
  std::filesystem::create_symlink(phone, card + "/DCIM/elsewhere");
  std::filesystem::create_symlink(phone + "/Phone/DCIM/Camera/a.jpg", card + "/DCIM/link.jpg");
  const struct {
    const char* patterns;
    int depth;
    std::vector<std::string> ids;
  } cases[] = {
      {"*.JPG", -1, {"./DCIM/100CANON/IMG_0001.JPG", "./DCIM/100CANON/IMG_0002.jpg"}},
      {"*.jpg;*.PNG",
       -1,
       {"./DCIM/100CANON/IMG_0001.JPG", "./DCIM/100CANON/IMG_0002.jpg", "./DCIM/101CANON/deep/IMG_0003.PNG"}},
      {"*.jpg;*.PNG", 1, {"./DCIM/100CANON/IMG_0001.JPG", "./DCIM/100CANON/IMG_0002.jpg"}},
      {"*.jpg", 0, {}},
      {"*.GIF", -1, {}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(devices.FindFilesOfType(card, "./DCIM", c.patterns, c.depth));
    EXPECT_EQ(ObjectIDs(devices), c.ids) << c.patterns << " " << c.depth;
  }
  // A start folder that does not exist fails instead of giving an empty list.
  EXPECT_FALSE(devices.FindFilesOfType(card, "./NOPE", "*.JPG", -1));
}

// `levels` folders named "d" nested in `top` with a file at the bottom, made and removed
// through descriptors: the chain is deeper than any path the system resolves whole.
class NestedFolders {
 public:
  // Each step makes "d" inside the current descriptor, opens it and closes the parent. At most two
  // descriptors are open at once, and no name longer than one component is ever resolved. A failed
  // open ends the loop with fd negative, and the constructor throws.
  NestedFolders(const std::string& top, int levels) : top_(top), levels_(levels) {
    int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < levels && fd >= 0; ++i) {
      mkdirat(fd, "d", 0755);
      const int child = openat(fd, "d", O_RDONLY | O_DIRECTORY);
      close(fd);
      fd = child;
    }
    if (fd < 0) throw std::runtime_error("cannot nest folders");
    const int file = openat(fd, "deep.jpg", O_WRONLY | O_CREAT, 0644);
    if (file >= 0) close(file);
    close(fd);
  }
  // Reopens the whole chain from the top and keeps every descriptor open: levels + 1 of them, with
  // chain[0] the top folder. It deletes the file at the bottom, then walks back up. Each folder is
  // closed and then removed through its parent's descriptor, deepest first, because AT_REMOVEDIR
  // only removes an empty folder.
  ~NestedFolders() {
    int fd = open(top_.c_str(), O_RDONLY | O_DIRECTORY);
    std::vector<int> chain{fd};
    for (int i = 0; i < levels_ && fd >= 0; ++i) chain.push_back(fd = openat(fd, "d", O_RDONLY | O_DIRECTORY));
    if (fd >= 0) unlinkat(fd, "deep.jpg", 0);
    for (std::size_t i = chain.size() - 1; i > 0; --i) {
      close(chain[i]);
      if (chain[i - 1] >= 0) unlinkat(chain[i - 1], "d", AT_REMOVEDIR);
    }
    close(chain[0]);
  }
  NestedFolders(const NestedFolders&) = delete;
  NestedFolders& operator=(const NestedFolders&) = delete;

 private:
  std::string top_;
  int levels_;
};

TEST_F(PortableDevicesTest, FolderChainsDeeperThanAnyPathAreWalked) {
  // 3000 levels: a path of 6000 characters, beyond what the system resolves in one go; each
  // folder is reached from its parent, so the walk costs in proportion to the tree.
  constexpr int kLevels = 3000;
  const NestedFolders nested(temp.Folder("EOS/DCIM/102DEEP"), kLevels);
  ASSERT_TRUE(devices.FindFilesOfType(card, "./DCIM/102DEEP", "*.JPG", -1));
  ASSERT_EQ(devices.ObjectCount(), 1);
  const TOVWPDObject deep = devices.GetObjects(0);
  EXPECT_EQ(deep.Filename, "deep.jpg");
  // The ID is the start folder, then "/d" once per level, then the file name: 14 + 2 × 3000 + 9 =
  // 6023 characters.
  EXPECT_EQ(deep.ID.size(), std::string("./DCIM/102DEEP").size() + 2 * kLevels + std::string("/deep.jpg").size());
  // A recursive listing from 102DEEP counts what is below it, not the folder itself: 3000 nested
  // folders plus the one file gives kLevels + 1.
  ASSERT_TRUE(devices.NavigateToFolderID(card, "./DCIM/102DEEP", true, TOVWPDObjectTypes{ovwFolder, ovwFile}));
  EXPECT_EQ(devices.ObjectCount(), kLevels + 1);
  // The depth limit still holds.
  ASSERT_TRUE(devices.FindFilesOfType(card, "./DCIM/102DEEP", "*.JPG", kLevels - 1));
  EXPECT_EQ(devices.ObjectCount(), 0);
  ASSERT_TRUE(devices.FindFilesOfType(card, "./DCIM/102DEEP", "*.JPG", kLevels));
  EXPECT_EQ(devices.ObjectCount(), 1);
}

TEST_F(PortableDevicesTest, CopiesToAStreamAndToAFileWithMove) {
  TMemoryStream stream;
  // The stream receives exactly the file's bytes.
  ASSERT_TRUE(devices.CopyStreamFromDevice(card, "./DCIM/100CANON/IMG_0001.JPG", stream, false));
  EXPECT_EQ(std::string(stream.Bytes().begin(), stream.Bytes().end()), "one");
  // With the last flag set, the flag that makes CopyFileFromDevice remove the original below, a
  // copy into a stream is refused. A source file that does not exist fails too.
  EXPECT_FALSE(devices.CopyStreamFromDevice(card, "./DCIM/100CANON/IMG_0001.JPG", stream, true));
  EXPECT_FALSE(devices.CopyStreamFromDevice(card, "./DCIM/none.jpg", stream, false));

  const std::string dest = temp.Folder("out");
  temp.Write("out/IMG_0002.jpg", "the user's own file");
  // A file already there is never replaced, and a refused move keeps the original.
  EXPECT_FALSE(devices.CopyFileFromDevice(card, "./DCIM/100CANON/IMG_0002.jpg", dest + "/IMG_0002.jpg", false, true));
  // The 19 bytes are "the user's own file", so the existing destination was left as it was.
  EXPECT_EQ(ReadBytes(dest + "/IMG_0002.jpg").size(), 19u);
  EXPECT_TRUE(std::filesystem::exists(card + "/DCIM/100CANON/IMG_0002.jpg"));
  std::filesystem::remove(dest + "/IMG_0002.jpg");
  // Once the destination is cleared, the same move succeeds, writes "two" and removes the card's
  // file.
  ASSERT_TRUE(devices.CopyFileFromDevice(card, "./DCIM/100CANON/IMG_0002.jpg", dest + "/IMG_0002.jpg", false, true));
  EXPECT_EQ(ReadBytes(dest + "/IMG_0002.jpg"), (std::vector<std::uint8_t>{'t', 'w', 'o'}));
  EXPECT_FALSE(std::filesystem::exists(card + "/DCIM/100CANON/IMG_0002.jpg"));
  // With the last flag false, the card keeps its file.
  ASSERT_TRUE(devices.CopyFileFromDevice(card, "./DCIM/100CANON/IMG_0001.JPG", dest + "/kept.jpg", false, false));
  EXPECT_TRUE(std::filesystem::exists(card + "/DCIM/100CANON/IMG_0001.JPG"));
  // Only the copies: no temporary file is left beside them.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dest), {}), 2);
}

// A stream on a full disk: every write is refused.
class FullStream : public TMemoryStream {
 public:
  // Every write reports zero bytes written.
  std::size_t Write(const void*, std::size_t) override { return 0; }
};

// The copy fails, and the last log line holds the file's path on the card followed by the stream's
// error text.
TEST_F(PortableDevicesTest, AFullTemporaryFolderNamesTheFileItWasCopying) {
  FullStream full;
  EXPECT_FALSE(devices.CopyStreamFromDevice(card, "./DCIM/100CANON/IMG_0001.JPG", full, false));
  ASSERT_FALSE(log.empty());
  EXPECT_NE(log.back().find("/DCIM/100CANON/IMG_0001.JPG: Stream write error"), std::string::npos) << log.back();
}

// Both destination names are links: one points at an existing file, the other dangles. Both copies
// fail, the linked file keeps "precious", the dangling link's target is never created, and the
// folder still holds just the two links.
TEST_F(PortableDevicesTest, ALinkAtTheDestinationIsNeitherFollowedNorReplaced) {
  const std::string dest = temp.Folder("out");
  temp.Write("victim.txt", "precious");
  std::filesystem::create_symlink(temp.Path() + "/victim.txt", dest + "/IMG_0001.JPG");
  std::filesystem::create_symlink(temp.Path() + "/nothing-yet.txt", dest + "/IMG_0002.jpg");
  EXPECT_FALSE(devices.CopyFileFromDevice(card, "./DCIM/100CANON/IMG_0001.JPG", dest + "/IMG_0001.JPG", false, false));
  EXPECT_FALSE(devices.CopyFileFromDevice(card, "./DCIM/100CANON/IMG_0002.jpg", dest + "/IMG_0002.jpg", false, false));
  EXPECT_EQ(ReadBytes(temp.Path() + "/victim.txt"),
            (std::vector<std::uint8_t>{'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'}));
  EXPECT_FALSE(std::filesystem::exists(temp.Path() + "/nothing-yet.txt"));
  EXPECT_TRUE(std::filesystem::is_symlink(dest + "/IMG_0001.JPG"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dest), {}), 2);
}

// A destination inside a missing folder and one taken by a folder both fail and log. The move
// keeps the original, and the out folder holds only taken.jpg, so no partial or temporary file
// remains.
TEST_F(PortableDevicesTest, AFailedCopyLeavesNothingBehind) {
  const std::string dest = temp.Folder("out");
  EXPECT_FALSE(
      devices.CopyFileFromDevice(card, "./DCIM/100CANON/IMG_0001.JPG", dest + "/no/such/folder.jpg", false, false));
  std::filesystem::create_directory(dest + "/taken.jpg");  // a folder where the file should go
  EXPECT_FALSE(devices.CopyFileFromDevice(card, "./DCIM/100CANON/IMG_0001.JPG", dest + "/taken.jpg", false, true));
  EXPECT_TRUE(std::filesystem::exists(card + "/DCIM/100CANON/IMG_0001.JPG"));  // a failed move keeps the original
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dest), {}), 1);
  EXPECT_FALSE(log.empty());
}

// A file is deleted at once, but a non-empty folder needs the last flag. The card's storage ".", a
// phone storage and a path leaving the card through ".." are all refused, and the phone's file is
// still there afterwards.
TEST_F(PortableDevicesTest, DeletesFilesAndFoldersButNeverARootOrStorage) {
  EXPECT_TRUE(devices.DeleteFromDevice(card, "./DCIM/100CANON/NOTES.TXT", false));
  EXPECT_FALSE(std::filesystem::exists(card + "/DCIM/100CANON/NOTES.TXT"));
  EXPECT_FALSE(devices.DeleteFromDevice(card, "./DCIM/101CANON", false));  // not empty
  EXPECT_TRUE(devices.DeleteFromDevice(card, "./DCIM/101CANON", true));
  EXPECT_FALSE(std::filesystem::exists(card + "/DCIM/101CANON"));
  EXPECT_FALSE(devices.DeleteFromDevice(card, ".", true));
  EXPECT_FALSE(devices.DeleteFromDevice(phone, "Card", true));
  EXPECT_FALSE(devices.DeleteFromDevice(card, "./../Pixel/Card", true));
  EXPECT_TRUE(std::filesystem::exists(phone + "/Card/dcim/b.jpg"));
}

}  // namespace
