// Outside input the device side must survive: capability containers and private settings
// of any shape from the application, and damaged configuration files. Deterministic
// mutations (fixed seeds), so a failure repeats; the sanitizer build turns any read past a
// block into a failure.
#include "TwainTestSession.h"

#include "platform/GlobalMemory.h"
#include "virtual-devices/DeviceConfig.h"
#include "twain-virtual/VirtualScannerHooks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

namespace drivertests {
namespace {

TEST(Robustness, RandomCapabilityContainersAreAnsweredNeverCrash) {
  TwainTestSession session("[Flatbed]\n[Feeder]\nfeeder = yes\nresolutions = range\n");
  session.OpenManager();
  ASSERT_EQ(session.OpenSource("Feeder"), TWRC_SUCCESS);
  const CapValue supported = session.GetCap(CAP_SUPPORTEDCAPS);
  ASSERT_FALSE(supported.items.empty());
  std::mt19937 random(20261213);
  int accepted = 0;
  for (int round = 0; round < 3000; ++round) {
    // Exactly as many bytes as drawn, so any read past the block is caught.
    const std::size_t size = random() % 48;
    TW_HANDLE block = platform::GlobalAlloc(platform::GHND, size);
    auto* bytes = static_cast<unsigned char*>(platform::GlobalLock(block));
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(random());
    // Plausible headers half of the time, so the checks behind the first are reached too.
    if (size >= 2 && random() % 2 == 0) {
      const TW_UINT16 type = static_cast<TW_UINT16>(random() % 8);
      std::memcpy(bytes, &type, 2);
    }
    if (size >= 6 && random() % 2 == 0) {
      const TW_UINT32 count = random() % 4;
      std::memcpy(bytes + 2, &count, 4);
    }
    platform::GlobalUnlock(block);
    TW_CAPABILITY capability{static_cast<TW_UINT16>(supported.items[random() % supported.items.size()]),
                             static_cast<TW_UINT16>(3 + random() % 4), block};
    const TW_UINT16 rc = session.Source(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &capability);
    ASSERT_TRUE(rc == TWRC_SUCCESS || rc == TWRC_CHECKSTATUS || rc == TWRC_FAILURE) << rc;
    if (rc != TWRC_FAILURE) ++accepted;
    platform::GlobalFree(block);
    // Whatever was accepted, the device still answers and still scans.
    if (round % 500 == 0) {
      EXPECT_EQ(session.GetCap(ICAP_PIXELTYPE).rc, TWRC_SUCCESS);
    }
  }
  EXPECT_GT(accepted, 0) << "the mutations never reached a valid container";
  session.EnableAndWaitForTransfer();
  TW_IMAGEINFO info{};
  EXPECT_EQ(session.Source(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
}

TEST(Robustness, DamagedPrivateSettingsAreRefusedWholesale) {
  TwainTestSession session("[Flatbed]\n");
  session.OpenManager();
  ASSERT_EQ(session.OpenSource("Flatbed"), TWRC_SUCCESS);
  ASSERT_EQ(session.SetOne(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_GRAY), TWRC_SUCCESS);
  TW_CUSTOMDSDATA saved{};
  ASSERT_EQ(session.Source(DG_CONTROL, DAT_CUSTOMDSDATA, MSG_GET, &saved), TWRC_SUCCESS);
  const std::size_t length = saved.InfoLength;
  std::string original(static_cast<const char*>(platform::GlobalLock(saved.hData)), length);
  platform::GlobalUnlock(saved.hData);
  platform::GlobalFree(saved.hData);

  std::mt19937 random(7);
  for (int round = 0; round < 500; ++round) {
    std::string text = original;
    for (int edits = 1 + random() % 3; edits > 0; --edits) text[random() % text.size()] = static_cast<char>(random());
    TW_HANDLE block = platform::GlobalAlloc(platform::GHND, text.size());
    std::memcpy(platform::GlobalLock(block), text.data(), text.size());
    platform::GlobalUnlock(block);
    TW_CUSTOMDSDATA data{static_cast<TW_UINT32>(text.size()), block};
    const TW_UINT16 rc = session.Source(DG_CONTROL, DAT_CUSTOMDSDATA, MSG_SET, &data);
    ASSERT_TRUE(rc == TWRC_SUCCESS || rc == TWRC_FAILURE);
    platform::GlobalFree(block);
    // Restore a known state; a refused block must not have changed anything half-way.
    if (rc == TWRC_FAILURE) {
      EXPECT_EQ(session.GetCap(ICAP_PIXELTYPE).Current(), TWPT_GRAY);
    }
    ASSERT_EQ(session.SetOne(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_GRAY), TWRC_SUCCESS);
  }
}

// An application or a foreign manager may hand identities over at any even address (they are
// packed to 2 bytes); the source must never bind its keys to such fields (the sanitizer build
// catches it).
TEST(Robustness, SourceAcceptsIdentitiesAtAddressesThatAreNotFourByteAligned) {
  TwainTestSession session("[Flatbed]\n");
  const auto entry = session.dsLibrary().Entry<DSENTRYPROC>("DS_Entry");
  ASSERT_NE(entry, nullptr);
  alignas(4) unsigned char storage[2 + 2 * sizeof(TW_IDENTITY)];
  auto* app = reinterpret_cast<TW_IDENTITY*>(storage + 2);
  auto* device = reinterpret_cast<TW_IDENTITY*>(storage + 2 + sizeof(TW_IDENTITY));
  std::memcpy(static_cast<void*>(app), &session.app(), sizeof(TW_IDENTITY));
  app->Id = 0x7FFF0001;
  std::memset(static_cast<void*>(device), 0, sizeof(TW_IDENTITY));
  std::strcpy(device->ProductName, "Flatbed");
  ASSERT_EQ(entry(app, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, device), TWRC_SUCCESS);
  TW_STATUS status{};
  EXPECT_EQ(entry(app, DG_CONTROL, DAT_STATUS, MSG_GET, &status), TWRC_SUCCESS);
  EXPECT_EQ(entry(app, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, device), TWRC_SUCCESS);
}

TEST(Robustness, DamagedConfigurationFilesParseOrFailCleanly) {
  const std::string original =
      "[Feeder]\nfeeder = yes\npages = 3\nrows = 10-20\nmissing = 0x1122\nbuffer = 4096\nwidth = 8.5\n";
  std::mt19937 random(11);
  int valid = 0;
  for (int round = 0; round < 2000; ++round) {
    std::string text = original;
    for (int edits = 1 + random() % 4; edits > 0; --edits)
      text[random() % text.size()] = static_cast<char>(random() % 128);
    const auto result = virtualscanner::ParseDeviceConfig(text);
    if (!result.error.empty()) {
      EXPECT_TRUE(result.devices.empty()) << "a refused file lists no device: " << text;
      EXPECT_EQ(result.error.rfind("line ", 0), 0u) << result.error;
    } else {
      ++valid;
    }
    for (const auto& device : result.devices) {
      EXPECT_FALSE(device.name.empty());
      EXPECT_LE(device.name.size(), 33u);
      EXPECT_GE(device.pages, 0);
    }
  }
  EXPECT_GT(valid, 0);
}

// A configuration path that names a huge file is refused by its size, before any byte of it is
// read (this sparse file would take gigabytes of memory to read in full).
TEST(Robustness, OversizedConfigurationFileIsRefusedUnread) {
  TwainTestSession session("");
  const std::filesystem::path huge = session.folder() / "huge.conf";
  std::ofstream(huge) << "[Huge]\n";
  std::filesystem::resize_file(huge, std::uintmax_t{8} << 30);
  session.dsLibrary().Entry<VirtualScannerSetConfigFileProc>(kVirtualScannerSetConfigFileName)(huge.c_str());
  const char* error = session.dsLibrary().Entry<VirtualScannerConfigErrorProc>(kVirtualScannerConfigErrorName)();
  EXPECT_EQ(std::string(error), "cannot read " + huge.string());
  session.OpenManager();
  TW_IDENTITY identity{};
  EXPECT_EQ(session.Manager(DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &identity), TWRC_ENDOFLIST);
}

}  // namespace
}  // namespace drivertests
