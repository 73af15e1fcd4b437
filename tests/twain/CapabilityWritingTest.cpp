// Writing value lists by their change marks, the one-value setters, the frame, and the
// sequence that applies the parameter set before an acquisition.
#include "TwainTestSupport.h"

#include "twain/engine/TwainCapability.h"
#include "twain/engine/TwainLog.h"
#include "twain/params/TwainParams.h"

#include <algorithm>
#include <memory>

namespace {

using namespace twaintest;

// Fixture that owns one parameter set and one session on it. Open attaches the session to the set,
// and Close takes it down; each test then inspects the sets the scripted source received.
class CapabilityWritingTest : public EngineTest {
 protected:
  // Every test starts from a script with one flatbed source named "Scanner". A test that needs
  // other capability answers edits Script().sources[0].caps before it calls Open.
  void SetUp() override {
    EngineTest::SetUp();
    Script().sources = {Flatbed("Scanner")};
  }
  // The session is closed before the base fixture tears down, so the source and manager are closed
  // while the scripted manager still exists.
  void TearDown() override {
    Close();
    EngineTest::TearDown();
  }
  // A fresh parameter set; a session still open on the previous one is closed first.
  TOVTwainParams& NewParams() {
    // fSession holds raw pointers into the current parameter set, so the session must be closed
    // before make_unique destroys that set.
    Close();
    fParams = std::make_unique<TOVTwainParams>();
    return *fParams;
  }
  // Reinitialises the session on each call, points it at `params` and its TwainShared, then loads
  // the manager, opens it and opens the source.
  tgrec& Open(TOVTwainParams& params, TOVTransferMode mode = tmBuffered) {
    Close();
    OVTW_InitSession(fSession);
    fSession.PTwainShared = &params.TwainShared;
    fSession.TWParams = &params;
    fSession.TransferMode = mode;
    // The && chain stops at the first failing step. fOpen then stays false, so Close will not try
    // to close a session that never fully opened.
    fOpen = OVTW_LoadSourceManager(fSession) && OVTW_OpenSourceManager(fSession, 0) && OVTW_OpenSource(fSession);
    EXPECT_TRUE(fOpen);
    return fSession;
  }
  void Close() {
    // A session whose opening failed part-way is left alone here.
    if (!fOpen) return;
    // Teardown runs in the reverse order of opening: source, then manager, then unloading the
    // manager.
    OVTW_CloseSource(fSession);
    OVTW_CloseSourceManager(fSession, 0);
    OVTW_UnloadSourceManager(fSession, true);
    fOpen = false;
  }
  // The log lines from "OVTW_SetCapabilities" on.
  std::vector<std::string> SetCapabilitiesLog() const {
    // If the marker line is absent, find returns end and the result is empty.
    auto lines = LogLines();
    auto start = std::find(lines.begin(), lines.end(), "OVTW_SetCapabilities");
    return std::vector<std::string>(start, lines.end());
  }

  // Must outlive any open session, because fSession.TWParams and PTwainShared point into it.
  std::unique_ptr<TOVTwainParams> fParams;
  tgrec fSession;
  bool fOpen = false;
};

// Only the current value is marked as changed, so the list reaches the source as a single
// TWON_ONEVALUE of type FIX32 holding 300.
TEST_F(CapabilityWritingTest, AListChangedOnlyThroughItsCurrentValueSendsOneOneValue) {
  TOVTwainParams& params = NewParams();
  tgrec& g = Open(params);
  TOVDoubleList list;
  list.SetCurrentValue(300);
  ASSERT_TRUE(SetDoubleAsFIX32Capability(g, list, ICAP_XRESOLUTION));
  const auto sets = SetsOf(ICAP_XRESOLUTION);
  ASSERT_EQ(sets.size(), 1u);
  const SentContainer sent = Decode(sets[0]);
  EXPECT_EQ(sent.conType, TWON_ONEVALUE);
  EXPECT_EQ(sent.itemType, TWTY_FIX32);
  EXPECT_EQ(sent.items, (std::vector<double>{300}));
  EXPECT_TRUE(LogHas("SetDoubleAsFIX32Capability : ok"));
}

// Items, current value and range are all marked, so three sets are expected in a fixed order. The
// enumeration holds 100 and 400 with current index 1, the position of 400. Then comes the
// one-value. Last is the range 50..600, step 50, current 400.
TEST_F(CapabilityWritingTest, ChangedItemsSendAnEnumerationFirstThenTheOneValueThenTheRange) {
  TOVTwainParams& params = NewParams();
  tgrec& g = Open(params);
  TOVDoubleList list;
  list.Add(100);
  list.Add(400);
  list.SetCurrentValue(400);
  list.SetRangeMin(50);
  list.SetRangeMax(600);
  list.SetRangeStep(50);
  ASSERT_TRUE(SetDoubleAsFIX32Capability(g, list, ICAP_XRESOLUTION));
  const auto sets = SetsOf(ICAP_XRESOLUTION);
  ASSERT_EQ(sets.size(), 3u);
  const SentContainer enumeration = Decode(sets[0]);
  EXPECT_EQ(enumeration.conType, TWON_ENUMERATION);
  EXPECT_EQ(enumeration.items, (std::vector<double>{100, 400}));
  EXPECT_EQ(enumeration.currentIndex, 1u);
  EXPECT_EQ(Decode(sets[1]).conType, TWON_ONEVALUE);
  const SentContainer range = Decode(sets[2]);
  EXPECT_EQ(range.conType, TWON_RANGE);
  EXPECT_EQ(range.rangeMin, 50);
  EXPECT_EQ(range.rangeMax, 600);
  EXPECT_EQ(range.rangeStep, 50);
  EXPECT_EQ(range.rangeCurrent, 400);
}

// The second SetChanged leaves the items as the only mark after SetCurrentValue, so only the
// enumeration is expected to be sent.
TEST_F(CapabilityWritingTest, AnEnumerationNamesACurrentValueOutsideItsItemsWithMinusOne) {
  TOVTwainParams& params = NewParams();
  tgrec& g = Open(params);
  TOVIntegerList list;
  list.Add(0);
  list.Add(1);
  list.SetChanged({ovlItems});
  list.SetCurrentValue(2);
  list.SetChanged({ovlItems});
  ASSERT_TRUE(SetIntegerAsUINT16Capability(g, list, ICAP_PIXELTYPE));
  const auto sets = SetsOf(ICAP_PIXELTYPE);
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(Decode(sets[0]).itemType, TWTY_UINT16);
  // The current value 2 is not among the items 0 and 1, so the index sent is 0xFFFFFFFF, which is
  // -1 as a TW_UINT32.
  EXPECT_EQ(Decode(sets[0]).currentIndex, 0xFFFFFFFFu);
}

// A list with no marks still makes the setter query the capability once with MSG_GET. It then
// returns true without sending a set.
TEST_F(CapabilityWritingTest, AListWithoutMarksSendsNothingAndSucceeds) {
  TOVTwainParams& params = NewParams();
  tgrec& g = Open(params);
  TOVIntegerList list;
  EXPECT_TRUE(SetIntegerAsUINT16Capability(g, list, ICAP_PIXELTYPE));
  EXPECT_TRUE(SetsOf(ICAP_PIXELTYPE).empty());
  EXPECT_EQ(Calls(DAT_CAPABILITY, MSG_GET, ICAP_PIXELTYPE).size(), 1u);  // the get comes first
}

// Both setters are expected to return false and send nothing, and each logs its own failure line.
TEST_F(CapabilityWritingTest, ACapabilityTheSourceDoesNotAnswerIsNotSent) {
  TOVTwainParams& params = NewParams();
  tgrec& g = Open(params);
  EXPECT_FALSE(SetOneUINT16Capability(g, 3, ICAP_FILTER));
  EXPECT_FALSE(SetOnBoolCapability(g, true, ICAP_AUTOMATICDESKEW));
  EXPECT_TRUE(SetsOf(ICAP_FILTER).empty());
  EXPECT_TRUE(SetsOf(ICAP_AUTOMATICDESKEW).empty());
  EXPECT_TRUE(LogHas("SetOneUINT16Capability : FAILED!"));
  EXPECT_TRUE(LogHas("SetOnBoolCapability : FAILED!"));
}

TEST_F(CapabilityWritingTest, OneValueSettersSendTheirItemType) {
  // Each of the four codes gets a UINT16 one-value answer, so the setters find it answered. The
  // item type checked below must therefore come from the setter, not from the answer.
  auto& caps = Script().sources[0].caps;
  for (TW_UINT16 code : {CAP_XFERCOUNT, ICAP_AUTODISCARDBLANKPAGES, ICAP_HIGHLIGHT, CAP_DUPLEXENABLED}) {
    caps[code] = Answer(TWON_ONEVALUE, OneValue(TWTY_UINT16, 0));
  }
  TOVTwainParams& params = NewParams();
  tgrec& g = Open(params);
  EXPECT_TRUE(SetOneINT16Capability(g, -1, CAP_XFERCOUNT));
  EXPECT_TRUE(SetOneINT32Capability(g, -5, ICAP_AUTODISCARDBLANKPAGES));
  // This setter takes the capability code before the value, unlike the other three.
  EXPECT_TRUE(SetOneDoubleAsFIX32Capability(g, ICAP_HIGHLIGHT, 250.5));
  EXPECT_TRUE(SetOnBoolCapability(g, true, CAP_DUPLEXENABLED));
  struct Case {
    TW_UINT16 code;
    TW_UINT16 itemType;
    double value;
  };
  // The boolean true is expected to decode as 1.
  for (const Case& c : {Case{CAP_XFERCOUNT, TWTY_INT16, -1}, Case{ICAP_AUTODISCARDBLANKPAGES, TWTY_INT32, -5},
                        Case{ICAP_HIGHLIGHT, TWTY_FIX32, 250.5}, Case{CAP_DUPLEXENABLED, TWTY_BOOL, 1}}) {
    const auto sets = SetsOf(c.code);
    ASSERT_EQ(sets.size(), 1u) << c.code;
    const SentContainer sent = Decode(sets[0]);
    EXPECT_EQ(sent.conType, TWON_ONEVALUE);
    EXPECT_EQ(sent.itemType, c.itemType) << c.code;
    EXPECT_EQ(sent.items, (std::vector<double>{c.value})) << c.code;
  }
  EXPECT_TRUE(LogHas("SetOnBoolCapability : Ok"));
  EXPECT_TRUE(LogHas("SetOneINT16Capability : ok"));
}

// FIX32 keeps the fraction in units of 1/65536. The right edge 8.25 therefore arrives as Whole 8,
// Frac 0.25 × 65536 = 16384 = 0x4000.
TEST_F(CapabilityWritingTest, TheFrameTravelsAsFix32Inches) {
  TOVTwainParams& params = NewParams();
  tgrec& g = Open(params);
  ASSERT_TRUE(SetAcquireFrame(g, 0.5, 1, 8.25, 11));
  const auto sets = Calls(DAT_IMAGELAYOUT, MSG_SET);
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0].layout.Frame.Right.Whole, 8);
  EXPECT_EQ(sets[0].layout.Frame.Right.Frac, 0x4000);
  EXPECT_EQ(TW_UINT32{sets[0].layout.DocumentNumber}, 0u);  // packed: read by value
  double l = -1, t = -1, r = -1, b = -1;
  ASSERT_TRUE(GetAcquireFrame(g, l, t, r, b));
  EXPECT_EQ(l, 0.5);
  EXPECT_EQ(b, 11);
  EXPECT_TRUE(LogHas("SetAcquireFrame : end"));

  // Once the layout get is forced to fail, GetAcquireFrame must return false and leave its output
  // arguments as they were, so l stays -1.
  Script().sources[0].forced[{DAT_IMAGELAYOUT, MSG_GET}] = {TWRC_FAILURE, TWCC_BUMMER};
  l = -1;
  EXPECT_FALSE(GetAcquireFrame(g, l, t, r, b));
  EXPECT_EQ(l, -1);
  EXPECT_TRUE(LogHas("GetAcquireFrame : FAILED!"));
}

// The parameter set is filled from the source, then given TWPT_PALETTE. The source is expected to
// receive TWPT_RGB, and the set is expected to be rewritten to RGB as well.
TEST_F(CapabilityWritingTest, APaletteOrHigherPixelTypeIsSentAsRGB) {
  TOVTwainParams& params = NewParams();
  params.GetFromScanner();
  params.PixelType().SetCurrentValue(TWPT_PALETTE);
  tgrec& g = Open(params);
  OVTW_SetCapabilities(g);
  const auto sets = SetsOf(ICAP_PIXELTYPE);
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(Decode(sets[0]).items, (std::vector<double>{TWPT_RGB}));
  EXPECT_EQ(params.PixelType().CurrentValue(), TWPT_RGB);
}

// The calls are cleared after Open, so only the calls made by OVTW_SetCapabilities count. In
// compatibility mode it switches the transfer mode to tmFile and logs only its start and end
// lines.
TEST_F(CapabilityWritingTest, CompatibilityModeNegotiatesNothing) {
  TOVTwainParams& params = NewParams();
  params.SetCompatibilityMode(true);
  tgrec& g = Open(params);
  Script().calls.clear();
  ASSERT_TRUE(OVTW_SetCapabilities(g));
  EXPECT_EQ(g.TransferMode, tmFile);
  EXPECT_EQ(SetCapabilitiesLog(), (std::vector<std::string>{"OVTW_SetCapabilities", "OVTW_SetCapabilities : end"}));
  EXPECT_TRUE(Script().calls.empty());
}

// With an unchanged parameter set in native mode, only the listed steps are expected to log, in
// this order. No XFERMECH step is expected.
TEST_F(CapabilityWritingTest, AllStepsRunInOrderAndOnlyTheAlwaysStepsWithoutChanges) {
  TOVTwainParams& params = NewParams();
  params.GetFromScanner();
  tgrec& g = Open(params, tmNative);
  OVTW_SetCapabilities(g);
  std::vector<std::string> steps;
  for (const auto& line : SetCapabilitiesLog()) {
    // rfind(prefix, 0) == 0 tests that the line starts with the prefix. 23 is the prefix length:
    // 20 characters of the name plus " : ".
    if (line.rfind("OVTW_SetCapabilities : ", 0) == 0) steps.push_back(line.substr(23));
  }
  EXPECT_EQ(steps, (std::vector<std::string>{"ICAP_PIXELTYPE", "ICAP_UNITS", "ICAP_PIXELFLAVOR", "ICAP_COMPRESSION",
                                             "CAP_FEEDERENABLED", "CAP_AUTOSCAN", "CAP_INDICATORS", "end"}));
}

TEST_F(CapabilityWritingTest, UnitsAreForcedToInches) {
  TOVTwainParams& params = NewParams();
  params.GetFromScanner();
  // The source offers three unit values with index 1 current. The last ICAP_UNITS set must still
  // be a one-value holding inches.
  Script().sources[0].caps[ICAP_UNITS] = Answer(TWON_ENUMERATION, EnumUInt16({0, 1, 5}, 1));
  Script().calls.clear();
  tgrec& g = Open(params);
  OVTW_SetCapabilities(g);
  const auto sets = SetsOf(ICAP_UNITS);
  ASSERT_FALSE(sets.empty());
  EXPECT_EQ(Decode(sets.back()).conType, TWON_ONEVALUE);
  EXPECT_EQ(Decode(sets.back()).items, (std::vector<double>{TWUN_INCHES}));
}

TEST_F(CapabilityWritingTest, PixelFlavorDecidesWhetherBlackAndWhiteIsInverted) {
  struct Case {
    const char* what;
    bool present;
    TW_UINT16 flavorAfterSet;
    bool invert;
  };
  for (const Case& c : {Case{"chocolate", true, TWPF_CHOCOLATE, false}, Case{"vanilla", true, TWPF_VANILLA, true},
                        Case{"missing", false, 0, false}}) {
    // Each case closes the session and resets the script, so no session spans two scripted
    // sources.
    Close();
    Script().Reset();
    Script().sources = {Flatbed("Scanner")};
    auto& caps = Script().sources[0].caps;
    if (c.present) {
      caps[ICAP_PIXELFLAVOR] = Answer(TWON_ONEVALUE, OneUInt16(c.flavorAfterSet));
      // keepOnSet makes the source accept the set but keep its own value. The engine always sends
      // chocolate, and BWToInvert is expected to follow the flavour the source still reports:
      // vanilla means invert. When the capability is absent, no inversion is expected.
      caps[ICAP_PIXELFLAVOR].keepOnSet = true;
    } else {
      caps.erase(ICAP_PIXELFLAVOR);
    }
    TOVTwainParams& params = NewParams();
    params.GetFromScanner();  // as every acquisition does before it opens the source
    tgrec& g = Open(params);
    OVTW_SetCapabilities(g);
    EXPECT_EQ(g.BWToInvert, c.invert) << c.what;
    if (c.present) {
      const auto sets = SetsOf(ICAP_PIXELFLAVOR);
      ASSERT_EQ(sets.size(), 1u);
      EXPECT_EQ(Decode(sets[0]).items, (std::vector<double>{TWPF_CHOCOLATE})) << c.what;
    }
  }
}

TEST_F(CapabilityWritingTest, BufferedTransferNeedsTheSourceToKeepMemoryMode) {
  struct Case {
    const char* what;
    std::vector<TW_UINT16> mechanisms;
    bool keepOnSet;        // the source accepts the set but keeps native
    bool refusePixelType;  // the pixel type set fails
    TOVTransferMode expected;
  };
  // Buffered transfer survives only when memory is offered, the source keeps the memory mode, and
  // the pixel type set succeeds. Every other case falls back to native.
  const std::vector<Case> cases = {
      {"memory offered", {TWSX_NATIVE, TWSX_MEMORY}, false, false, tmBuffered},
      {"memory not offered", {TWSX_NATIVE, TWSX_FILE}, false, false, tmNative},
      {"memory not kept", {TWSX_NATIVE, TWSX_MEMORY}, true, false, tmNative},
      {"pixel type refused", {TWSX_NATIVE, TWSX_MEMORY}, false, true, tmNative},
  };
  for (const Case& c : cases) {
    Close();
    Script().Reset();
    Script().sources = {Flatbed("Scanner")};
    auto& caps = Script().sources[0].caps;
    caps[ICAP_XFERMECH] = Answer(TWON_ENUMERATION, EnumUInt16(c.mechanisms, 0));
    caps[ICAP_XFERMECH].keepOnSet = c.keepOnSet;
    if (c.refusePixelType) caps[ICAP_PIXELTYPE].setRc = TWRC_FAILURE;
    TOVTwainParams& params = NewParams();
    params.GetFromScanner();
    params.PixelType().SetCurrentValue(TWPT_GRAY);
    // The log is pointed at the test's log file again for each case, before the session opens.
    OVTW_SetLogFile(LogPath());
    tgrec& g = Open(params, tmBuffered);
    OVTW_SetCapabilities(g);
    EXPECT_EQ(g.TransferMode, c.expected) << c.what;
    const bool offered = std::count(c.mechanisms.begin(), c.mechanisms.end(), TWSX_MEMORY) > 0;
    // The memory request is logged only when memory is offered and the pixel type set did not
    // fail. A refused pixel type skips the request.
    EXPECT_EQ(LogHas("OVTW_SetCapabilities : TWSX_MEMORY - ICAP_XFERMECH"), offered && !c.refusePixelType) << c.what;
    EXPECT_TRUE(params.BufferedTransfer());  // the choice of the parameter set stays
  }
}

// The source reports planar, and RGB is current after GetFromScanner. Exactly one set asking for
// chunky is therefore expected.
TEST_F(CapabilityWritingTest, PlanarRGBIsAskedToBecomeChunky) {
  Script().sources[0].caps[ICAP_PLANARCHUNKY] = Answer(TWON_ONEVALUE, OneUInt16(TWPC_PLANAR));
  TOVTwainParams& params = NewParams();
  params.GetFromScanner();  // RGB is current
  tgrec& g = Open(params);
  OVTW_SetCapabilities(g);
  const auto sets = SetsOf(ICAP_PLANARCHUNKY);
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(Decode(sets[0]).items, (std::vector<double>{TWPC_CHUNKY}));
  EXPECT_TRUE(LogHas("OVTW_SetCapabilities : TWPC_CHUNKY - ICAP_PLANARCHUNKY"));
}

TEST_F(CapabilityWritingTest, OptionalStepsFollowTheParameterSet) {
  auto& caps = Script().sources[0].caps;
  // Six codes are answered with UINT16 one-values: CAP_DUPLEX with 1 and every other code with 0.
  for (TW_UINT16 code : {ICAP_FILTER, CAP_XFERCOUNT, ICAP_SHADOW, CAP_DUPLEX, CAP_DUPLEXENABLED, CAP_AUTOFEED}) {
    caps[code] = Answer(TWON_ONEVALUE, OneValue(TWTY_UINT16, code == CAP_DUPLEX ? 1 : 0));
  }
  TOVTwainParams& params = NewParams();
  params.GetFromScanner();
  params.SetFilter(ovtwGreen);
  params.SetAcceptedImages(3);
  params.SetShadow(10);
  params.SetAutoFeed(true);
  params.SetAcquireFrameEnabled(true);
  params.SetAcquireFrame(2, 4.5);
  tgrec& g = Open(params);
  OVTW_SetCapabilities(g);
  EXPECT_EQ(Decode(SetsOf(ICAP_FILTER).at(0)).items, (std::vector<double>{1}));  // green is code 1
  EXPECT_EQ(Decode(SetsOf(CAP_XFERCOUNT).at(0)).items, (std::vector<double>{3}));
  EXPECT_EQ(Decode(SetsOf(ICAP_SHADOW).at(0)).items, (std::vector<double>{10}));
  EXPECT_EQ(Decode(SetsOf(CAP_AUTOFEED).at(0)).items, (std::vector<double>{1}));
  EXPECT_EQ(SetsOf(CAP_DUPLEXENABLED).size(), 1u);  // the source has a duplex unit
  const auto frame = Calls(DAT_IMAGELAYOUT, MSG_SET);
  ASSERT_EQ(frame.size(), 1u);
  // Only the whole part of the frame's right edge is checked.
  EXPECT_EQ(frame[0].layout.Frame.Right.Whole, 4);
  // Highlight and blank-page discard are not set on the parameter set, so their steps must not
  // run.
  EXPECT_FALSE(LogHas("OVTW_SetCapabilities : ICAP_HIGHLIGHT"));
  EXPECT_FALSE(LogHas("OVTW_SetCapabilities : ICAP_AUTODISCARDBLANKPAGES"));
}

}  // namespace
