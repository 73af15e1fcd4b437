// Decoding through the format registry alone, as the engines file a native or file transfer:
// the file's format told by its content, the sample layout kept when asked, and a stream of
// no known format, of an unknown id or cut short never taken for a picture.
#include "bitmap/Bitmap.h"
#include "framework/Stream.h"
#include "io/FileFormatIds.h"
#include "io/FileFormatRegistry.h"
#include "io/RegistryDecode.h"
#include "io/ReplacingFile.h"
#include "support/LibraryTest.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace {

class RegistryDecodeTest : public test_support::LibraryTest {
 protected:
  // A 16-bit grey page through the registry's TIFF writer, under a name without extension.
  std::string WriteGrey16Tiff() {
    const std::string name = (fTemp.Path() / "transfer").string();
    TOVPageFormat page;
    page.width = 5;
    page.height = 3;
    page.bitsPerSample = 16;
    page.dpiX = page.dpiY = 200;
    std::vector<std::uint8_t> bytes(page.RowBytes() * 3);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 17);
    TReplacingFile file(name);
    auto writer = OVFileFormats().FindWriterByName("tiff")->CreatePageWriter(file.Stream(), {});
    writer->BeginPage(page);
    writer->AddRows({bytes, page.RowBytes(), 3});
    writer->FinishPage();
    writer->Close();
    file.Commit();
    return name;
  }

  test_support::TempFolder fTemp{"registry-decode"};
};

TEST_F(RegistryDecodeTest, FileOfAKnownFormatDecodesWithOrWithoutItsOwnLayout) {
  const std::string name = WriteGrey16Tiff();
  TOVBitmap native;
  ASSERT_TRUE(OVDecodeFile(name, native, true));
  EXPECT_EQ(native.PixelFormat(), ov16g);
  EXPECT_EQ(native.Width(), 5);
  EXPECT_EQ(native.Height(), 3);
  TOVBitmap plain;
  ASSERT_TRUE(OVDecodeFile(name, plain, false));
  EXPECT_NE(plain.PixelFormat(), ov16g);
  EXPECT_EQ(plain.Width(), 5);
}

TEST_F(RegistryDecodeTest, NothingDecodesFromAnUnknownFormatOrAShortFile) {
  const std::string name = WriteGrey16Tiff();
  TOVBitmap bitmap;
  {
    TFileStream stream(name, TFileMode::fmOpenRead);
    EXPECT_FALSE(OVDecodeStream(stream, 9999, bitmap, true));  // no such entry
  }
  const auto text = fTemp.Path() / "notes";
  std::ofstream(text) << "not a picture at all\n";
  EXPECT_FALSE(OVDecodeFile(text.string(), bitmap, true));

  // Cut short: the reader's error, or no picture, never success.
  std::filesystem::resize_file(name, std::filesystem::file_size(name) / 3);
  bool decoded = false;
  try {
    decoded = OVDecodeFile(name, bitmap, true);
  } catch (const std::exception&) {
  }
  EXPECT_FALSE(decoded);
}

}  // namespace
