// What the engine tests share: a fixture that points the engine at the scripted manager and
// a log file of its own, container builders and readers, and log helpers.
#pragma once

#include "fake-manager/FakeManagerScript.h"
#include "platform/Module.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace twaintest {

// Container bytes as a source would build them.
std::vector<std::uint8_t> OneValue(TW_UINT16 itemType, TW_UINT32 slot);
std::vector<std::uint8_t> OneFix32(double value);
std::vector<std::uint8_t> OneUInt16(TW_UINT16 value);
std::vector<std::uint8_t> EnumUInt16(const std::vector<TW_UINT16>& items, TW_UINT32 current);
std::vector<std::uint8_t> EnumFix32(const std::vector<double>& items, TW_UINT32 current);
std::vector<std::uint8_t> ArrayUInt16(const std::vector<TW_UINT16>& items);
std::vector<std::uint8_t> RangeFix32(double min, double max, double step, double current);

fakedsm::CapabilityAnswer Answer(TW_UINT16 conType, std::vector<std::uint8_t> container);

// A well-behaved flatbed: resolutions 100/200/300 (200 current), BW/gray/RGB (RGB current),
// 8 bits, inches, native and memory transfer, chocolate pixels, no compression.
fakedsm::FakeSource Flatbed(const std::string& name);

// A scripted page of `bitsPerPixel` 1, 8 or 24 at 100 dpi, uncompressed; -1 as the length is
// a page of unknown length.
TW_IMAGEINFO PageInfo(int width, int length, int bitsPerPixel);

// Every sample a scripted strip delivers.
constexpr std::uint8_t kDeliveredSample = 0x5A;

// Fills `rows` rows of `bytesPerRow` from `row` on into the strip's buffer and answers `rc`, or
// fails when the engine's buffer is missing or too small for them.
TW_UINT16 DeliverRows(TW_IMAGEMEMXFER& strip, std::uint32_t bytesPerRow, std::uint32_t columns, std::uint32_t row,
                      std::uint32_t rows, TW_UINT16 rc);

// Reading back what the engine sent.
struct SentContainer {
  TW_UINT16 conType = 0;
  TW_UINT16 itemType = 0;
  std::vector<double> items;  // enumeration items, or the one-value item, as numbers
  TW_UINT32 currentIndex = 0;
  double rangeMin = 0, rangeMax = 0, rangeStep = 0, rangeCurrent = 0;
};
SentContainer Decode(const fakedsm::RecordedCall& call);

// The engine log at `path` without its header, each line without its date and time.
std::vector<std::string> ReadEngineLog(const std::string& path);

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  fakedsm::Script& Script() { return *fScript; }
  std::string LogPath() const { return (fFolder / "engine.log").string(); }
  // The log without the header, each line without its date and time.
  std::vector<std::string> LogLines() const;
  bool LogHas(const std::string& line) const;
  int LogCount(const std::string& line) const;
  // Source or manager calls with this DAT and MSG (and capability, when not 0).
  std::vector<fakedsm::RecordedCall> Calls(TW_UINT16 dat, TW_UINT16 msg, TW_UINT16 cap = 0) const;
  // Capability sets the source received, in order.
  std::vector<fakedsm::RecordedCall> SetsOf(TW_UINT16 cap) const { return Calls(DAT_CAPABILITY, MSG_SET, cap); }
  int SessionsOpened() const { return static_cast<int>(Calls(DAT_PARENT, MSG_OPENDSM).size()); }
  std::filesystem::path Folder() const { return fFolder; }

 private:
  std::filesystem::path fFolder;
  platform::Module fManager;
  fakedsm::Script* fScript = nullptr;
};

}  // namespace twaintest
