// TOVWia over the real device service (libwiaservice.so from lib/), as the program uses it:
// the virtual flatbed's chart, the duplex feeder's pages, the camera's picture taken and
// deleted, and a page of SANE's test backend all land in the engine's bitmap.
#include "bitmap/Bitmap.h"
#include "support/LibraryTest.h"
#include "support/TempFolder.h"
#include "twain/protocol/TwainProtocol.h"
#include "wia/Wia.h"

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include "support/BuildTree.h"

namespace {

using namespace wia;

// One private folder for this process: the service's configuration and SANE's.
const std::filesystem::path& ScratchFolder() {
  static const test_support::TempFolder folder("scanbench-wia-e2e");
  return folder.Path();
}

// SANE's test backend alone, for this process (no trailing ':', which would add every
// installed backend); without a resolution line it starts at a 1 x 1 image.
void EnableSaneTestBackend() {
  const auto sane = ScratchFolder() / "sane";
  std::filesystem::create_directories(sane);
  std::ofstream(sane / "dll.conf") << "test\n";
  std::ofstream(sane / "test.conf") << "number_of_devices 1\nresolution 50\n";
  setenv("SANE_CONFIG_DIR", sane.c_str(), 1);
}

class WiaServiceEndToEndTest : public test_support::LibraryTest {
 protected:
  // The next engine finds the service of this build, configured by `config`.
  static void UseService(const std::string& config, bool saneTestBackend = false) {
    if (saneTestBackend) EnableSaneTestBackend();
    const auto file = ScratchFolder() / "wia-service.conf";
    std::ofstream(file) << config;
    setenv("SCANBENCH_WIA_CONFIG", file.c_str(), 1);
    setenv("SCANBENCH_WIA_SERVICE", (std::string(test_support::LibDir()) + "/" + kWiaServiceLibraryName).c_str(), 1);
  }

  static constexpr char kSaneTestDevice[] = "Noname frontend-tester";

  // The connected test device's whole 200 mm bed at 50 dpi in grey.
  static void FrameSaneTestBedInGrey(TOVWia& engine) {
    ASSERT_TRUE(engine.ConnectTo(kSaneTestDevice));
    for (const auto& [id, value] :
         {std::pair{WIA_IPS_XRES, 50}, std::pair{WIA_IPS_YRES, 50}, std::pair{WIA_IPS_XPOS, 0},
          std::pair{WIA_IPS_YPOS, 0}, std::pair{WIA_IPS_XEXTENT, 393}, std::pair{WIA_IPS_YEXTENT, 393},
          std::pair{WIA_IPA_DATATYPE, static_cast<int>(WIA_DATA_GRAYSCALE)}})
      ASSERT_TRUE(engine.SetItemProperty(id, value)) << id;
  }
};

constexpr char kVirtualDevices[] =
    "sane = no\n[Flat]\n[Feed]\nkind = feeder\npages = 2\nduplex = yes\nwidth = 4\nheight = 3\n"
    "[Cam]\nkind = camera\npictures = 1\n";

TEST_F(WiaServiceEndToEndTest, FlatbedChartLandsInTheBitmap) {
  UseService(kVirtualDevices);
  TOVWia engine(nullptr);
  ASSERT_TRUE(engine.HasDeviceManager());
  EXPECT_EQ(engine.DevicesInfoCount(), 3);
  ASSERT_TRUE(engine.ConnectTo("flat"));
  // The top inch of the chart at 50 dpi: eight colour bars of one inch each.
  for (const auto& [id, value] : {std::pair{WIA_IPS_XRES, 50}, std::pair{WIA_IPS_YRES, 50},
                                  std::pair{WIA_IPS_XEXTENT, 400}, std::pair{WIA_IPS_YEXTENT, 50}})
    ASSERT_TRUE(engine.SetItemProperty(id, value)) << id;
  TOVBitmap bitmap;
  engine.ProcessingBitmap = &bitmap;
  std::vector<int> progress;
  engine.OnProgress = [&](int per) {
    progress.push_back(per);
    return true;
  };
  ASSERT_TRUE(engine.Transfer(nullptr, false));
  ASSERT_EQ(bitmap.Width(), 400);
  ASSERT_EQ(bitmap.Height(), 50);
  EXPECT_EQ(engine.ProcessingInfo.DPIX, 50);
  EXPECT_EQ(engine.TransferFormat(), ovtfRawBitmap);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);
  const struct {
    std::uint8_t red, green, blue;
  } bars[] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
              {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
  for (int bar = 0; bar < 8; ++bar) {
    const std::uint8_t* pixel = bitmap.ScanLine(25) + (25 + 50 * bar) * 3;  // blue, green, red
    EXPECT_EQ(pixel[2], bars[bar].red) << "bar " << bar;
    EXPECT_EQ(pixel[1], bars[bar].green) << "bar " << bar;
    EXPECT_EQ(pixel[0], bars[bar].blue) << "bar " << bar;
  }
}

TEST_F(WiaServiceEndToEndTest, JpegTransferOfTheFlatbedDecodesThroughTheJpegReader) {
  UseService(kVirtualDevices);
  TOVWia engine(nullptr);
  ASSERT_TRUE(engine.ConnectTo("Flat"));
  for (const auto& [id, value] : {std::pair{WIA_IPS_XRES, 50}, std::pair{WIA_IPS_YRES, 50},
                                  std::pair{WIA_IPS_XEXTENT, 400}, std::pair{WIA_IPS_YEXTENT, 50}})
    ASSERT_TRUE(engine.SetItemProperty(id, value)) << id;
  engine.SetTransferFormat(ovtfJpeg);
  TOVBitmap bitmap;
  engine.ProcessingBitmap = &bitmap;
  ASSERT_TRUE(engine.Transfer(nullptr, false));
  EXPECT_EQ(engine.TransferFormat(), ovtfJpeg);
  ASSERT_EQ(bitmap.Width(), 400);
  ASSERT_EQ(bitmap.Height(), 50);
  EXPECT_EQ(engine.ProcessingInfo.DPIX, 50);
  // The red bar (the sixth inch) survives compression as red.
  const std::uint8_t* pixel = bitmap.ScanLine(25) + 275 * 3;
  EXPECT_GT(pixel[2], 200);
  EXPECT_LT(pixel[1], 60);
  EXPECT_LT(pixel[0], 60);
}

TEST_F(WiaServiceEndToEndTest, FeederPagesReachOnGetPageOneByOne) {
  UseService(kVirtualDevices);
  TOVWia engine(nullptr);
  ASSERT_TRUE(engine.ConnectTo("Feed"));
  ASSERT_TRUE(engine.SetDeviceProperty(WIA_DPS_DOCUMENT_HANDLING_SELECT, FEEDER | DUPLEX));
  ASSERT_TRUE(engine.SetDeviceProperty(WIA_DPS_PAGES, ALL_PAGES));
  ASSERT_TRUE(engine.SetItemProperty(WIA_IPS_XRES, 50));
  ASSERT_TRUE(engine.SetItemProperty(WIA_IPS_YRES, 50));
  TOVBitmap bitmap;
  engine.ProcessingBitmap = &bitmap;
  std::vector<std::pair<int, int>> sizes;
  // Pixel (1, 10): a white bar on a front; on a back, turned over, a black line of the chart.
  std::vector<std::uint8_t> blueAt1x10;
  engine.OnGetPage = [&](TOVBitmap* page, TIOParams*&, int, int) {
    sizes.emplace_back(page->Width(), page->Height());
    blueAt1x10.push_back(page->ScanLine(10)[3]);
  };
  ASSERT_TRUE(engine.Transfer(nullptr, true));
  EXPECT_EQ(sizes, (std::vector<std::pair<int, int>>(4, {200, 150})));
  EXPECT_EQ(blueAt1x10, (std::vector<std::uint8_t>{255, 0, 255, 0}));
  EXPECT_FALSE(engine.Transfer(nullptr, true)) << "the feeder is empty";
}

TEST_F(WiaServiceEndToEndTest, CameraTakesThePictureItTransfersAndDeletesIt) {
  UseService(kVirtualDevices);
  TOVWia engine(nullptr);
  ASSERT_TRUE(engine.ConnectTo("Cam"));
  ASSERT_NE(engine.Device(), nullptr);
  const std::size_t before = engine.Device()->Children.size();
  engine.SetTakePicture(true);
  engine.SetDeleteTakenPicture(true);
  int treeUpdates = 0;
  engine.OnItemsTreeUpdated = [&](TOVWia*) { ++treeUpdates; };
  TOVBitmap bitmap;
  engine.ProcessingBitmap = &bitmap;
  ASSERT_TRUE(engine.Transfer(nullptr, false));
  EXPECT_EQ(treeUpdates, 2) << "the picture was created, then deleted";
  EXPECT_EQ(engine.LastEvent(), oveItemDeleted);
  EXPECT_EQ(engine.TransferFormat(), ovtfJpeg);
  EXPECT_EQ(bitmap.Width(), 320);
  EXPECT_EQ(bitmap.Height(), 240);
  engine.UpdateItems();
  EXPECT_EQ(engine.Device()->Children.size(), before) << "the taken picture was deleted";
}

TEST_F(WiaServiceEndToEndTest, SaneTestBackendPageArrivesThroughTheService) {
#if defined(__SANITIZE_ADDRESS__)
  // SANE's backends keep a few strings until sane_exit unloads them, where the leak checker can
  // no longer name them (the SANE test programs turn leak checking off for the same reason).
  // Memory errors are still checked, and the other tests here leak-check the service.
  __lsan::ScopedDisabler backendAllocations;
#endif
  UseService("sane = yes\n", true);
  TOVWia engine(nullptr);
  if (engine.SourceNameToIndex(kSaneTestDevice) < 0)
    GTEST_SKIP() << "SANE's test backend is unavailable (is libsane's test backend installed?)";
  ASSERT_NO_FATAL_FAILURE(FrameSaneTestBedInGrey(engine));
  TOVBitmap bitmap;
  engine.ProcessingBitmap = &bitmap;
  ASSERT_TRUE(engine.Transfer(nullptr, false));
  ASSERT_EQ(bitmap.Width(), 393);  // the 200 mm bed at 50 dpi
  ASSERT_EQ(bitmap.Height(), 393);
  // The backend's default picture is solid black.
  for (int y : {0, 196, 392}) {
    const std::uint8_t* row = bitmap.ScanLine(y);
    EXPECT_TRUE(std::all_of(row, row + bitmap.Width(), [](std::uint8_t v) { return v == 0; })) << "row " << y;
  }
}

// The SANE source of the TWAIN side and the WIA service share SANE's one state per process: the
// source listing its devices while a WIA device is connected must not end that device's SANE.
TEST_F(WiaServiceEndToEndTest, SaneSourceListingBesideAConnectedDeviceLeavesItWorking) {
#if defined(__SANITIZE_ADDRESS__)
  __lsan::ScopedDisabler backendAllocations;
#endif
  UseService("sane = yes\n", true);
  TOVWia engine(nullptr);
  if (engine.SourceNameToIndex(kSaneTestDevice) < 0)
    GTEST_SKIP() << "SANE's test backend is unavailable (is libsane's test backend installed?)";
  ASSERT_NO_FATAL_FAILURE(FrameSaneTestBedInGrey(engine));

  const std::string saneSource = std::string(test_support::LibDir()) + "/twain/Sane.ds";
  std::unique_ptr<void, int (*)(void*)> library(dlopen(saneSource.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE),
                                                dlclose);
  ASSERT_TRUE(library) << dlerror();
  using ListDevices = TW_UINT32 (*)(const TW_IDENTITY*, TW_IDENTITY*, TW_UINT32, TW_UINT32);
  const auto list = reinterpret_cast<ListDevices>(dlsym(library.get(), "TwainDs_ListDevices"));
  ASSERT_NE(list, nullptr);
  TW_IDENTITY identities[4] = {};
  EXPECT_EQ(list(nullptr, identities, 4, 0), 1u);

  TOVBitmap bitmap;
  engine.ProcessingBitmap = &bitmap;
  ASSERT_TRUE(engine.Transfer(nullptr, false));
  EXPECT_EQ(bitmap.Width(), 393);  // the 200 mm bed at 50 dpi
  EXPECT_EQ(bitmap.Height(), 393);
}

}  // namespace
