/*
 * Checks the file format registry: the built-in entries, their order and ids, and lookup by id and
 * by extension. It also maps file names to types and checks the WIC entry 99, which claims the
 * extensions named in the global WIC setting. Last, run-time registration may not replace or
 * remove built-in entries.
 */
#include "io/FileFormatRegistry.h"

#include "io/FileFormatIds.h"
#include "settings/GlobalSettings.h"

#include "support/LibraryTest.h"

#include <gtest/gtest.h>

namespace {

using FileFormatRegistry = test_support::LibraryTest;

TEST_F(FileFormatRegistry, BuiltInEntriesInTheirOrder) {
  TOVFileFormats registry;
  // Ids in registry order, which is not numeric: 21 follows 5, 28 follows 8 and 16 precedes 13. 99
  // ends the list, and 15 is absent.
  const int order[] = {1,  2,  3,  4,  5,  21, 6,  7,  8,  28, 9,  10, 11, 12, 16, 13,
                       14, 17, 18, 19, 20, 24, 25, 27, 26, 29, 31, 32, 33, 34, 99};
  ASSERT_EQ(registry.Count(), std::size(order));
  for (std::size_t i = 0; i < registry.Count(); ++i) {
    EXPECT_EQ(registry[i].FileType, order[i]) << i;
    EXPECT_TRUE(registry[i].InternalFormat);
  }
  const TOVFileFormatInfo* png = registry.FindById(8);
  ASSERT_NE(png, nullptr);
  EXPECT_EQ(png->FullName, "Portable Network Graphics");
  EXPECT_EQ(png->SuitableExtension, "png");
  EXPECT_EQ(registry.FindById(11)->Extensions, "TGA;TARGA;VDA;ICB;VST;PIX");
  EXPECT_EQ(registry.FindById(0), nullptr);
  EXPECT_EQ(registry.FindById(15), nullptr) << "AVI is not in the registry";
}

TEST_F(FileFormatRegistry, FindByExtensionIgnoresCaseAndALeadingDot) {
  struct Case {
    const char* extension;
    int fileType;
  } cases[] = {{"png", 8},  {".PNG", 8}, {"Tif", 1},  {".jpe", 3}, {"rle", 5},
               {"pix", 11}, {"win", 0},  {"nef", 20}, {"", 0},     {"zzz", 0}};
  for (const Case& c : cases) {
    const TOVFileFormatInfo* e = FindFileFormatByExtension(c.extension);
    EXPECT_EQ(e == nullptr ? 0 : e->FileType, c.fileType) << c.extension;
  }
}

TEST_F(FileFormatRegistry, FileTypeFromExtensionPatterns) {
  struct Case {
    const char* name;
    bool avi;
    int fileType;
  } cases[] = {
      {"scan.jpg", false, 3},
      {"scan.JPEG", false, 3},
      {"a.jp2", false, 13},
      {"a.j2c", false, 14},
      {"a.pcx", false, 4},
      {"a.dcx", false, 19},
      {"a.gif", false, 2},
      {"a.g3f", false, 1},
      {"out.PNG", false, 8},
      {"a.dib", false, 5},
      {"a.win", false, 11},
      {"a.pix", false, 0},
      {"a.pbm", false, 12},
      {"a.ico", false, 6},
      {"a.wbmp", false, 16},
      {"a.eps", false, 17},
      {"a.pdfa", false, 18},
      {"a.psb", false, 24},
      {"a.jxr", false, 29},
      {"a.dds", false, 32},
      {"a.heics", false, 33},
      {"a.webp", false, 34},
      {"a.v2", false, 28},
      {"a.all", false, 27},
      {"a.lyr", false, 26},
      {"a.cur", false, 7},
      {"a.emf", false, 10},
      {"a.wmf", false, 9},
      {"a.ovv", false, 25},
      {"a.svg", false, 31},
      {"a.srw", false, 20},
      {"a.avi", false, 0},
      {"a.avi", true, 15},
      {"noextension", false, 0},
      {"dir.png/file", false, 0},
      // Whole extensions only: a tail of a known one is not that format.
      {"a.ng", false, 0},
      {"a.peg", false, 0},
      {"a.", false, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(FileTypeFromExtension(c.name, c.avi), c.fileType) << c.name;
}

TEST_F(FileFormatRegistry, WicFileTypesTakePrecedenceAndFillItsEntry) {
  // The setting lists "*.EXT" patterns. Entry 99 stores them without "*." and takes precedence
  // over built-in entries, so PNG maps to 99 until the setting is cleared.
  OVGlobalSettings().SetWICFileTypes("*.JXL;*.PNG");
  EXPECT_EQ(FileTypeFromExtension("a.jxl", false), 99);
  EXPECT_EQ(FileTypeFromExtension("a.png", false), 99);
  const TOVFileFormatInfo* wic = FindFileFormatById(99);
  ASSERT_NE(wic, nullptr);
  EXPECT_EQ(wic->Extensions, "JXL;PNG");
  EXPECT_EQ(FindFileFormatByExtension("jxl")->FileType, 99);
  // Clearing the setting keeps it from leaking into later tests; PNG maps to 8 again.
  OVGlobalSettings().SetWICFileTypes("");
  EXPECT_EQ(FileTypeFromExtension("a.png", false), 8);
}

TEST_F(FileFormatRegistry, RunTimeEntriesAndTheLibrarysOwnFormats) {
  TOVFileFormatInfo mine;
  mine.FileType = 8222;
  mine.Extensions = "PDX";
  // Run-time entries are marked not internal. Ids already used by built-in entries are refused
  // both for adding and for removal.
  ASSERT_TRUE(OVFileFormats().Register(mine));
  EXPECT_FALSE(OVFileFormats().FindById(8222)->InternalFormat);
  TOVFileFormatInfo clash;
  clash.FileType = 8;
  EXPECT_FALSE(OVFileFormats().Register(clash)) << "built-in ids stay built in";
  EXPECT_FALSE(OVFileFormats().Unregister(8));
  EXPECT_TRUE(OVFileFormats().Unregister(8222));

  // The built library filled in this library's own formats, and nothing else.
  EXPECT_NE(FindFileFormatById(ovft::PNG)->WriteFunction, nullptr);
  EXPECT_NE(FindFileFormatById(ovft::BMP)->ReadFunction, nullptr);
  // Read and write functions are set only for formats the built library handles itself.
  EXPECT_EQ(FindFileFormatById(ovft::WBMP)->ReadFunction, nullptr);
}

}  // namespace
