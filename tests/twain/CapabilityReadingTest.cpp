// Reading containers into value lists, the one-value readers, and what a misbehaving source
// can send: wrong container types, counts its memory cannot hold, no container at all.
#include "TwainTestSupport.h"

#include "twain/engine/TwainCapability.h"
#include "twain/params/TwainParams.h"

#include <cstring>

namespace {

using namespace twaintest;

// Each test scripts one flatbed named "Scanner", puts answers into its capability map, and opens
// the session at most once through Session. The loop in
// BadContainersFailTheReadingWithoutReadingPastThem changes the script after the session is open,
// so it relies on each get reading the current script.
class CapabilityReadingTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Script().sources = {Flatbed("Scanner")};
  }
  void TearDown() override {
    if (fOpen) {
      // Closed in the reverse order of opening: source, then source manager, then unloading the
      // manager.
      OVTW_CloseSource(fSession);
      OVTW_CloseSourceManager(fSession, 0);
      OVTW_UnloadSourceManager(fSession, true);
    }
    EngineTest::TearDown();
  }
  // Answers `code` with the container, then opens a session to the source.
  tgrec& SessionAnswering(TW_UINT16 code, TW_UINT16 conType, std::vector<std::uint8_t> container) {
    // Replaces any answer already scripted for `code`, including the flatbed's default.
    Script().sources[0].caps[code] = Answer(conType, std::move(container));
    return Session();
  }
  tgrec& Session() {
    if (!fOpen) {
      OVTW_InitSession(fSession);
      // The session records its errors in these parameters, which is how
      // AnUnansweredGetLeavesTheListAlone reads LastError from fParams.
      fSession.PTwainShared = &fParams.TwainShared;
      fSession.TWParams = &fParams;
      // && stops at the first step that fails, so a manager that does not load is never opened,
      // and fOpen stays false.
      fOpen = OVTW_LoadSourceManager(fSession) && OVTW_OpenSourceManager(fSession, 0) && OVTW_OpenSource(fSession);
      EXPECT_TRUE(fOpen);
    }
    return fSession;
  }

  TOVTwainParams fParams;
  tgrec fSession;
  bool fOpen = false;
};

TEST_F(CapabilityReadingTest, AnEnumerationGivesItemsAndTheCurrentItem) {
  // Current index 2 of {75, 150.5, 600} makes 600 the current value.
  tgrec& g = SessionAnswering(ICAP_XRESOLUTION, TWON_ENUMERATION, EnumFix32({75, 150.5, 600}, 2));
  TOVDoubleList list;
  // Setting a range bound first shows that reading an enumeration resets the range fields to 0.
  list.SetRangeMax(5);  // cleared by the reading
  ASSERT_TRUE(GetFix32asDouble(g, list, ICAP_XRESOLUTION));
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Items(1), 150.5);
  EXPECT_EQ(list.CurrentValue(), 600);
  EXPECT_EQ(list.RangeMax(), 0);
  EXPECT_EQ(list.Changed(), (TOVListChanges{ovlItems, ovlCurrentValue}));
  EXPECT_TRUE(LogHas("GetCapability : $1118"));
  EXPECT_TRUE(LogHas("GetFix32asDouble : ok"));
}

TEST_F(CapabilityReadingTest, AnEnumerationCurrentIndexOutsideTheListLeavesTheCurrentValue) {
  // Index 7 lies outside a two-item list, so the reader keeps the list's default current value, 0.
  tgrec& g = SessionAnswering(ICAP_PIXELTYPE, TWON_ENUMERATION, EnumUInt16({0, 2}, 7));
  TOVIntegerList list;
  ASSERT_TRUE(GetUINT16asInteger(g, list, ICAP_PIXELTYPE));
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.CurrentValue(), 0);
}

TEST_F(CapabilityReadingTest, AnEmptyEnumerationFailsOnlyTheFix32Reader) {
  Script().sources[0].caps[ICAP_XRESOLUTION] = Answer(TWON_ENUMERATION, EnumFix32({}, 0));
  Script().sources[0].caps[ICAP_PIXELTYPE] = Answer(TWON_ENUMERATION, EnumUInt16({}, 0));
  tgrec& g = Session();
  TOVDoubleList resolutions;
  TOVIntegerList types;
  EXPECT_FALSE(GetFix32asDouble(g, resolutions, ICAP_XRESOLUTION));
  EXPECT_TRUE(GetUINT16asInteger(g, types, ICAP_PIXELTYPE));
  EXPECT_EQ(types.Count(), 0);
}

TEST_F(CapabilityReadingTest, AnArrayGivesItemsWithoutCurrentValue) {
  tgrec& g = SessionAnswering(ICAP_SUPPORTEDSIZES, TWON_ARRAY, ArrayUInt16({1, 3, 5}));
  TOVIntegerList list;
  ASSERT_TRUE(GetUINT16asInteger(g, list, ICAP_SUPPORTEDSIZES));
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Items(2), 5);
  EXPECT_EQ(list.CurrentValue(), 0);
}

TEST_F(CapabilityReadingTest, ARangeGivesBoundsStepAndCurrentValueButNoItems) {
  tgrec& g = SessionAnswering(ICAP_BRIGHTNESS, TWON_RANGE, RangeFix32(-1000, 1000, 0.5, 12.25));
  TOVDoubleList list;
  ASSERT_TRUE(GetFix32asDouble(g, list, ICAP_BRIGHTNESS));
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.RangeMin(), -1000);
  EXPECT_EQ(list.RangeMax(), 1000);
  EXPECT_EQ(list.RangeStep(), 0.5);
  EXPECT_EQ(list.CurrentValue(), 12.25);
}

TEST_F(CapabilityReadingTest, ANegativeOneValueResolutionReadsAs300) {
  struct Case {
    TW_UINT16 code;
    double expected;
  };
  // A -1 one-value is read as 300 only for the two resolutions; scaling keeps -1.
  const Case cases[] = {{ICAP_XRESOLUTION, 300}, {ICAP_YRESOLUTION, 300}, {ICAP_XSCALING, -1}};
  for (const Case& c : cases) Script().sources[0].caps[c.code] = Answer(TWON_ONEVALUE, OneFix32(-1));
  tgrec& g = Session();
  for (const Case& c : cases) {
    TOVDoubleList list;
    ASSERT_TRUE(GetFix32asDouble(g, list, c.code)) << c.code;
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Items(0), c.expected) << c.code;
    EXPECT_EQ(list.CurrentValue(), c.expected) << c.code;
  }
}

TEST_F(CapabilityReadingTest, OneValueReadersWidenTheItemAsTheirTypeSays) {
  // The same bit patterns read differently by type: 0xFFFF as INT16 sign-extends to -1, but as
  // UINT16 stays 65535; 0xFFFFFFFE as INT32 is -2; the bool 0x00010000 has zero in its low 16
  // bits, so it reads as false.
  Script().sources[0].caps[CAP_XFERCOUNT] = Answer(TWON_ONEVALUE, OneValue(TWTY_INT16, 0xFFFF));
  Script().sources[0].caps[ICAP_FILTER] = Answer(TWON_ONEVALUE, OneValue(TWTY_UINT16, 0xFFFF));
  Script().sources[0].caps[ICAP_AUTODISCARDBLANKPAGES] = Answer(TWON_ONEVALUE, OneValue(TWTY_INT32, 0xFFFFFFFE));
  Script().sources[0].caps[CAP_DUPLEX] = Answer(TWON_ONEVALUE, OneValue(TWTY_BOOL, 0x00010000));
  tgrec& g = Session();
  std::int32_t value = 0;
  ASSERT_TRUE(GetOneINT16Capability(g, value, CAP_XFERCOUNT));
  EXPECT_EQ(value, -1);
  ASSERT_TRUE(GetOneUINT16Capability(g, value, ICAP_FILTER));
  EXPECT_EQ(value, 65535);
  ASSERT_TRUE(GetOneINT32Capability(g, value, ICAP_AUTODISCARDBLANKPAGES));
  EXPECT_EQ(value, -2);
  bool flag = true;
  ASSERT_TRUE(GetOneBoolCapability(g, flag, CAP_DUPLEX));
  EXPECT_FALSE(flag);  // only the 16-bit item counts
  double gamma = 0;
  // Gamma is not scripted here, so the value comes from the flatbed's own answer.
  ASSERT_TRUE(GetOneFIX32asDouble(g, gamma, ICAP_GAMMA));
  EXPECT_NEAR(gamma, 1.8, 1e-4);
  EXPECT_TRUE(LogHas("GetOnFIX32asDouble"));
  EXPECT_TRUE(LogHas("GetOneFIX32asDouble : ok"));
}

TEST_F(CapabilityReadingTest, AStringIsReadUpToItsZeroOrTheEndOfTheBlock) {
  // The block starts with the two-byte item type; the 'x' after the zero must not be read, and the
  // unterminated block ends at "abc" because its size runs out.
  std::vector<std::uint8_t> text = {TWTY_STR255, 0};
  for (char c : std::string("Flatbed")) text.push_back(static_cast<std::uint8_t>(c));
  text.push_back(0);
  text.push_back('x');
  std::vector<std::uint8_t> unterminated = {TWTY_STR255, 0, 'a', 'b', 'c'};
  Script().sources[0].caps[CAP_CAPTION] = Answer(TWON_ONEVALUE, text);
  Script().sources[0].caps[CAP_AUTHOR] = Answer(TWON_ONEVALUE, unterminated);
  tgrec& g = Session();
  std::string value;
  ASSERT_TRUE(GetOneStringCapability(g, value, CAP_CAPTION));
  EXPECT_EQ(value, "Flatbed");
  ASSERT_TRUE(GetOneStringCapability(g, value, CAP_AUTHOR));
  EXPECT_EQ(value, "abc");
}

// What a misbehaving source sends, and what the readers must do with it: fail, leave the
// list untouched by items they cannot trust, and read nothing outside the container.
struct BadContainer {
  const char* what;
  TW_UINT16 conType;
  std::vector<std::uint8_t> container;
  bool nullContainer;
};

// Cuts the block to `size` bytes, leaving a label that promises more than the block holds.
std::vector<std::uint8_t> Truncated(std::vector<std::uint8_t> bytes, std::size_t size) {
  bytes.resize(size);
  return bytes;
}

std::vector<std::uint8_t> LyingCount(std::vector<std::uint8_t> bytes, TW_UINT32 count) {
  // The 32-bit item count follows the two-byte item type, hence offset 2; only the count changes,
  // and the items stay as they were.
  std::memcpy(bytes.data() + 2, &count, sizeof(count));
  return bytes;
}

TEST_F(CapabilityReadingTest, BadContainersFailTheReadingWithoutReadingPastThem) {
  // 0x40000001 four-byte items need 0x100000004 bytes, which wraps to 4 in 32 bits, the size of
  // the one real item, so only a check that does not overflow rejects it; the array case reuses
  // enumeration bytes under an array label.
  const std::vector<BadContainer> cases = {
      {"unknown container type", 99, OneFix32(100), false},
      {"one-value label on a short block", TWON_ONEVALUE, Truncated(OneFix32(100), 4), false},
      {"enumeration count beyond the block", TWON_ENUMERATION, LyingCount(EnumFix32({100, 200}, 0), 1000), false},
      {"enumeration count that wraps", TWON_ENUMERATION, LyingCount(EnumFix32({100}, 0), 0x40000001), false},
      {"array count beyond the block", TWON_ARRAY, LyingCount(EnumFix32({100}, 0), 50), false},
      {"enumeration header cut short", TWON_ENUMERATION, Truncated(EnumFix32({100}, 0), 9), false},
      {"range cut short", TWON_RANGE, Truncated(RangeFix32(1, 2, 1, 1), 20), false},
      {"no container", TWON_ONEVALUE, {}, true},
  };
  for (const BadContainer& c : cases) {
    auto answer = Answer(c.conType, c.container);
    // Answer takes no null flag, so it is set on the built answer.
    answer.nullContainer = c.nullContainer;
    Script().sources[0].caps[ICAP_XRESOLUTION] = answer;
    Script().sources[0].caps[ICAP_PIXELTYPE] = answer;
    tgrec& g = Session();
    TOVDoubleList doubles;
    TOVIntegerList integers;
    EXPECT_FALSE(GetFix32asDouble(g, doubles, ICAP_XRESOLUTION)) << c.what;
    EXPECT_EQ(doubles.Count(), 0) << c.what;
    EXPECT_FALSE(GetUINT16asInteger(g, integers, ICAP_PIXELTYPE)) << c.what;
    EXPECT_EQ(integers.Count(), 0) << c.what;
    double one = 7;
    // A failed one-value read must leave its output alone, so 7 must survive.
    EXPECT_FALSE(GetOneFIX32asDouble(g, one, ICAP_XRESOLUTION)) << c.what;
    EXPECT_EQ(one, 7) << c.what;
  }
}

TEST_F(CapabilityReadingTest, AContainerOutsideTheEnginesMemoryIsNotRead) {
  // A source that answers with a pointer of its own instead of a memory handle: its size is
  // unknown, so nothing in it can be trusted, and it is not the engine's to free.
  auto answer = Answer(TWON_ENUMERATION, EnumFix32({100, 200}, 0));
  // Marks the answer as the source's own pointer rather than a handle; the get itself succeeds,
  // and the reading of its contents is expected to fail.
  answer.foreignMemory = true;
  Script().sources[0].caps[ICAP_XRESOLUTION] = answer;
  tgrec& g = Session();
  TOVDoubleList list;
  EXPECT_FALSE(GetFix32asDouble(g, list, ICAP_XRESOLUTION));
  EXPECT_EQ(list.Count(), 0);
  EXPECT_TRUE(LogHas("GetCapability : Ok"));
  EXPECT_TRUE(LogHas("GetFix32asDouble : FAILED!"));
}

TEST_F(CapabilityReadingTest, AnUnansweredGetLeavesTheListAlone) {
  // With the answer removed, the get fails; the list keeps the item added before, and the failure
  // code reaches fParams.
  Script().sources[0].caps.erase(ICAP_CONTRAST);
  tgrec& g = Session();
  TOVDoubleList list;
  list.Add(5);
  EXPECT_FALSE(GetFix32asDouble(g, list, ICAP_CONTRAST));
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(fParams.LastError, TWRC_FAILURE);
}

}  // namespace
