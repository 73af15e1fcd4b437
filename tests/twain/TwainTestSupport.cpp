/*
 * Builds the raw byte containers the scripted fake source answers with, decodes the containers the
 * engine sends back, and provides the EngineTest fixture with its log and call queries. Each
 * container is a byte vector built field by field with Append: item type first, then counts or the
 * current index, then the items, so the offsets Decode reads match the ones the builders write.
 * Flatbed combines these builders into a source that answers a fixed set of capabilities. SetUp
 * loads the fake manager, resets its script and sends library search and logging to test paths,
 * and TearDown undoes those settings. The log helpers drop the header line and each line's prefix
 * before comparing.
 */
#include "TwainTestSupport.h"

#include "platform/FileSystem.h"
#include "settings/GlobalSettings.h"
#include "twain/engine/TwainCapability.h"
#include "twain/engine/TwainLog.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include "support/BuildTree.h"

namespace twaintest {

namespace {

// Copies the value's bytes in host order with no padding, so containers are packed by
// concatenation rather than taken from a struct layout.
template <typename T>
void Append(std::vector<std::uint8_t>& bytes, const T& value) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(&value);
  bytes.insert(bytes.end(), p, p + sizeof(T));
}

// Puts a fixed-point value into the 32-bit slot that one-value and range containers use for each
// number.
TW_UINT32 Fix32Slot(double value) { return Fix32ToItem(DoubleToFix32(value)); }

// Reads through memcpy because item offsets in a packed container need not be aligned; any type
// not listed, TWTY_BOOL and TWTY_UINT16 among them, is read as TW_UINT16.
double ItemAsNumber(TW_UINT16 itemType, const std::uint8_t* p) {
  switch (itemType) {
    case TWTY_FIX32: {
      TW_FIX32 fix;
      std::memcpy(&fix, p, sizeof(fix));
      return Fix32ToDouble(fix);
    }
    case TWTY_INT16: {
      TW_INT16 v;
      std::memcpy(&v, p, sizeof(v));
      return v;
    }
    case TWTY_INT32: {
      TW_INT32 v;
      std::memcpy(&v, p, sizeof(v));
      return v;
    }
    default: {
      TW_UINT16 v;
      std::memcpy(&v, p, sizeof(v));
      return v;
    }
  }
}

}  // namespace

// Two bytes of type and four of slot make 6 bytes, the minimum Decode accepts for TWON_ONEVALUE.
std::vector<std::uint8_t> OneValue(TW_UINT16 itemType, TW_UINT32 slot) {
  std::vector<std::uint8_t> bytes;
  Append(bytes, itemType);
  Append(bytes, slot);
  return bytes;
}

std::vector<std::uint8_t> OneFix32(double value) { return OneValue(TWTY_FIX32, Fix32Slot(value)); }
std::vector<std::uint8_t> OneUInt16(TW_UINT16 value) { return OneValue(TWTY_UINT16, value); }

// Layout is type (2), count (4), current index (4) and a zero field (4), so items start at byte
// 14; EnumFix32({100, 200, 300}, 1) gives 14 + 3 * 4 = 26 bytes with current value 200.
std::vector<std::uint8_t> EnumUInt16(const std::vector<TW_UINT16>& items, TW_UINT32 current) {
  std::vector<std::uint8_t> bytes;
  Append(bytes, TWTY_UINT16);
  Append(bytes, static_cast<TW_UINT32>(items.size()));
  Append(bytes, current);
  Append(bytes, TW_UINT32{0});
  for (TW_UINT16 item : items) Append(bytes, item);
  return bytes;
}

std::vector<std::uint8_t> EnumFix32(const std::vector<double>& items, TW_UINT32 current) {
  std::vector<std::uint8_t> bytes;
  Append(bytes, TWTY_FIX32);
  Append(bytes, static_cast<TW_UINT32>(items.size()));
  Append(bytes, current);
  Append(bytes, TW_UINT32{0});
  for (double item : items) Append(bytes, DoubleToFix32(item));
  return bytes;
}

// An array carries only the type and count before its items, with no current index.
std::vector<std::uint8_t> ArrayUInt16(const std::vector<TW_UINT16>& items) {
  std::vector<std::uint8_t> bytes;
  Append(bytes, TWTY_UINT16);
  Append(bytes, static_cast<TW_UINT32>(items.size()));
  for (TW_UINT16 item : items) Append(bytes, item);
  return bytes;
}

// Five 4-byte slots follow the type: min, max, step, a zero and current, so current sits at byte 2
// + 4 * 4 = 18, where Decode reads it.
std::vector<std::uint8_t> RangeFix32(double min, double max, double step, double current) {
  std::vector<std::uint8_t> bytes;
  Append(bytes, TWTY_FIX32);
  for (double v : {min, max, step, 0.0, current}) Append(bytes, Fix32Slot(v));
  return bytes;
}

fakedsm::CapabilityAnswer Answer(TW_UINT16 conType, std::vector<std::uint8_t> container) {
  fakedsm::CapabilityAnswer answer;
  answer.conType = conType;
  answer.container = std::move(container);
  return answer;
}

fakedsm::FakeSource Flatbed(const std::string& name) {
  fakedsm::FakeSource source;
  source.name = name;
  auto& c = source.caps;
  c[ICAP_XRESOLUTION] = Answer(TWON_ENUMERATION, EnumFix32({100, 200, 300}, 1));
  c[ICAP_YRESOLUTION] = Answer(TWON_ENUMERATION, EnumFix32({100, 200, 300}, 1));
  c[ICAP_PIXELTYPE] = Answer(TWON_ENUMERATION, EnumUInt16({0, 1, 2}, 2));
  c[ICAP_BITDEPTH] = Answer(TWON_ENUMERATION, EnumUInt16({8}, 0));
  c[ICAP_UNITS] = Answer(TWON_ONEVALUE, OneUInt16(TWUN_INCHES));
  c[ICAP_XFERMECH] = Answer(TWON_ENUMERATION, EnumUInt16({TWSX_NATIVE, TWSX_MEMORY}, 0));
  c[ICAP_PIXELFLAVOR] = Answer(TWON_ONEVALUE, OneUInt16(TWPF_CHOCOLATE));
  c[ICAP_COMPRESSION] = Answer(TWON_ONEVALUE, OneUInt16(TWCP_NONE));
  c[ICAP_GAMMA] = Answer(TWON_ONEVALUE, OneFix32(1.8));
  c[CAP_FEEDERENABLED] = Answer(TWON_ONEVALUE, OneValue(TWTY_BOOL, 0));
  c[CAP_INDICATORS] = Answer(TWON_ONEVALUE, OneValue(TWTY_BOOL, 1));
  c[CAP_AUTOSCAN] = Answer(TWON_ONEVALUE, OneValue(TWTY_BOOL, 0));
  return source;
}

// Short buffers yield a partly filled result rather than failing: slotAt returns 0 past the end,
// and the enumeration loop stops at count or at the first item that would overrun the buffer,
// stepping by TwainItemSize of the sent type.
SentContainer Decode(const fakedsm::RecordedCall& call) {
  SentContainer sent;
  sent.conType = call.conType;
  const auto& b = call.container;
  if (b.size() < 2) return sent;
  std::memcpy(&sent.itemType, b.data(), 2);
  const std::size_t itemSize = TwainItemSize(sent.itemType);
  auto slotAt = [&](std::size_t offset) {
    TW_UINT32 slot = 0;
    if (offset + 4 <= b.size()) std::memcpy(&slot, b.data() + offset, 4);
    return slot;
  };
  auto slotNumber = [&](std::size_t offset) { return ItemAsNumber(sent.itemType, b.data() + offset); };
  if (call.conType == TWON_ONEVALUE && b.size() >= 6) {
    sent.items.push_back(slotNumber(2));
  } else if (call.conType == TWON_ENUMERATION && b.size() >= 14) {
    const TW_UINT32 count = slotAt(2);
    sent.currentIndex = slotAt(6);
    for (TW_UINT32 i = 0; i < count && 14 + (i + 1) * itemSize <= b.size(); ++i) {
      sent.items.push_back(slotNumber(14 + i * itemSize));
    }
  } else if (call.conType == TWON_RANGE && b.size() >= 22) {
    sent.rangeMin = slotNumber(2);
    sent.rangeMax = slotNumber(6);
    sent.rangeStep = slotNumber(10);
    sent.rangeCurrent = slotNumber(18);
  }
  return sent;
}

// The unique folder from mkdtemp serves tests as a library folder with no manager in it; releasing
// TWAIN resources is turned off so sessions keep the library and proxy window loaded, which
// FreeResourcesReleasesWhatSessionsKept relies on.
void EngineTest::SetUp() {
  char pattern[] = "/tmp/twain-engine-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  fFolder = pattern;
  fManager = platform::Module::Load(test_support::FixturePath("fake-manager") + "/libtwaindsm.so");
  fScript = fManager.Entry<FakeDsmScriptProc>("FakeDsm_Script")();
  fScript->Reset();
  platform::SetSystemLibraryFolder(test_support::FixturePath("fake-manager").c_str());
  // Only the scripted manager may answer, never one installed on the machine.
  OVTW_SetSystemManagerSearch(false);
  OVGlobalSettings().SetReleaseTwainResources(false);
  OVGlobalSettings().SetIsInsideTwain(false);
  OVGlobalSettings().SetModelessSelectTwainSource(false);
  OVTW_SetLogFile(LogPath());
}

// Clears the log file, library folder and global flags that SetUp changed, and re-enables the
// system manager search; the temporary folder is removed with errors ignored so a leftover file
// cannot fail the test.
void EngineTest::TearDown() {
  OVTW_SetLogFile("");
  platform::SetSystemLibraryFolder("");
  OVTW_SetSystemManagerSearch(true);
  OVGlobalSettings().SetIsInsideTwain(false);
  OVGlobalSettings().SetReleaseTwainResources(false);
  std::error_code ignored;
  std::filesystem::remove_all(fFolder, ignored);
}

std::vector<std::string> EngineTest::LogLines() const { return ReadEngineLog(LogPath()); }

// The first line is a header and is skipped; every later line loses everything up to and including
// its first " : ", so "P : OVTW_DS : Exception" becomes "OVTW_DS : Exception" and tests compare
// messages only.
std::vector<std::string> ReadEngineLog(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  std::string line;
  bool header = true;
  while (std::getline(in, line)) {
    if (header) {
      header = false;
      continue;
    }
    const auto separator = line.find(" : ");
    lines.push_back(separator == std::string::npos ? line : line.substr(separator + 3));
  }
  return lines;
}

bool EngineTest::LogHas(const std::string& line) const { return LogCount(line) > 0; }

// Matches whole lines exactly, not substrings.
int EngineTest::LogCount(const std::string& line) const {
  int count = 0;
  for (const auto& l : LogLines()) count += l == line ? 1 : 0;
  return count;
}

// A cap of 0 matches calls for any capability.
std::vector<fakedsm::RecordedCall> EngineTest::Calls(TW_UINT16 dat, TW_UINT16 msg, TW_UINT16 cap) const {
  std::vector<fakedsm::RecordedCall> found;
  for (const auto& call : fScript->calls) {
    if (call.dat == dat && call.msg == msg && (cap == 0 || call.cap == cap)) found.push_back(call);
  }
  return found;
}

// Both resolutions are fixed at 100; 24 bits give three RGB samples, 1 bit gives black and white,
// and any other depth gives one gray sample.
TW_IMAGEINFO PageInfo(int width, int length, int bitsPerPixel) {
  TW_IMAGEINFO info{};
  info.XResolution = TW_FIX32{100, 0};
  info.YResolution = TW_FIX32{100, 0};
  info.ImageWidth = width;
  info.ImageLength = length;
  info.BitsPerPixel = static_cast<TW_INT16>(bitsPerPixel);
  info.SamplesPerPixel = static_cast<TW_INT16>(bitsPerPixel == 24 ? 3 : 1);
  info.PixelType = static_cast<TW_INT16>(bitsPerPixel == 1 ? TWPT_BW : bitsPerPixel == 24 ? TWPT_RGB : TWPT_GRAY);
  info.Compression = TWCP_NONE;
  return info;
}

// Returns TWRC_FAILURE when the strip has no buffer or one smaller than bytesPerRow * rows;
// otherwise it fills those bytes with kDeliveredSample so tests can recognise delivered data, puts
// the strip at YOffset row, and returns the caller's rc unchanged.
TW_UINT16 DeliverRows(TW_IMAGEMEMXFER& strip, std::uint32_t bytesPerRow, std::uint32_t columns, std::uint32_t row,
                      std::uint32_t rows, TW_UINT16 rc) {
  if (strip.Memory.TheMem == nullptr || strip.Memory.Length < bytesPerRow * rows) return TWRC_FAILURE;
  std::memset(strip.Memory.TheMem, kDeliveredSample, bytesPerRow * rows);
  strip.Compression = TWCP_NONE;
  strip.BytesPerRow = bytesPerRow;
  strip.Columns = columns;
  strip.Rows = rows;
  strip.XOffset = 0;
  strip.YOffset = row;
  strip.BytesWritten = bytesPerRow * rows;
  return rc;
}

}  // namespace twaintest
