// Allocation, row geometry, storage locations and row access of the container.
#include <cstring>
#include <functional>

#include "BitmapTestSupport.h"
#include "bitmap/FileBuffer.h"
#include "bitmap/internal/AllocationLimit.h"

#include <unistd.h>

namespace {

using StorageTest = BitmapTest;

// Expected RowLen: width × bits per pixel, rounded up to a multiple of the alignment in bits, then
// given in bytes.
struct GeometryCase {
  int width;
  TOVPixelFormat format;
  int alignment;
  std::int64_t rowLen;
};

TEST_F(StorageTest, RowLengthFollowsWidthBitCountAndAlignment) {
  // For example, 10 px of ov1g is 10 bits, which rounds up to 32 bits, or 4 bytes. 3 px of ov24RGB
  // is 72 bits: 9 bytes at 8-bit alignment, but 96 bits, or 12 bytes, at 32-bit alignment. 5 px of
  // ov48RGB is 240 bits, which rounds to 256 bits, or 32 bytes.
  const GeometryCase cases[] = {
      {10, ov1g, 32, 4}, {3, ov24RGB, 32, 12}, {3, ov24RGB, 8, 9},  {100, ov24RGB, 32, 300}, {1, ov1g, 32, 4},
      {33, ov1g, 32, 8}, {9, ov1g, 8, 2},      {3, ov16g, 16, 6},   {5, ov48RGB, 32, 32},    {7, ov32RGB, 32, 28},
      {1, ov8g, 64, 8},  {101, ov8g, 32, 104}, {3, ovCIELab, 8, 9}, {2, ov32f, 32, 8},       {3, ov16g, 32, 8},
  };
  for (const auto& c : cases) {
    TOVBitmap image;
    // Kept in memory, so only the geometry is tested.
    image.SetMinFileSize(INT64_MAX);
    image.SetLocation(ovMemory);
    image.SetBitAlignment(c.alignment);
    ASSERT_TRUE(image.Allocate(c.width, 2, c.format));
    EXPECT_EQ(image.RowLen(), c.rowLen) << c.width << " px, format " << int(c.format) << ", alignment " << c.alignment;
    EXPECT_EQ(image.BitCount(), PixelFormatBitCount(c.format));
  }
}

TEST_F(StorageTest, DefaultOriginLaysRowsBottomUpInOneAlignedBlock) {
  TOVBitmap image(100, 100, ov24RGB);
  ASSERT_EQ(image.Location(), ovMemory);
  ASSERT_EQ(image.RowLen(), 300);
  std::uint8_t* memory = image.Memory();
  ASSERT_NE(memory, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(memory) % 64, 0u);
  // Bottom-up by default: row 0 is the last row of the block, 99 × 300 bytes in.
  EXPECT_EQ(image.ScanLine(0), memory + 99 * 300);
  EXPECT_EQ(image.ScanLine(99), memory);
  // Changing the origin only changes how y maps to an address; the block itself stays where it is.
  image.SetOrigin(ovboTOPLEFT);
  EXPECT_EQ(image.ScanLine(0), memory);
  EXPECT_EQ(image.ScanLine(99), memory + 99 * 300);
}

TEST_F(StorageTest, MinFileSizeIsTheBoundaryBetweenMemoryAndDisk) {
  struct Case {
    int width;
    TOVLocation expected;
  } cases[] = {{100, ovMemory}, {101, ovFile}};  // 100 × 10 = 1000 bytes, 104 × 10 = 1040
  for (const auto& c : cases) {
    TOVBitmap image;
    // An image of exactly 1000 bytes stays in memory. Width 101 pads to 104 bytes per row at
    // 32-bit alignment and so goes to disk.
    image.SetMinFileSize(1000);
    ASSERT_TRUE(image.Allocate(c.width, 10, ov8g));
    EXPECT_EQ(image.Location(), c.expected) << c.width;
    // The size alone decides, whichever location the image came from.
    image.SetMinFileSize(1000);
    image.SetLocation(c.expected == ovMemory ? ovFile : ovMemory);
    ASSERT_TRUE(image.Allocate(c.width, 10, ov8g));
  }
}

TEST_F(StorageTest, DefMinFileSizeSettingSendsEveryImageToDiskOrNone) {
  // A default of 0 sends even a 2 × 2 image to disk; INT64_MAX keeps a 2000 × 2000 × 3 =
  // 12,000,000-byte image in memory.
  OVGlobalSettings().SetDefMinFileSize(0);
  TOVBitmap onDisk(2, 2, ov8g);
  EXPECT_EQ(onDisk.Location(), ovFile);
  OVGlobalSettings().SetDefMinFileSize(INT64_MAX);
  TOVBitmap inMemory(2000, 2000, ov24RGB);
  EXPECT_EQ(inMemory.Location(), ovMemory);
}

TEST_F(StorageTest, AllocatingTheSameShapeKeepsPixelsUnlessAFullReallocationIsPending) {
  // The file store draws a new name at every real allocation, which makes it observable.
  TOVBitmap image;
  AllocateOnDisk(image, 4, 3, ov24RGB);
  PaintPattern(image);
  const std::string first = image.FileStore().FileName();
  // Same width, height and format: Allocate keeps the existing file and its pixels.
  ASSERT_TRUE(image.Allocate(4, 3, ov24RGB));
  EXPECT_EQ(image.FileStore().FileName(), first);
  ExpectPattern(image, 4, 3);

  TOVBitmap source;
  AllocateOnDisk(source, 4, 3, ov24RGB);
  PaintPattern(source);
  image.Assign(&source);
  const std::string afterAssign = image.FileStore().FileName();
  ExpectPattern(image, 4, 3);
  // After Assign, the next Allocate of the same shape reallocates for real, which draws a new file
  // name.
  ASSERT_TRUE(image.Allocate(4, 3, ov24RGB));
  EXPECT_NE(image.FileStore().FileName(), afterAssign);
  ASSERT_TRUE(image.Allocate(4, 3, ov24RGB));
}

TEST_F(StorageTest, InvalidShapesFailAndLeaveAnEmptyImage) {
  struct Case {
    int width, height;
    TOVPixelFormat format;
  } cases[] = {{0, 10, ov24RGB},
               {10, 0, ov8g},
               {-3, 4, ov8g},
               {10, 10, ovnull},
               // Width × BitCount beyond 2^31: the row length must not wrap into a short block.
               {0x7FFFFFFF, 1, ov24RGB},
               {89478486, 1, ov24RGB},
               {0x40000000, 2, ov16g}};
  // For example, 89478486 × 24 = 2147483664 bits, just past 2^31.
  for (const auto& c : cases) {
    TOVBitmap image;
    image.SetLocation(ovMemory);
    EXPECT_FALSE(image.Allocate(c.width, c.height, c.format)) << c.width << "x" << c.height;
    EXPECT_TRUE(image.IsEmpty());
    EXPECT_EQ(image.Width(), 0);
    EXPECT_EQ(image.Height(), 0);
    EXPECT_EQ(image.ScanLine(0), nullptr);
  }
}

TEST_F(StorageTest, FileRowsStayValidOnlyUntilTheNextScanLineButGetRowHoldsThem) {
  TOVBitmap image;
  AllocateOnDisk(image, 16, 10, ov8g);
  // Row y is filled with y × 10.
  for (int y = 0; y < 10; ++y) std::memset(image.ScanLine(y), y * 10, 16);
  // For a disk image this pointer is valid only until the next ScanLine call.
  std::uint8_t* row5 = image.ScanLine(5);
  EXPECT_EQ(row5[0], 50);
  EXPECT_EQ(image.FileStore().MappingCount(), 1u);
  image.ScanLine(6);
  // The working row was released (and its buffer freed): only one mapping exists.
  EXPECT_EQ(image.FileStore().MappingCount(), 1u);

  // GetRow keeps its row mapped through later ScanLine calls until FreeRow: two held rows plus the
  // working row make three mappings.
  std::uint8_t* held2 = image.GetRow(2);
  std::uint8_t* held7 = image.GetRow(7);
  image.ScanLine(0);
  image.ScanLine(1);
  EXPECT_EQ(image.FileStore().MappingCount(), 3u);
  EXPECT_EQ(held2[3], 20);
  EXPECT_EQ(held7[3], 70);
  held2[3] = 99;
  image.FreeRow(2);
  image.FreeRow(7);
  EXPECT_EQ(image.FileStore().MappingCount(), 1u);
  EXPECT_EQ(image.ScanLine(2)[3], 99);  // written back when freed
}

TEST_F(StorageTest, SegmentsAndTheMemoryAllocatorSetter) {
  TOVBitmap image;
  AllocateInMemory(image, 8, 4, ov24RGB);
  // The segment starts 5 pixels × 3 bytes = 15 bytes into row 2.
  EXPECT_EQ(image.GetSegment(2, 5, 3), image.ScanLine(2) + 15);
  image.SetMemoryAllocator(ovmaVCL);  // frees the image
  EXPECT_TRUE(image.IsEmpty());
  ASSERT_TRUE(image.Allocate(8, 4, ov24RGB));
  // Blocks from the other allocator are still 64-byte aligned.
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(image.Memory()) % 64, 0u);
  PaintPattern(image);
  ExpectPattern(image, 8, 4);
}

TEST_F(StorageTest, GetRowAndFreeRowOnMemoryImagesAreTheRowItself) {
  TOVBitmap image;
  AllocateInMemory(image, 8, 4, ov8g);
  // For memory images GetRow returns the row pointer itself, and FreeRow leaves it usable.
  EXPECT_EQ(image.GetRow(1), image.ScanLine(1));
  image.FreeRow(1);
  EXPECT_EQ(image.GetRow(1), image.ScanLine(1));
}

TEST_F(StorageTest, PixelsSurviveEveryLocationAndOriginChange) {
  for (TOVLocation start : {ovMemory, ovFile}) {
    TOVBitmap image;
    AllocateIn(start, image, 7, 5, ov24RGB);
    PaintPattern(image);
    image.SetOrigin(ovboTOPLEFT);
    ExpectPattern(image, 7, 5);
    image.SetOrigin(ovboBOTTOMLEFT);
    ExpectPattern(image, 7, 5);
    // Sets the threshold so that size allows the move to the other location.
    image.SetMinFileSize(start == ovMemory ? 0 : INT64_MAX);
    image.SetLocation(start == ovMemory ? ovFile : ovMemory);
    EXPECT_NE(image.Location(), start);
    ExpectPattern(image, 7, 5);
    // ovTBitmap is a third location; the pixels must still read back there.
    image.SetLocation(ovTBitmap);
    EXPECT_EQ(image.Location(), ovTBitmap);
    ExpectPattern(image, 7, 5);
  }
}

TEST_F(StorageTest, BitAlignmentRelaysMemoryRowsAndKeepsPixels) {
  TOVBitmap image;
  AllocateInMemory(image, 3, 4, ov24RGB);
  PaintPattern(image);
  // 3 px × 24 bits is 72 bits, so rows shrink from 12 bytes (96 bits at 32-bit alignment) to 9
  // bytes.
  image.SetBitAlignment(8);
  EXPECT_EQ(image.RowLen(), 9);
  ExpectPattern(image, 3, 4);
}

TEST_F(StorageTest, WidthAndHeightSettersKeepTheCommonAreaPaletteAndAlpha) {
  for (TOVLocation where : {ovMemory, ovFile}) {
    TOVBitmap image;
    AllocateIn(where, image, 6, 5, ov8p);
    for (int i = 0; i < 256; ++i) image.SetPalette(i, MakeRGB(std::uint8_t(i), std::uint8_t(255 - i), 7));
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 6; ++x) image.SetPixels_ov8(x, y, static_cast<std::uint8_t>(x + 10 * y));
    image.SetAlpha(1, 1, 17);
    // Narrowing to 4 and growing to 7 rows keeps the 4 × 5 overlap; the palette is kept and the
    // alpha channel is resized with the image.
    image.SetWidth(4);
    image.SetHeight(7);
    ASSERT_EQ(image.Width(), 4);
    ASSERT_EQ(image.Height(), 7);
    ASSERT_EQ(image.PaletteLength(), 256);
    EXPECT_EQ(image.GetPalette(200), MakeRGB(200, 55, 7));
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 4; ++x) EXPECT_EQ(image.Pixels_ov8(x, y), x + 10 * y);
    ASSERT_TRUE(image.HasAlphaChannel());
    EXPECT_EQ(image.AlphaChannel()->Width(), 4);
    EXPECT_EQ(image.AlphaChannel()->Height(), 7);
    EXPECT_EQ(image.Alpha(1, 1), 17);
    EXPECT_FALSE(image.Full());
  }
}

TEST_F(StorageTest, SizeSettersOnAnEmptyImageAllocateOnceBothAreKnown) {
  TOVBitmap image;
  image.SetPixelFormat(ov8g);
  // Width alone cannot allocate; the image stays empty until the height is known too.
  image.SetWidth(10);
  EXPECT_TRUE(image.IsEmpty());
  image.SetHeight(4);
  EXPECT_FALSE(image.IsEmpty());
  // 10 ov8g pixels round up to 12 bytes at the default 32-bit alignment.
  EXPECT_EQ(image.RowLen(), 12);
  ASSERT_NE(image.ScanLine(3), nullptr);
  image.Clear();
  EXPECT_TRUE(image.IsEmpty());
  EXPECT_EQ(image.Width(), 0);
  EXPECT_EQ(image.Height(), 0);
}

TEST_F(StorageTest, TheTemporaryFileIsGoneAfterFreeImage) {
  TOVBitmap image;
  AllocateOnDisk(image, 50, 50, ov24RGB);
  // The descriptor's /proc link shows which file it holds open.
  const int fd = static_cast<TFileStream*>(image.FileStore().Stream())->Handle();
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  char target[4096] = {};
  ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
  const std::string name = image.FileStore().FileName();
  // Removed from the folder at once: nothing is left behind even if the process dies.
  EXPECT_EQ(std::string(target), name + " (deleted)");
  EXPECT_FALSE(OVFileExists(name));
  // Freeing closes the descriptor, while the location stays ovFile.
  image.FreeImage(true);
  EXPECT_FALSE(image.FileStore().IsAllocated());
  EXPECT_LT(readlink(link.c_str(), target, sizeof target - 1), 0);  // the descriptor is closed
  EXPECT_TRUE(image.IsEmpty());
  EXPECT_EQ(image.Location(), ovFile);
}

TEST_F(StorageTest, FragmentsHoldAnImageWhenNoSingleBlockCanBeHad) {
  // Caps any single block at 80000 bytes; calling with 0 resets the cap.
  OVSetBlockLimitForTesting(80000);
  TOVBitmap image;
  image.SetMinFileSize(INT64_MAX);
  image.SetLocation(ovMemory);
  ASSERT_TRUE(image.Allocate(100, 1000, ov24RGB));  // 300000 bytes: no block is allowed that large
  OVSetBlockLimitForTesting(0);
  EXPECT_EQ(image.Location(), ovMemory);
  // 300000 bytes are split into four fragments of 250 rows × 300 bytes = 75000 bytes, each under
  // the cap.
  ASSERT_EQ(image.FragmentsCount(), 4);
  EXPECT_EQ(image.RowsPerFragment(), 250);
  // No single block exists, so Memory() returns null.
  EXPECT_EQ(image.Memory(), nullptr);
  // In fragments physical rows run upwards within a fragment.
  EXPECT_EQ(image.ScanLine(1) - image.ScanLine(0), 300);
  PaintPattern(image);
  ExpectPattern(image, 100, 1000);
  image.SetOrigin(ovboTOPLEFT);
  ExpectPattern(image, 100, 1000);
}

TEST_F(StorageTest, WithoutFragmentsOrDiskAnImageNoBlockHoldsFails) {
  OVSetBlockLimitForTesting(80000);
  OVGlobalSettings().SetAutoFragmentBitmap(false);
  // With both fragmenting and the disk fallback off, one capped block is the only option, so the
  // allocation fails.
  OVGlobalSettings().SetAutoLocateOnDisk(false);
  TOVBitmap image;
  image.SetMinFileSize(INT64_MAX);
  image.SetLocation(ovMemory);
  EXPECT_FALSE(image.Allocate(100, 1000, ov24RGB));
  EXPECT_TRUE(image.IsEmpty());
  OVGlobalSettings().SetAutoLocateOnDisk(true);
  EXPECT_TRUE(image.Allocate(100, 1000, ov24RGB));
  OVSetBlockLimitForTesting(0);
  EXPECT_EQ(image.Location(), ovFile);  // memory failed, the disk took it
}

TEST_F(StorageTest, ASetterWhoseNewStorageCannotBeAllocatedKeepsTheImage) {
  OVGlobalSettings().SetAutoFragmentBitmap(false);
  OVGlobalSettings().SetAutoLocateOnDisk(false);
  struct Case {
    const char* name;
    std::function<void(TOVBitmap&)> change;
  } cases[] = {{"wider", [](TOVBitmap& image) { image.SetWidth(101); }},
               {"deeper", [](TOVBitmap& image) { image.SetPixelFormat(ov48RGB); }},
               {"realigned", [](TOVBitmap& image) { image.SetBitAlignment(64); }}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TOVBitmap image;
    AllocateInMemory(image, 100, 100, ov24RGB);  // rows of 300 bytes; each change needs more
    PaintPattern(image);
    // Each change needs more than the 30000 bytes the image has now: 101 px needs 304-byte rows
    // (30400 bytes), ov48RGB needs 600-byte rows, and 64-bit alignment turns 2400 bits into 2432,
    // or 304 bytes. The setter must then keep the old block and settings.
    OVSetBlockLimitForTesting(30000);
    c.change(image);
    OVSetBlockLimitForTesting(0);
    EXPECT_EQ(image.Width(), 100);
    EXPECT_EQ(image.PixelFormat(), ov24RGB);
    EXPECT_EQ(image.BitAlignment(), 32);
    EXPECT_EQ(image.RowLen(), 300);
    EXPECT_EQ(image.Location(), ovMemory);
    ExpectPattern(image, 100, 100);
  }
}

TEST_F(StorageTest, EncapsulatedMemoryIsUsedInPlaceAndNeverFreed) {
  std::vector<std::uint8_t> block(3 * 4 * 2, 0);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i);
  {
    TOVBitmap image;
    // The caller's block becomes the rows directly: 4 px × 3 bytes gives a 12-byte stride,
    // top-down.
    image.EncapsulateMemory(block.data(), 4, 2, ov24RGB, true, ovboTOPLEFT);
    ASSERT_TRUE(image.EncapsulatedFromMemory());
    EXPECT_EQ(image.ScanLine(0), block.data());
    EXPECT_EQ(image.ScanLine(1), block.data() + 12);
    // Row 1 starts at byte 12 and pixel 1 at byte 15, so the pixel reads bytes 15, 16 and 17.
    EXPECT_EQ(image.Pixels_ov24RGB(1, 1), (TRGB{15, 16, 17}));
  }  // the destructor must leave the vector's block alone (ASan would report a bad free)
  EXPECT_EQ(block[5], 5);
}

TEST_F(StorageTest, CopyFromMemoryHonoursTheSourceOriginAndStride) {
  const std::uint8_t rows[2][8] = {{1, 2, 3, 4, 0xEE, 0xEE, 0xEE, 0xEE}, {5, 6, 7, 8, 0xEE, 0xEE, 0xEE, 0xEE}};
  TOVBitmap image;
  image.SetMinFileSize(INT64_MAX);
  // Stride 8 skips the four 0xEE filler bytes at the end of each source row.
  image.CopyFromMemory(rows, 4, 2, ov8g, ovboBOTTOMLEFT, 8);
  EXPECT_EQ(image.Pixels_ov8(0, 0), 5);  // bottom-up: the first stored row is the bottom row
  EXPECT_EQ(image.Pixels_ov8(3, 1), 4);
  image.CopyFromMemory(rows, 4, 2, ov8g, ovboTOPLEFT, 8);
  EXPECT_EQ(image.Pixels_ov8(0, 0), 1);
}

TEST_F(StorageTest, InvertImageBitsComplementsWholeWordsAndDoesNotRunChanged) {
  TOVBitmap image;
  AllocateInMemory(image, 10, 2, ov1g);
  image.Fill(0);
  int changes = 0;
  image.OnChanged = [&](TObject*) { ++changes; };
  // Works on whole row words: 10 px pad to a 4-byte row, and all of its bytes, padding included,
  // become 0xFF without calling OnChanged.
  InvertImageBits(image);
  EXPECT_EQ(changes, 0);
  for (int y = 0; y < 2; ++y)
    for (int i = 0; i < 4; ++i) EXPECT_EQ(image.ScanLine(y)[i], 0xFF);
}

TEST_F(StorageTest, ChangedSetsModifiedAndConstructorsClearIt) {
  TOVBitmap image(4, 4, ov8g);
  EXPECT_FALSE(image.Modified());
  int calls = 0;
  image.OnChanged = [&](TObject*) { ++calls; };
  // Fill sets Modified and calls OnChanged once; SetModified(false) clears only the flag.
  image.Fill(3);
  EXPECT_TRUE(image.Modified());
  EXPECT_EQ(calls, 1);
  image.SetModified(false);
  EXPECT_FALSE(image.Modified());
}

TEST_F(StorageTest, VirtualImagesProduceRowsOnRequest) {
  TOVBitmap image;
  // With a render callback set, Allocate makes a virtual image whose rows are rendered pixel by
  // pixel on request: ScanLine(2)[4] is 4 + 10 × 2 = 24.
  image.SetOnRenderVirtualPixel(
      [](TOVBitmap&, int x, int y, std::uint8_t* dest) { *dest = static_cast<std::uint8_t>(x + 10 * y); });
  ASSERT_TRUE(image.Allocate(5, 3, ov8g));
  EXPECT_TRUE(image.IsVirtual());
  EXPECT_EQ(image.ScanLine(2)[4], 24);
  // Row 1, pixel 3 renders 3 + 10 × 1 = 13.
  EXPECT_EQ(*image.GetSegment(1, 3, 1), 13);
}

TEST_F(StorageTest, SwitchToHandsEverythingOverAndSaveStateRestores) {
  TOVBitmap image;
  AllocateOnDisk(image, 5, 4, ov24RGB);
  PaintPattern(image);
  image.SetAlpha(0, 0, 9);
  TOVBitmap target;
  // SwitchTo hands the file store, pixels and alpha to target and leaves the source empty with
  // format ovnull.
  image.SwitchTo(target);
  EXPECT_TRUE(image.IsEmpty());
  EXPECT_EQ(image.PixelFormat(), ovnull);
  EXPECT_FALSE(image.FileStore().IsAllocated());
  EXPECT_EQ(target.Location(), ovFile);
  ExpectPattern(target, 5, 4);
  EXPECT_EQ(target.Alpha(0, 0), 9);

  // SaveState keeps one snapshot: the first RestoreState brings it back, and the second finds none
  // and returns false.
  target.SaveState();
  target.Fill(0);
  ASSERT_TRUE(target.RestoreState());
  ExpectPattern(target, 5, 4);
  EXPECT_FALSE(target.RestoreState());
}

}  // namespace
