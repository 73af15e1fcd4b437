/*
 * Tests TOVLibrary as the single root whose lifetime brackets the global settings, the format
 * registry with its built-in codecs and content detection, the TIOParams factory for image params,
 * and the message boxes. A second root is refused without disturbing the first one. Destroying the
 * root removes every piece, so the next build starts again from defaults.
 */
#include "library/Library.h"

#include "bitmap/Bitmap.h"
#include "bitmap/ImageParams.h"
#include "framework/MessageBox.h"
#include "framework/OVException.h"
#include "framework/RecordingMessageBoxes.h"
#include "io/FileFormatIds.h"
#include "io/FileFormatRegistry.h"
#include "io/IOParams.h"
#include "settings/GlobalSettings.h"

#include <gtest/gtest.h>

namespace {

TEST(TOVLibrary, BuildsEveryPieceAndTearsItDownInReverse) {
  EXPECT_FALSE(TOVLibrary::IsBuilt());
  EXPECT_THROW(OVFileFormats(), EOVException) << "no formats before the library is built";
  // Settings are cleared here so the later HasInstance check sees only what the library built and
  // tore down.
  TOVOlvarnGlobalSettings::DestroySingletonInstance();  // the throw above created settings
  {
    TOVLibrary library;
    EXPECT_TRUE(TOVLibrary::IsBuilt());
    EXPECT_EQ(&library.Settings(), &OVGlobalSettings());
    EXPECT_EQ(OVGlobalSettings().FileFormats(), &library.FileFormats());
    ASSERT_NE(FindFileFormatById(ovft::PNG), nullptr);
    EXPECT_NE(FindFileFormatById(ovft::PNG)->WriteFunction, nullptr);
    EXPECT_NE(FindFileFormatById(ovft::BMP)->ReadFunction, nullptr);
    EXPECT_NE(library.FileFormats().Finder(), nullptr) << "content detection is installed";

    // The container's own parameters are the input/output layer's, not the bare default.
    TOVBitmap image;
    image.SetParamsEnabled(true);
    EXPECT_NE(dynamic_cast<TIOParams*>(image.Params()), nullptr);

    // The throw comes from the constructor, so the first root stays intact.
    EXPECT_THROW(TOVLibrary second, EOVException);
    EXPECT_TRUE(TOVLibrary::IsBuilt()) << "the refused second root tore nothing down";
  }
  EXPECT_FALSE(TOVLibrary::IsBuilt());
  EXPECT_FALSE(TOVOlvarnGlobalSettings::HasInstance());
  TOVBitmap image;
  image.SetParamsEnabled(true);
  // Once the library is gone, image params fall back to the plain default type.
  EXPECT_EQ(dynamic_cast<TIOParams*>(image.Params()), nullptr) << "the factory went with the library";
  TOVOlvarnGlobalSettings::DestroySingletonInstance();
}

TEST(TOVLibrary, ABuildAgainStartsFromDefaultsAndTheBuiltInFormats) {
  {
    TOVLibrary library;
    // Neither the changed resolution nor the added format may survive into the next build.
    OVGlobalSettings().SetDefaultDPIX(72);
    TOVFileFormatInfo mine;
    mine.FileType = 8222;
    ASSERT_TRUE(OVFileFormats().Register(mine));
  }
  TOVLibrary again;
  EXPECT_EQ(OVGlobalSettings().DefaultDPIX(), 300);
  EXPECT_EQ(FindFileFormatById(8222), nullptr);
  EXPECT_NE(FindFileFormatById(ovft::TIFF)->ReadFunction, nullptr);
}

TEST(TOVLibrary, InstallsTheGivenMessageBoxesAndPutsThePreviousOnesBack) {
  auto previous = std::make_unique<RecordingMessageBoxes>();
  IMessageBoxes* previousAddress = previous.get();
  // The library saves the installed boxes and puts them back when it ends, as the address check
  // below shows.
  SetMessageBoxes(std::move(previous));
  {
    auto boxes = std::make_unique<RecordingMessageBoxes>();
    RecordingMessageBoxes* shown = boxes.get();
    TOVLibrary library(std::move(boxes));
    ShowMessage("hello");
    ASSERT_EQ(shown->shown.size(), 1u);
    EXPECT_EQ(shown->shown[0].text, "hello");
  }
  EXPECT_EQ(CurrentMessageBoxes(), previousAddress);
  SetMessageBoxes(nullptr);
}

}  // namespace
