// The temporary-file store, temporary names and the memory budget.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>

#include "BitmapTestSupport.h"
#include "bitmap/FileBuffer.h"
#include "bitmap/WorkBitmap.h"
#include "bitmap/internal/AllocationLimit.h"

namespace {

using FileStoreTest = BitmapTest;

// A private folder, removed afterwards.
class ScratchFolder {
 public:
  // mkdtemp replaces the XXXXXX in the local buffer. path_ copies the result before the buffer
  // goes out of scope.
  ScratchFolder() {
    char pattern[] = "/tmp/ovstoreXXXXXX";
    // A trailing separator is added so that file names can be appended directly.
    path_ = ::mkdtemp(pattern);
    path_ += "/";
  }
  // remove_all deletes the folder together with anything a test left in it.
  ~ScratchFolder() { std::filesystem::remove_all(path_); }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Names are the folder, the prefix, a hyphen, eight upper-case hex digits and the extension. An
// empty prefix gives "~ovtemp" and an empty extension gives ".tmp". rfind(folder, 0) == 0 is a
// prefix test.
TEST_F(FileStoreTest, TempNamesFollowThePattern) {
  ScratchFolder folder;
  struct Case {
    std::string prefix, extension, pattern;
  } cases[] = {{"", "", "~ovtemp-[0-9A-F]{8}\\.tmp"},
               {"IMG", "", "IMG-[0-9A-F]{8}\\.tmp"},
               {"scan", ".png", "scan-[0-9A-F]{8}\\.png"}};
  for (const auto& c : cases) {
    const std::string name = OVGetTempFileName(c.prefix, folder.Path(), c.extension);
    ASSERT_EQ(name.rfind(folder.Path(), 0), 0u) << name;
    EXPECT_TRUE(std::regex_match(name.substr(folder.Path().size()), std::regex(c.pattern))) << name;
  }
  OVGlobalSettings().SetDefTempPath(folder.Path());
  EXPECT_EQ(OVGetTempFileName().rfind(folder.Path(), 0), 0u);
  // Without its trailing separator the folder still holds the file.
  OVGlobalSettings().SetDefTempPath(folder.Path().substr(0, folder.Path().size() - 1));
  EXPECT_EQ(OVGetTempFileName().rfind(folder.Path(), 0), 0u);
  // An empty default path sends names elsewhere, but still with the ".tmp" ending.
  OVGlobalSettings().SetDefTempPath("");
  const std::string system = OVGetTempFileName();
  EXPECT_EQ(system.rfind(folder.Path(), 0), std::string::npos);
  EXPECT_EQ(system.back(), 'p');
}

// An image's disk store uses the "IMG" prefix. The folder is already empty, because the file is
// unlinked once it is open.
TEST_F(FileStoreTest, ImageStoreLiesInTheConfiguredFolder) {
  ScratchFolder folder;
  OVGlobalSettings().SetDefTempPath(folder.Path());
  TOVBitmap image;
  AllocateOnDisk(image, 10, 10, ov8g);
  const std::string name = image.FileStore().FileName();
  EXPECT_EQ(name.rfind(folder.Path(), 0), 0u);
  EXPECT_TRUE(std::regex_match(name.substr(folder.Path().size()), std::regex("IMG-[0-9A-F]{8}\\.tmp")));
  EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));  // already unlinked: nothing to leak
}

// No folder can be created under /proc, so the image falls back to memory even though a minimum
// file size of 0 would otherwise pick a file. The store reports false directly.
TEST_F(FileStoreTest, AnUnwritableFolderSendsTheImageToMemory) {
  OVGlobalSettings().SetDefTempPath("/proc/nonexistent-folder/");
  TOVBitmap image;
  image.SetMinFileSize(0);
  ASSERT_TRUE(image.Allocate(10, 10, ov8g));
  EXPECT_EQ(image.Location(), ovMemory);
  TOVFileBuffer store;
  EXPECT_FALSE(store.AllocateFile(100, "IMG", true));
}

// Map(offset, length, access) reads the file into a buffer only with ovdRead. Only a mapping with
// ovdWrite is written back on UnMap.
TEST_F(FileStoreTest, MapReadsAndUnMapWritesBackByAccess) {
  TOVFileBuffer store;
  ASSERT_TRUE(store.AllocateFile(64, "IMG", true));
  std::uint8_t* a = store.Map(8, 8, TOVDataAccess{ovdRead, ovdWrite});
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a[0], 0);  // a new store reads as zero
  std::memset(a, 7, 8);
  store.UnMap(a);
  // The earlier write mapping was flushed, so its 7s are read back.
  std::uint8_t* readOnly = store.Map(8, 8, TOVDataAccess{ovdRead});
  EXPECT_EQ(readOnly[7], 7);
  std::memset(readOnly, 9, 8);
  store.UnMap(readOnly);  // not written back
  // Because this mapping is write-only, all 8 bytes are overwritten before it goes back.
  std::uint8_t* writeOnly = store.Map(8, 8, TOVDataAccess{ovdWrite});
  // Not read in: the buffer is whatever the allocator gave; overwrite half of it.
  std::memset(writeOnly, 5, 4);
  std::memset(writeOnly + 4, 6, 4);
  EXPECT_EQ(store.MappingCount(), 1u);
  // UnMapAll writes back the one mapping still open.
  store.UnMapAll();
  EXPECT_EQ(store.MappingCount(), 0u);
  std::uint8_t* check = store.Map(8, 8, TOVDataAccess{ovdRead});
  EXPECT_EQ(check[0], 5);
  EXPECT_EQ(check[7], 6);
  store.UnMap(check);
  // A negative offset yields null.
  EXPECT_EQ(store.Map(-1, 8, TOVDataAccess{ovdRead}), nullptr);
  store.DeAllocate();
  EXPECT_FALSE(store.IsAllocated());
}

TEST_F(FileStoreTest, CopyToMovesBytesInPiecesBetweenStores) {
  TOVFileBuffer from, to;
  const std::int64_t size = 3 * 1048576 + 17;  // more than one piece, not a whole number of them
  ASSERT_TRUE(from.AllocateFile(size, "IMG", true));
  ASSERT_TRUE(to.AllocateFile(size, "IMG", true));
  std::vector<std::uint8_t> pattern(static_cast<std::size_t>(size));
  // Adding i >> 20 makes each mebibyte's pattern differ, so a piece copied to the wrong offset
  // would not match.
  for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<std::uint8_t>(i * 7 + (i >> 20));
  from.CopyFrom(0, pattern.data(), size);
  from.CopyTo(to, 0, size);
  std::uint8_t* back = to.Map(0, size, TOVDataAccess{ovdRead});
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(std::memcmp(back, pattern.data(), pattern.size()), 0);
  to.UnMap(back);
}

// A setting of −1 derives the size from the memory figure, and with memory 0 it gives 32 MiB.
// Settings of 0 and above pass through unchanged.
TEST_F(FileStoreTest, MinFileSizeDerivation) {
  struct Case {
    std::int64_t setting, memory, expected;
  } cases[] = {
      {-1, 8589934592, 7809031447},
      {-1, 0, 33554432},
      {0, 8589934592, 0},
      {12345, 0, 12345},
  };
  for (const auto& c : cases) EXPECT_EQ(OVMinFileSizeFor(c.setting, c.memory), c.expected);
  // The true and false variants are only compared here, not interpreted.
  EXPECT_GT(OVGetPhysicalMemory(false), 0);
  EXPECT_LE(OVGetPhysicalMemory(true), OVGetPhysicalMemory(false));
  TOVBitmap image;  // the default setting derives it from this machine
  EXPECT_EQ(image.MinFileSize(), OVMinFileSizeFor(-1, OVGetPhysicalMemory(false)));
}

TEST_F(FileStoreTest, FileExistsIsFalseForFoldersAndMissingNames) {
  ScratchFolder folder;
  // A folder exists but is not a file.
  EXPECT_FALSE(OVFileExists(folder.Path()));
  EXPECT_FALSE(OVFileExists(folder.Path() + "missing"));
  const std::string file = folder.Path() + "here";
  // fopen with "w" creates an empty file.
  FILE* f = std::fopen(file.c_str(), "w");
  std::fclose(f);
  EXPECT_TRUE(OVFileExists(file));
}

TEST_F(FileStoreTest, WholeImageCopiesBetweenFileImages) {
  TOVBitmap a, b;
  AllocateOnDisk(a, 33, 21, ov24RGB);
  PaintPattern(a);
  // A minimum file size of 0 puts b's store in a file, so Assign copies from file to file.
  b.SetMinFileSize(0);
  b.Assign(&a);
  ASSERT_EQ(b.Location(), ovFile);
  ExpectPattern(b, 33, 21);
}

TEST_F(FileStoreTest, WorkBitmapRowsInOneBlock) {
  TOVWorkBitmap work(10, 10, 24);
  ASSERT_NE(work.Bits(), nullptr);
  EXPECT_EQ(work.Rowlen(), 32);
  EXPECT_EQ(work.GetScanline(0), work.Bits() + 32 * 9);
  EXPECT_EQ(work.GetScanline(9), work.Bits());
  // GetPRGB takes the row first: (3, 2) is row 3, column 2, which is 2 × 3 bytes into the row.
  EXPECT_EQ(reinterpret_cast<std::uint8_t*>(work.GetPRGB(3, 2)), work.GetScanline(3) + 6);
  TOVWorkBitmap bits(16, 1, 1);
  bits.GetScanline(0)[1] = 0;  // fresh blocks carry no promise about content
  bits.SetBit(0, 9, true);
  // Bit 9 falls in byte 1 at position 1 from the most significant bit, which is 0x40.
  EXPECT_EQ(bits.GetScanline(0)[1], 0x40);
  bits.SetBit(0, 9, false);
  EXPECT_EQ(bits.GetScanline(0)[1], 0);
  // FreeBits resets the width as well as the pointer.
  work.FreeBits();
  EXPECT_EQ(work.Width(), 0);
  EXPECT_EQ(work.Bits(), nullptr);
}

TEST_F(FileStoreTest, WorkBitmapFallsBackToFragmentsAndThenFails) {
  OVSetBlockLimitForTesting(80000);
  // 100 pixels × 3 bytes is 300 bytes per row, 300000 in all. Four fragments of 250 rows take
  // 75000 bytes each, which fits under 80000.
  TOVWorkBitmap work(100, 1000, 24);  // 300000 bytes: no block is allowed that large
  ASSERT_EQ(work.Bits(), nullptr);
  ASSERT_EQ(work.FragmentsCount(), 4);
  // Rows run upwards in memory within a fragment, so scanline 1 follows scanline 0.
  EXPECT_EQ(work.GetScanline(1) - work.GetScanline(0), 300);  // upwards within a fragment
  for (int y = 0; y < 1000; ++y) std::memset(work.GetScanline(y), y & 0xFF, 300);
  // Each row holds its own value, and both ends are checked, so overlapping or misaddressed
  // fragments would show.
  for (int y = 0; y < 1000; ++y) {
    ASSERT_EQ(work.GetScanline(y)[0], y & 0xFF) << y;
    ASSERT_EQ(work.GetScanline(y)[299], y & 0xFF) << y;
  }
  // 75000-byte fragments exceed the 70000 limit, and the request grows to 1001 rows.
  OVSetBlockLimitForTesting(70000);  // the fragments of 75000 bytes are refused too
  EXPECT_THROW(work.AllocateBits(100, 1001, 24), std::bad_alloc);
  OVSetBlockLimitForTesting(0);
  // After the failed allocation the bitmap holds no fragments.
  EXPECT_EQ(work.FragmentsCount(), 0);
}

}  // namespace
