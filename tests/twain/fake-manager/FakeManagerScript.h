// A scripted stand-in for the data source manager and its sources, built as a
// libtwaindsm.so of its own so the engine loads it exactly as it loads the real one. The test
// reaches the same script object through FakeDsm_Script and writes what each source answers;
// the fake records every triplet it receives, with the containers of capability sets.
#pragma once

#include "twain/protocol/TwainProtocol.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace fakedsm {

// The answer of one capability: MSG_GET returns a fresh copy of `container` (exactly that
// many bytes, so a container whose count lies is as short as a real one would be).
struct CapabilityAnswer {
  TW_UINT16 conType = TWON_ONEVALUE;
  std::vector<std::uint8_t> container;
  bool nullContainer = false;  // MSG_GET succeeds without a container
  TW_UINT16 setRc = TWRC_SUCCESS;
  bool keepOnSet = false;      // a set is accepted but the next get answers as before
  bool foreignMemory = false;  // the container is a pointer of the source's own, not a handle
};

// A scripted image transfer. Enabling the source posts a message that the next DAT_EVENT turns
// into MSG_XFERREADY; the image information, the preferred buffer size, every strip and the
// file of a file transfer come from here.
struct FakeTransfer {
  bool announce = false;
  TW_IMAGEINFO info{};
  TW_UINT32 preferred = 65536;
  int pages = 1;  // images pending when the transfer is announced
  // DAT_IMAGEMEMXFER: fills the strip (its Memory as the application announced it) and
  // returns the code; `condition` is what DAT_STATUS reports after a failure.
  std::function<TW_UINT16(TW_IMAGEMEMXFER& strip, TW_UINT16& condition)> strip;
  std::vector<std::uint8_t> file;  // DAT_IMAGEFILEXFER writes these bytes to the file set up

  // Filled by the fake.
  int stripCalls = 0;
  int pending = 0;
  bool announced = false;
};

struct FakeSource {
  std::string name;
  FakeTransfer transfer;
  std::map<TW_UINT16, CapabilityAnswer> caps;
  // Return codes forced for (DAT, MSG) pairs of source triplets, with the condition code
  // DAT_STATUS reports afterwards.
  std::map<std::pair<TW_UINT16, TW_UINT16>, std::pair<TW_UINT16, TW_UINT16>> forced;
  TW_UINT16 throwOnDat = 0xFFFF;  // DAT_... whose calls throw std::runtime_error
  TW_IMAGELAYOUT layout{};
  std::vector<std::uint8_t> customData;
  std::string transferFile;  // the file name the application set up
};

struct RecordedCall {
  bool toSource = false;
  std::string sourceName;  // the destination's ProductName for source calls
  TW_UINT32 dg = 0;
  TW_UINT16 dat = 0;
  TW_UINT16 msg = 0;
  TW_IDENTITY origin{};
  TW_IDENTITY identity{};  // the identity passed to DAT_IDENTITY calls, as received
  TW_UINT16 cap = 0;       // capability calls: the capability and, for sets, the container
  TW_UINT16 conType = 0;
  std::vector<std::uint8_t> container;
  TW_USERINTERFACE ui{};
  TW_IMAGELAYOUT layout{};
};

struct Script {
  std::vector<FakeSource> sources;
  std::size_t defaultSource = 0;
  TW_UINT16 openSourceRc = TWRC_SUCCESS;
  TW_UINT16 openSourceCondition = TWCC_SUCCESS;
  TW_UINT16 userSelectRc = TWRC_SUCCESS;
  std::vector<RecordedCall> calls;

  // Filled by the fake: the source opened last (index into sources) and the list position.
  int openSource = -1;           // -1 once every source is closed
  std::vector<int> openSources;  // every open source, for sessions that overlap
  std::size_t listPosition = 0;
  TW_UINT16 managerCondition = TWCC_SUCCESS;
  TW_UINT16 sourceCondition = TWCC_SUCCESS;

  void Reset() { *this = Script{}; }
};

}  // namespace fakedsm

extern "C" fakedsm::Script* FakeDsm_Script();
using FakeDsmScriptProc = fakedsm::Script* (*)();
