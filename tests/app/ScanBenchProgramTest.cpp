/*
 * Checks that constructing TScanBenchProgram alone, as main() does, builds the library, names the
 * application, installs Qt message boxes and creates the main form titled with TForm1::Caption().
 * Inside the program's lifetime, one TOlvarnIO saves a filled 5 × 3 RGB image as PNG and then
 * loads a hand-written BMP, with a different bitmap attached before each call. Once the program is
 * destroyed, the library and the global settings instance must both be gone.
 */
#include "app/MainForm.h"
#include "app/ScanBenchProgram.h"
#include "bitmap/Bitmap.h"
#include "framework/MessageBox.h"
#include "io/OlvarnIO.h"
#include "library/Library.h"
#include "settings/GlobalSettings.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace {

// The program as main() builds it, with no further call: it must load and save files.
TEST(TScanBenchProgram, BuildsTheLibrarySoFilesLoadAndSave) {
  // The process id in the folder name keeps runs that happen at the same time from sharing files.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("scanbench-program-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  {
    TScanBenchProgram program;
    EXPECT_TRUE(TOVLibrary::IsBuilt());
    EXPECT_EQ(QApplication::applicationName().toStdString(), "Scan Bench");
    EXPECT_NE(CurrentMessageBoxes(), nullptr) << "the program shows its boxes with Qt";
    EXPECT_EQ(program.MainForm().windowTitle().toStdString(), TForm1::Caption());

    TOVBitmap image;
    ASSERT_TRUE(image.Allocate(5, 3, ov24RGB));
    image.Fill(200);
    TOlvarnIO io;
    io.SetAttachedOVBitmap(&image);
    const std::string png = (folder / "saved.png").string();
    io.SaveToFile(png);
    EXPECT_FALSE(io.Aborting());
    EXPECT_TRUE(std::filesystem::exists(png));

    // A 2 x 1 24-bit BMP: blue then white.
    const unsigned char bmp[] = {'B', 'M', 62, 0, 0, 0, 0, 0, 0,   0, 54, 0,   0,   0,           // file header
                                 40,  0,   0,  0, 2, 0, 0, 0, 1,   0, 0,  0,   1,   0,   24, 0,  // info header
                                 0,   0,   0,  0, 8, 0, 0, 0, 0,   0, 0,  0,   0,   0,   0,  0,
                                 0,   0,   0,  0, 0, 0, 0, 0, 255, 0, 0,  255, 255, 255, 0,  0};
    const std::string bmpFile = (folder / "two.bmp").string();
    FILE* f = std::fopen(bmpFile.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bmp, 1, sizeof bmp, f);
    std::fclose(f);
    TOVBitmap loaded;
    io.SetAttachedOVBitmap(&loaded);
    ASSERT_TRUE(io.LoadFromFile(bmpFile, false));
    EXPECT_EQ(loaded.Width(), 2);
    EXPECT_EQ(loaded.Height(), 1);
    // loaded is destroyed before io when the scope ends, so io must not still point to it.
    io.SetAttachedOVBitmap(nullptr);
  }
  // The inner braces end the program's lifetime just above, so these checks see what its
  // destructor did.
  EXPECT_FALSE(TOVLibrary::IsBuilt()) << "the program tears the library down with it";
  EXPECT_FALSE(TOVOlvarnGlobalSettings::HasInstance());
  std::filesystem::remove_all(folder);
}

}  // namespace
