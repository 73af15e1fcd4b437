/*
 * Tests TOVDcimAcquire against fake devices built from temporary folders: which storages become
 * sources, how they are named and looked up, how the selection survives a refresh, and how Acquire
 * and CopyImages read, copy, delete, log and report files. Each test points the component at
 * explicit roots through UseRoots, so only the folders the test creates are seen, and swaps in
 * RecordingMessageBoxes so error boxes are captured as records instead of being shown. Two
 * subclasses override CreatePortableDevices to inject device behaviour: copies that come out
 * short, and file names chosen by the device. Roots changed after the source list was built are
 * picked up only by Refresh.
 */
#include "devices/DcimAcquire.h"

#include "FakeDevices.h"
#include "bitmap/Bitmap.h"
#include "devices/DcimAcquireOwner.h"
#include "formats/BmpBuilder.h"
#include "formats/FixtureWriters.h"
#include "framework/Component.h"
#include "framework/RecordingMessageBoxes.h"
#include "io/FileFormatIds.h"
#include "io/IOParams.h"
#include "io/OlvarnIO.h"
#include "support/LibraryTest.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

namespace {

using devicestest::ReadBytes;
using devicestest::RootsOnly;
using devicestest::TempFolder;

// Prefix of every error box that Acquire and CopyImages show when retrieving or copying fails.
const std::string kRetrievalError = "Error encountered retrieving your images: ";

// Owner that counts SelectDcimInterface calls and returns its own reporter as the progress sender,
// so tests can see when a selection marks the interface and who sends progress.
class MarkingOwner : public TComponent, public IOVDcimAcquireOwner {
 public:
  void SelectDcimInterface() override { ++marked; }
  TObject* ProgressSender() override { return &reporter; }
  int marked = 0;
  TComponent reporter;
};

// Builds a 24-bit BMP of mid-grey bytes; rows are padded to a multiple of four bytes, e.g. width 2
// gives 6 bytes rounded up to 8, so height 3 needs 24 bytes of pixels.
std::vector<std::uint8_t> Bmp(int width, int height) {
  BmpLayout layout;
  layout.width = width;
  layout.height = height;
  const int stride = (width * 3 + 3) / 4 * 4;
  layout.pixels.assign(static_cast<std::size_t>(stride * height), 0x80);
  return BuildBmp(layout);
}

// SetUp swaps in a recording message box sink and TearDown hands the previous one back before the
// library is torn down, so boxes from one test never reach another.
class DcimAcquireTest : public test_support::LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    auto boxes = std::make_unique<RecordingMessageBoxes>();
    fBoxes = boxes.get();
    // Ownership of the sink moves into SetMessageBoxes; fBoxes keeps a raw pointer that stays
    // valid until TearDown replaces the sink.
    fPreviousBoxes = SetMessageBoxes(std::move(boxes));
  }
  void TearDown() override {
    SetMessageBoxes(std::move(fPreviousBoxes));
    LibraryTest::TearDown();
  }

  void UseRoots(std::vector<std::string> roots) { fCards.SetDeviceLocations(RootsOnly(std::move(roots))); }

  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> texts;
    for (const auto& shown : fBoxes->shown) texts.push_back(shown.text);
    return texts;
  }

  // Saves a blank 24-bit image as a real PNG, giving a file whose content is an image whatever
  // name it is given.
  void WritePng(const std::string& relative, int width, int height) {
    TOVBitmap image(width, height, ov24RGB);
    TOlvarnIO::CreateFromBitmap(&image)->SaveToFilePNG(fTemp.Make(relative));
  }

  TempFolder fTemp;
  MarkingOwner fOwner;
  // Built from fOwner's address, so fOwner must stay declared before fCards.
  TOVDcimAcquire fCards{&fOwner};
  RecordingMessageBoxes* fBoxes = nullptr;
  std::unique_ptr<IMessageBoxes> fPreviousBoxes;
};

// Pixel has two storages with a DCIM folder and gives two sources named device plus storage; Lumix
// has one and is named after the device alone; the card root holds dcim directly; Stick has no
// DCIM folder and gives none.
TEST_F(DcimAcquireTest, EveryStorageWithAPictureFolderIsASourceNamedAfterItsDevice) {
  const std::string phone = fTemp.Folder("Pixel");
  fTemp.Folder("Pixel/Card/DCIM");
  fTemp.Folder("Pixel/Phone/DCIM/Camera");
  fTemp.Folder("Pixel/Music");
  const std::string camera = fTemp.Folder("Lumix");
  fTemp.Folder("Lumix/Storage/DCIM");
  const std::string card = fTemp.Folder("EOS_DIGITAL");
  fTemp.Folder("EOS_DIGITAL/dcim/100CANON");
  fTemp.Folder("EOS_DIGITAL/MISC");
  fTemp.Folder("Stick/Documents");
  UseRoots({phone, camera, card, fTemp.Path() + "/Stick"});

  ASSERT_EQ(fCards.SourceCount(), 4);
  const struct {
    std::string name, path, deviceID, deviceName, folderID;
  } expected[] = {
      {"Pixel Card", "Card/DCIM/", phone, "Pixel", "Card/DCIM"},
      {"Pixel Phone", "Phone/DCIM/", phone, "Pixel", "Phone/DCIM"},
      {"Lumix", "Storage/DCIM/", camera, "Lumix", "Storage/DCIM"},
      {"EOS_DIGITAL", "EOS_DIGITAL/DCIM/", card, "EOS_DIGITAL", "./dcim"},
  };
  // The card root's folder ID keeps the lower-case "./dcim" as found on disk, while its Path shows
  // DCIM in capitals under the volume name.
  for (int i = 0; i < 4; ++i) {
    const TOVPortableDevicesSource source = fCards.GetSources(i);
    EXPECT_EQ(source.Name, expected[i].name);
    EXPECT_EQ(source.Path, expected[i].path);
    EXPECT_EQ(source.DeviceID, expected[i].deviceID);
    EXPECT_EQ(source.DeviceName, expected[i].deviceName);
    EXPECT_EQ(source.FolderID, expected[i].folderID);
    EXPECT_TRUE(source.IsDrive);
  }
  // An index outside the list gives an empty source that is not a drive, rather than failing.
  EXPECT_EQ(fCards.GetSources(4).Name, "");
  EXPECT_FALSE(fCards.GetSources(-1).IsDrive);

  // The list is kept until Refresh: a card inserted later is seen only then.
  fTemp.Folder("Nikon/DCIM");
  UseRoots({phone, camera, card, fTemp.Path() + "/Nikon"});
  EXPECT_EQ(fCards.SourceCount(), 4);
  // Refresh reports success and reads the roots again, adding the Nikon card as a fifth source.
  EXPECT_TRUE(fCards.Refresh());
  EXPECT_EQ(fCards.SourceCount(), 4 + 1);
}

// Lookup ignores case; a device name picks that device's first source, as "PIXEL" gives 0 and not
// 1, and no partial name matches, as "EOS" shows.
TEST_F(DcimAcquireTest, NamesFindSourcesByNameDeviceNameOrDriveLetter) {
  fTemp.Folder("Pixel/Card/DCIM");
  fTemp.Folder("Pixel/Phone/DCIM");
  fTemp.Folder("Lumix/Storage/DCIM");
  fTemp.Folder("EOS_DIGITAL/DCIM");
  UseRoots({fTemp.Path() + "/Pixel", fTemp.Path() + "/Lumix", fTemp.Path() + "/EOS_DIGITAL"});
  const struct {
    const char* name;
    int index;
  } cases[] = {
      {"pixel phone", 1},
      {"PIXEL", 0},
      {"lumix", 2},
      {"eos_digital", 3},
      // A drive: its letter is the first letter of the volume's name here.
      {"e", 3},
      {"E:", 3},
      {"E:\\", 3},
      {"e:/", 3},
      {"l", 2},
      {"P:\\", 0},
      {"E:\\DCIM", 3},  // a path on the drive names the drive
      {"", -1},
      {"Nikon", -1},
      {"Q", -1},
      {"EOS", -1},
      {"EX:", -1},
      // Short names that are not drive letters are names only.
      {"ex", -1},
      {"Lu", -1},
      {"p.", -1},
      {"1", -1},
  };
  // A single letter, a letter with a colon, with a colon and either slash, or a longer path on
  // that drive all name the drive; "EX:" and two-character names such as "ex" find nothing and
  // give -1.
  for (const auto& c : cases) EXPECT_EQ(fCards.SourceNameToIndex(c.name), c.index) << c.name;
}

TEST_F(DcimAcquireTest, SelectionIsKeptAsIdentifiersAndMarksTheOwnersInterface) {
  UseRoots({});
  // With no roots there are no sources and nothing is selected.
  EXPECT_EQ(fCards.SelectedSource(), -1);
  fTemp.Folder("B/DCIM");
  fTemp.Folder("C/DCIM");
  UseRoots({fTemp.Path() + "/B", fTemp.Path() + "/C"});
  ASSERT_TRUE(fCards.Refresh());
  // After the first Refresh finds sources, the first one is selected.
  EXPECT_EQ(fCards.SelectedSource(), 0);
  fCards.SetSelectedSource(1);
  EXPECT_EQ(fOwner.marked, 1);
  EXPECT_EQ(fCards.SelectedSource(), 1);
  fCards.SetSelectedSource(5);  // outside: marks, selects nothing new
  EXPECT_EQ(fOwner.marked, 2);
  EXPECT_EQ(fCards.SelectedSource(), 1);
  // A device listed before it after a refresh does not change what is selected.
  fTemp.Folder("A/DCIM");
  // Adding A ahead of B and C moves C from index 1 to 2; the selection is kept by identifiers, so
  // it follows C to its new index.
  UseRoots({fTemp.Path() + "/A", fTemp.Path() + "/B", fTemp.Path() + "/C"});
  ASSERT_TRUE(fCards.Refresh());
  EXPECT_EQ(fCards.SelectedSource(), 2);
  EXPECT_EQ(fCards.GetSources(2).Name, "C");
}

// A DCIM tree holding only a text file: Acquire fails and shows exactly one error box with a
// single OK button.
TEST_F(DcimAcquireTest, ASourceWithoutImagesSaysSoAndFails) {
  fTemp.Write("Cam/DCIM/100/readme.txt", "no pictures");
  UseRoots({fTemp.Path() + "/Cam"});
  TOVBitmap image;
  TIOParams params;
  EXPECT_FALSE(fCards.Acquire(&image, &params));
  ASSERT_EQ(fBoxes->shown.size(), 1u);
  EXPECT_EQ(fBoxes->shown[0].text, "No images were found on the specified device.");
  EXPECT_EQ(fBoxes->shown[0].type, mtError);
  EXPECT_EQ(fBoxes->shown[0].buttons, TMsgDlgButtons{mbOK});
}

// Two failures, each reported in its own box: no sources at all, and a selected source whose DCIM
// folder was removed after Refresh.
TEST_F(DcimAcquireTest, NoDeviceOrAVanishedFolderIsReportedInTheErrorBox) {
  UseRoots({fTemp.Folder("Empty")});
  TOVBitmap image;
  EXPECT_FALSE(fCards.Acquire(&image, nullptr));
  fTemp.Write("Cam/DCIM/a.bmp", Bmp(2, 2));
  UseRoots({fTemp.Path() + "/Cam"});
  ASSERT_TRUE(fCards.Refresh());
  fCards.SetSelectedSource(0);
  std::filesystem::remove_all(fTemp.Path() + "/Cam/DCIM");
  EXPECT_FALSE(fCards.Acquire(&image, nullptr));
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{kRetrievalError + "No device available",
                                                  kRetrievalError + "Cannot access device"}));
  EXPECT_EQ(fBoxes->shown[1].type, mtError);
}

// Files are recognised by content: e.jpg holds a PNG and is reported as PNG, f.txt is passed over,
// and the five images arrive in folder and name order, 100 before 101.
TEST_F(DcimAcquireTest, ImagesAreReadByTheirContentWhateverTheirExtension) {
  fTemp.Write("Cam/DCIM/100/a.bmp", Bmp(2, 3));
  WritePng("Cam/DCIM/100/b.png", 5, 4);
  JpegFixture jpeg;
  jpeg.width = 16;
  jpeg.height = 8;
  jpeg.pixels.assign(16 * 8 * 3, 0x40);
  WriteJpeg(fTemp.Make("Cam/DCIM/100/c.JPG"), jpeg);
  TiffFixture tiff;
  tiff.width = 6;
  tiff.height = 7;
  tiff.pixels.assign(6 * 7 * 3, 0x20);
  WriteTiff(fTemp.Make("Cam/DCIM/101/d.tif"), tiff);
  WritePng("Cam/DCIM/101/e.jpg", 9, 1);  // a PNG with the wrong extension
  fTemp.Write("Cam/DCIM/101/f.txt", "not an image");
  UseRoots({fTemp.Path() + "/Cam"});

  struct Got {
    std::string fileName;
    int fileType, width, height;
  };
  std::vector<Got> got;
  // The per-image callback receives params as a null pointer by reference and points it at the
  // next slot; the acquirer then writes the file name and type there, which is read back through
  // handedBack.
  std::vector<TIOParams> handedBack(5);
  std::size_t next = 0;
  std::vector<int> progress;
  EXPECT_TRUE(fCards.Acquire(
      [&](TOVBitmap* bitmap, TIOParams*& params, int, int) {
        ASSERT_EQ(params, nullptr);
        params = &handedBack[next++];
        got.push_back({"", 0, bitmap->Width(), bitmap->Height()});
      },
      [&](TObject* sender, int per) {
        EXPECT_EQ(sender, &fOwner.reporter);
        progress.push_back(per);
      }));
  ASSERT_EQ(got.size(), 5u);
  const Got expected[] = {{"a.bmp", ovft::BMP, 2, 3},
                          {"b.png", ovft::PNG, 5, 4},
                          {"c.JPG", ovft::JPEG, 16, 8},
                          {"d.tif", ovft::TIFF, 6, 7},
                          {"e.jpg", ovft::PNG, 9, 1}};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(got[i].width, expected[i].width) << expected[i].fileName;
    EXPECT_EQ(got[i].height, expected[i].height) << expected[i].fileName;
    EXPECT_EQ(handedBack[i].FileName, expected[i].fileName);
    EXPECT_EQ(handedBack[i].FileType, expected[i].fileType) << expected[i].fileName;
  }
  // Six progress values for five files: 0 twice, then steps of 100 / 5 = 20 up to 80, with no 100
  // sent.
  EXPECT_EQ(progress, (std::vector<int>{0, 0, 20, 40, 60, 80}));
  EXPECT_TRUE(fBoxes->shown.empty());
}

// a_broken.jpg cannot be decoded, so the single-image Acquire moves on to b_good.bmp, the first
// readable file in name order; c_later.bmp is never opened into the result.
TEST_F(DcimAcquireTest, OneImageIsTheFirstFileThatCanBeRead) {
  fTemp.Write("Cam/DCIM/a_broken.jpg", "not really a JPEG");
  fTemp.Write("Cam/DCIM/b_good.bmp", Bmp(4, 2));
  fTemp.Write("Cam/DCIM/c_later.bmp", Bmp(8, 8));
  UseRoots({fTemp.Path() + "/Cam"});
  TOVBitmap image;
  TIOParams params;
  EXPECT_TRUE(fCards.Acquire(&image, &params));
  EXPECT_EQ(image.Width(), 4);
  EXPECT_EQ(params.FileName, "b_good.bmp");
  EXPECT_EQ(params.FileType, ovft::BMP);
}

// With four files, 25 = 100 * 1 / 4 is reported before the second file; setting the abort flag
// there still lets that file through, so two images arrive.
TEST_F(DcimAcquireTest, AbortingFromTheProgressHandlerStopsAfterTheCurrentFile) {
  for (const char* name : {"1.bmp", "2.bmp", "3.bmp", "4.bmp"}) fTemp.Write(std::string("Cam/DCIM/") + name, Bmp(2, 2));
  UseRoots({fTemp.Path() + "/Cam"});
  int images = 0;
  EXPECT_TRUE(fCards.Acquire([&](TOVBitmap*, TIOParams*&, int, int) { ++images; },
                             [&](TObject*, int per) {
                               if (per == 25) fCards.SetAborting(true);  // reported before the second file
                             }));
  EXPECT_EQ(images, 2);
  // The next acquisition starts afresh.
  images = 0;
  // The abort flag does not carry over: a new Acquire delivers all four files.
  EXPECT_TRUE(fCards.Acquire([&](TOVBitmap*, TIOParams*&, int, int) { ++images; }, {}));
  EXPECT_EQ(images, 4);
}

TEST_F(DcimAcquireTest, CopyingPutsEveryFileInTheFolderAndCanDeleteThem) {
  fTemp.Write("Cam/DCIM/100/a.jpg", "aaa");
  fTemp.Write("Cam/DCIM/101/b.png", "bbbb");
  fTemp.Write("Cam/DCIM/101/c.txt", "skipped");
  UseRoots({fTemp.Path() + "/Cam"});
  const std::string dest = fTemp.Folder("out");
  fCards.SetAcquireFormats("*.JPG;*.PNG");
  EXPECT_TRUE(fCards.CopyImages(dest, {}, true));
  EXPECT_EQ(ReadBytes(dest + "/a.jpg"), (std::vector<std::uint8_t>{'a', 'a', 'a'}));
  EXPECT_EQ(ReadBytes(dest + "/b.png").size(), 4u);
  EXPECT_FALSE(std::filesystem::exists(fTemp.Path() + "/Cam/DCIM/100/a.jpg"));
  EXPECT_FALSE(std::filesystem::exists(fTemp.Path() + "/Cam/DCIM/101/b.png"));
  EXPECT_TRUE(std::filesystem::exists(fTemp.Path() + "/Cam/DCIM/101/c.txt"));
  EXPECT_TRUE(fBoxes->shown.empty());
}

std::string Text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The first IMG_0001.JPG finds its name taken and gets (2); the second would take (3) but that
// exists too, so it gets (4); existing files are never overwritten.
TEST_F(DcimAcquireTest, CopyingNeverReplacesAFileAndGivesTakenNamesANumber) {
  // A camera whose counter rolled over, and a name the user already has.
  fTemp.Write("Cam/DCIM/100X/IMG_0001.JPG", "first");
  fTemp.Write("Cam/DCIM/101X/IMG_0001.JPG", "second");
  fTemp.Write("Cam/DCIM/101X/IMG_0002.JPG", "third");
  const std::string dest = fTemp.Folder("out");
  fTemp.Write("out/IMG_0001.JPG", "mine");
  fTemp.Write("out/IMG_0001 (3).JPG", "mine too");
  UseRoots({fTemp.Path() + "/Cam"});
  EXPECT_TRUE(fCards.CopyImages(dest, {}, true));
  EXPECT_EQ(Text(ReadBytes(dest + "/IMG_0001.JPG")), "mine");
  EXPECT_EQ(Text(ReadBytes(dest + "/IMG_0001 (2).JPG")), "first");
  EXPECT_EQ(Text(ReadBytes(dest + "/IMG_0001 (3).JPG")), "mine too");
  EXPECT_EQ(Text(ReadBytes(dest + "/IMG_0001 (4).JPG")), "second");
  EXPECT_EQ(Text(ReadBytes(dest + "/IMG_0002.JPG")), "third");
  // Exactly five entries: the user's two files plus three copies.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dest), {}), 5);
  EXPECT_FALSE(std::filesystem::exists(fTemp.Path() + "/Cam/DCIM/100X/IMG_0001.JPG"));
  EXPECT_FALSE(std::filesystem::exists(fTemp.Path() + "/Cam/DCIM/101X/IMG_0001.JPG"));
  EXPECT_TRUE(fBoxes->shown.empty());
}

// A device whose copies come out short while it reports success.
class ShortCopyDevices : public TOVPortableDevices {
 public:
  using TOVPortableDevices::TOVPortableDevices;
  // Lets the real copy run, then cuts the destination file to half its size while still reporting
  // success.
  bool CopyFileFromDevice(const std::string& DeviceID, const std::string& ObjectID, const std::string& DestFilename,
                          bool Thumbnail, bool MoveFile) override {
    if (!TOVPortableDevices::CopyFileFromDevice(DeviceID, ObjectID, DestFilename, Thumbnail, MoveFile)) return false;
    std::filesystem::resize_file(DestFilename, std::filesystem::file_size(DestFilename) / 2);
    return true;
  }
};

class ShortCopyCards : public TOVDcimAcquire {
 public:
  using TOVDcimAcquire::TOVDcimAcquire;

 protected:
  // The hook where TOVDcimAcquire gets its device layer; passing DeviceLocations keeps the roots
  // the test set.
  std::unique_ptr<TOVPortableDevices> CreatePortableDevices() override {
    return std::make_unique<ShortCopyDevices>(DeviceLocations());
  }
};

// The copy is half as long as the original, so deletion must not happen: the card file keeps its
// bytes and the last log line reports it as kept.
TEST_F(DcimAcquireTest, AnOriginalIsDeletedOnlyWhenItsCopyIsWhole) {
  fTemp.Write("Cam/DCIM/100X/IMG_0001.JPG", "a photo of some length");
  ShortCopyCards cards;
  cards.SetDeviceLocations(RootsOnly({fTemp.Path() + "/Cam"}));
  std::vector<std::string> log;
  cards.SetOnLog([&](TObject*, const std::string& text) { log.push_back(text); });
  const std::string dest = fTemp.Folder("out");
  cards.CopyImages(dest, {}, true);
  EXPECT_EQ(Text(ReadBytes(fTemp.Path() + "/Cam/DCIM/100X/IMG_0001.JPG")), "a photo of some length");
  ASSERT_FALSE(log.empty());
  EXPECT_NE(log.back().find("Kept Cam/DCIM/100X/IMG_0001.JPG"), std::string::npos) << log.back();
}

// Four of five files are unreadable in different ways: empty, truncated, not a JPEG, and a JPEG
// whose frame header claims 13837 by 63742 pixels. Each gets its own "Skipped <path>: <reason>"
// log line, and a count line comes last.
TEST_F(DcimAcquireTest, EverySkippedFileIsLoggedWithItsReasonAndCounted) {
  fTemp.Write("Cam/DCIM/100/a_empty.jpg", std::vector<std::uint8_t>{});
  WritePng("Cam/DCIM/100/b_cut.png", 64, 64);
  std::filesystem::resize_file(fTemp.Path() + "/Cam/DCIM/100/b_cut.png", 60);
  fTemp.Write("Cam/DCIM/100/c_garbage.jpg", "this is not a JPEG at all");
  JpegFixture jpeg;
  jpeg.scans = JpegFixture::Scans::progressive;
  jpeg.pixels.assign(8 * 8 * 3, 128);
  WriteJpeg(fTemp.Make("Cam/DCIM/100/d_bomb.jpg"), jpeg);
  std::vector<std::uint8_t> bomb = ReadBytes(fTemp.Path() + "/Cam/DCIM/100/d_bomb.jpg");
  // ClaimJpegSize rewrites the size in the frame header; false means no frame header was found,
  // which would void the test.
  ASSERT_TRUE(ClaimJpegSize(bomb, 13837, 63742)) << "no frame header";
  fTemp.Write("Cam/DCIM/100/d_bomb.jpg", bomb);
  fTemp.Write("Cam/DCIM/100/e_good.bmp", Bmp(2, 2));
  UseRoots({fTemp.Path() + "/Cam"});
  std::vector<std::string> log;
  fCards.SetOnLog([&](TObject*, const std::string& text) { log.push_back(text); });
  int images = 0;
  EXPECT_TRUE(fCards.Acquire([&](TOVBitmap*, TIOParams*&, int, int) { ++images; }, {}));
  EXPECT_EQ(images, 1);
  std::vector<std::string> skipped;
  for (const std::string& line : log)
    if (line.rfind("Skipped ", 0) == 0) skipped.push_back(line);
  ASSERT_EQ(skipped.size(), 5u) << ::testing::PrintToString(log);
  const char* const names[] = {"a_empty.jpg", "b_cut.png", "c_garbage.jpg", "d_bomb.jpg"};
  for (std::size_t i = 0; i < 4; ++i) {
    const std::string prefix = std::string("Skipped Cam/DCIM/100/") + names[i] + ": ";
    // rfind with position 0 is a starts-with test; the length check then requires a nonempty
    // reason after the prefix.
    EXPECT_EQ(skipped[i].rfind(prefix, 0), 0u) << skipped[i];
    EXPECT_GT(skipped[i].size(), prefix.size()) << "no reason given: " << skipped[i];
  }
  EXPECT_EQ(skipped[4], "Skipped 4 of 5 files");
}

// Copies into `dest` and expects the error box naming the first destination, with nothing
// deleted from the card.
void ExpectCopyRefused(TOVDcimAcquire& cards, RecordingMessageBoxes& boxes, const std::string& dest,
                       const std::string& card) {
  // The copy fails before any file is deleted, though deletion was requested, and the one box
  // names where the first file would have gone.
  EXPECT_FALSE(cards.CopyImages(dest, {}, true));
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, kRetrievalError + "Unable to copy to: " + dest + "/IMG_1.JPG");
  EXPECT_EQ(boxes.shown[0].type, mtError);
  EXPECT_TRUE(std::filesystem::exists(card + "/DCIM/100/IMG_1.JPG"));
  EXPECT_TRUE(std::filesystem::exists(card + "/DCIM/100/IMG_2.JPG"));
}

TEST_F(DcimAcquireTest, AMissingFolderNamesTheFirstDestination) {
  fTemp.Write("Cam/DCIM/100/IMG_1.JPG", "1");
  fTemp.Write("Cam/DCIM/100/IMG_2.JPG", "2");
  UseRoots({fTemp.Path() + "/Cam"});
  ExpectCopyRefused(fCards, *fBoxes, fTemp.Path() + "/missing", fTemp.Path() + "/Cam");
}

TEST_F(DcimAcquireTest, AFolderThatCannotBeWrittenNamesTheFirstDestination) {
  fTemp.Write("Cam/DCIM/100/IMG_1.JPG", "1");
  fTemp.Write("Cam/DCIM/100/IMG_2.JPG", "2");
  UseRoots({fTemp.Path() + "/Cam"});
  const std::string dest = fTemp.Folder("locked");
  // Read and execute only, so files cannot be created inside.
  std::filesystem::permissions(dest, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  // A process that can still write, as root can, would not be refused, so the test is skipped
  // then.
  if (access(dest.c_str(), W_OK) == 0) GTEST_SKIP() << "permissions do not bind this user (root)";
  ExpectCopyRefused(fCards, *fBoxes, dest, fTemp.Path() + "/Cam");
}

// A device that reports a name of its own choosing for every file, as a phone may.
class NamingDevices : public TOVPortableDevices {
 public:
  using TOVPortableDevices::TOVPortableDevices;
  // Every file is reported under reportedName while folders keep their own names.
  TOVWPDObject GetObjects(int Index) override {
    TOVWPDObject object = TOVPortableDevices::GetObjects(Index);
    if (object.ObjectType == ovwFile) object.Filename = reportedName;
    return object;
  }
  std::string reportedName;
};

class NamingCards : public TOVDcimAcquire {
 public:
  using TOVDcimAcquire::TOVDcimAcquire;
  std::string reportedName;

 protected:
  // reportedName is copied into the device layer when it is created, so it must be set before
  // CopyImages.
  std::unique_ptr<TOVPortableDevices> CreatePortableDevices() override {
    auto devices = std::make_unique<NamingDevices>(DeviceLocations());
    devices->reportedName = reportedName;
    return devices;
  }
};

TEST_F(DcimAcquireTest, AFileNameFromTheDeviceNeverLeavesTheDestinationFolder) {
  fTemp.Write("Cam/DCIM/IMG_1.JPG", "hostile");
  const std::string dest = fTemp.Folder("a/b/out");
  const struct {
    const char* reported;
    const char* landsAs;  // nullptr: refused
  } cases[] = {{"../../x.jpg", "x.jpg"}, {"/tmp/x.jpg", "x (2).jpg"}, {"..\\..\\y.jpg", "y.jpg"}, {"..", nullptr}};
  for (const auto& c : cases) {
    fBoxes->shown.clear();
    NamingCards cards;
    cards.reportedName = c.reported;
    cards.SetDeviceLocations(RootsOnly({fTemp.Path() + "/Cam"}));
    // Passing false keeps the card file, so every case copies the same source.
    const bool copied = cards.CopyImages(dest, {}, false);
    if (c.landsAs != nullptr) {
      EXPECT_TRUE(copied) << c.reported;
      EXPECT_EQ(ReadBytes(dest + "/" + c.landsAs).size(), 7u) << c.reported;
    } else {
      EXPECT_FALSE(copied);
      EXPECT_EQ(BoxTexts(), std::vector<std::string>{kRetrievalError + "Unable to copy to: " + dest + "/.."});
    }
  }
  EXPECT_FALSE(std::filesystem::exists(fTemp.Path() + "/a/x.jpg"));
  EXPECT_FALSE(std::filesystem::exists(fTemp.Path() + "/x.jpg"));
  // Three files: x.jpg, x (2).jpg and y.jpg; nothing was written above dest.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dest), {}), 3);
}

}  // namespace
