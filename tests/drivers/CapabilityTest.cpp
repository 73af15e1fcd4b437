// Capabilities of the virtual source: every container type on the way out, every container
// type on the way in, the device's rules, refusals, layout and private settings.
#include "TwainTestSession.h"

#include "platform/GlobalMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace drivertests {
namespace {

// Fix turns a double into a TW_FIX32 and then into the 32-bit item that containers carry, and
// Number undoes both steps. So Number(Fix(150.4)) gives back 150.4 to within fixed-point
// precision.
TW_UINT32 Fix(double v) { return Fix32ToItem(ToFix32(v)); }
double Number(TW_UINT32 fixItem) { return FromFix32(ItemToFix32(fixItem)); }

// The device script the session reads: each bracketed section is a device opened by that name.
// Feeder adds a feeder, two pages and resolutions offered as a range. Odd pins pixel flavour and x
// resolution to fixed values and lists capability codes the device lacks, all checked in
// ScriptedOddities.
const char* kDevices = R"(
[Flatbed]
[Feeder]
feeder = yes
pages = 2
resolutions = range
[Odd]
pixel_flavor = vanilla
xresolution = minus-one
missing = 0x1122, 0x1121
)";

class Capabilities : public testing::Test {
 protected:
  // A failed ASSERT inside this helper returns only from the helper, not from the calling test.
  void Open(const char* device) {
    session_.OpenManager();
    ASSERT_EQ(session_.OpenSource(device), TWRC_SUCCESS);
  }
  // Each test gets a fresh session built from the script, so no setting carries over between
  // tests.
  TwainTestSession session_{kDevices};
};

TEST_F(Capabilities, AnswerWithEachContainerType) {
  Open("Flatbed");
  // Pixel type is an enumeration of three 16-bit values, with RGB current by default.
  const CapValue pixelType = session_.GetCap(ICAP_PIXELTYPE);
  ASSERT_EQ(pixelType.rc, TWRC_SUCCESS);
  EXPECT_EQ(pixelType.conType, TWON_ENUMERATION);
  EXPECT_EQ(pixelType.itemType, TWTY_UINT16);
  EXPECT_EQ(pixelType.items, (std::vector<TW_UINT32>{TWPT_BW, TWPT_GRAY, TWPT_RGB}));
  EXPECT_EQ(pixelType.Current(), TWPT_RGB);

  // Resolution items are fixed-point numbers and are read back through Number.
  const CapValue resolution = session_.GetCap(ICAP_XRESOLUTION);
  EXPECT_EQ(resolution.conType, TWON_ENUMERATION);
  EXPECT_EQ(resolution.itemType, TWTY_FIX32);
  EXPECT_DOUBLE_EQ(Number(resolution.Current()), 100.0);

  const CapValue brightness = session_.GetCap(ICAP_BRIGHTNESS);
  EXPECT_EQ(brightness.conType, TWON_RANGE);
  // A range answers five items, and the first two are its lower and upper bounds.
  ASSERT_EQ(brightness.items.size(), 5u);
  EXPECT_DOUBLE_EQ(Number(brightness.items[0]), -1000.0);
  EXPECT_DOUBLE_EQ(Number(brightness.items[1]), 1000.0);

  const CapValue supported = session_.GetCap(CAP_SUPPORTEDCAPS);
  EXPECT_EQ(supported.conType, TWON_ARRAY);
  // Each listed code must appear in the array of supported capabilities, whatever else the array
  // holds.
  for (TW_UINT16 code : {ICAP_PIXELTYPE, ICAP_BITDEPTH, ICAP_XFERMECH, CAP_FEEDERENABLED, ICAP_AUTOMATICDESKEW,
                         ICAP_UNDEFINEDIMAGESIZE, CAP_INDICATORS, ICAP_GAMMA})
    EXPECT_NE(std::find(supported.items.begin(), supported.items.end(), code), supported.items.end()) << code;

  // The count is a signed 16-bit -1, which reads as 0xFFFF once the 16-bit item is held in a
  // TW_UINT32.
  const CapValue count = session_.GetCap(CAP_XFERCOUNT);
  EXPECT_EQ(count.conType, TWON_ONEVALUE);
  EXPECT_EQ(count.itemType, TWTY_INT16);
  EXPECT_EQ(count.Current(), 0xFFFFu);

  const CapValue caption = session_.GetCap(CAP_CAPTION);
  EXPECT_EQ(caption.itemType, TWTY_STR255);
  EXPECT_EQ(caption.text, "Flatbed page 1");

  // All three transfer mechanisms are offered, in the order native, file, memory.
  const CapValue mechanisms = session_.GetCap(ICAP_XFERMECH);
  EXPECT_EQ(mechanisms.items, (std::vector<TW_UINT32>{TWSX_NATIVE, TWSX_FILE, TWSX_MEMORY}));

  // GETCURRENT and GETDEFAULT answer one-values whatever the usual container is.
  const CapValue current = session_.GetCap(ICAP_PIXELTYPE, MSG_GETCURRENT);
  EXPECT_EQ(current.conType, TWON_ONEVALUE);
  EXPECT_EQ(current.Current(), TWPT_RGB);
}

TEST_F(Capabilities, FeederResolutionsAreARange) {
  Open("Feeder");
  const CapValue resolution = session_.GetCap(ICAP_YRESOLUTION);
  EXPECT_EQ(resolution.conType, TWON_RANGE);
  // The feeder device reports paper both loaded and detectable.
  EXPECT_EQ(session_.GetCap(CAP_FEEDERLOADED).Current(), 1u);
  EXPECT_EQ(session_.GetCap(CAP_PAPERDETECTABLE).Current(), 1u);
  // A value between steps is taken to the nearest step and reported as changed.
  EXPECT_EQ(session_.SetOne(ICAP_YRESOLUTION, TWTY_FIX32, Fix(150.4)), TWRC_CHECKSTATUS);
  EXPECT_DOUBLE_EQ(Number(session_.GetCap(ICAP_YRESOLUTION).Current()), 150.0);
  // A whole range sent back is accepted when its values fit the device's range, and its current
  // item, 300, becomes the resolution.
  EXPECT_EQ(session_.SetCap(ICAP_YRESOLUTION, Container::Range(TWTY_FIX32, Fix(50), Fix(600), Fix(1), Fix(300))),
            TWRC_SUCCESS);
  EXPECT_DOUBLE_EQ(Number(session_.GetCap(ICAP_YRESOLUTION).Current()), 300.0);
}

// Setting a pixel type replaces the list of depths and makes its first depth current: gray offers
// 8 and 16 and starts at 8.
TEST_F(Capabilities, BitDepthsFollowThePixelType) {
  Open("Flatbed");
  const struct {
    TW_UINT16 type;
    std::vector<TW_UINT32> depths;
  } cases[] = {{TWPT_BW, {1}}, {TWPT_GRAY, {8, 16}}, {TWPT_RGB, {24, 48}}};
  for (const auto& c : cases) {
    ASSERT_EQ(session_.SetOne(ICAP_PIXELTYPE, TWTY_UINT16, c.type), TWRC_SUCCESS);
    const CapValue depth = session_.GetCap(ICAP_BITDEPTH);
    EXPECT_EQ(depth.items, c.depths) << c.type;
    EXPECT_EQ(depth.Current(), c.depths.front()) << c.type;
  }
  // The loop ends with RGB selected, whose depths are 24 and 48, so 8 is refused with a bad-value
  // condition.
  EXPECT_EQ(session_.SetOne(ICAP_BITDEPTH, TWTY_UINT16, 8), TWRC_FAILURE) << "8 bits is no colour depth";
  EXPECT_EQ(session_.SourceCondition(), TWCC_BADVALUE);
}

TEST_F(Capabilities, EnumerationNarrowsTheChoiceAndResetRestoresIt) {
  Open("Flatbed");
  // An enumeration from the application narrows the offered list, and its current index 1 picks
  // the second item, gray.
  ASSERT_EQ(session_.SetCap(ICAP_PIXELTYPE, Container::Enumeration(TWTY_UINT16, {TWPT_BW, TWPT_GRAY}, 1)),
            TWRC_SUCCESS);
  CapValue narrowed = session_.GetCap(ICAP_PIXELTYPE);
  EXPECT_EQ(narrowed.items, (std::vector<TW_UINT32>{TWPT_BW, TWPT_GRAY}));
  EXPECT_EQ(narrowed.Current(), TWPT_GRAY);
  EXPECT_EQ(session_.SetOne(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_RGB), TWRC_FAILURE) << "outside the narrowed list";

  // MSG_RESET answers with a container of its own, which the caller frees. Afterwards all three
  // types are offered again, with RGB current.
  TW_CAPABILITY reset{ICAP_PIXELTYPE, TWON_DONTCARE16, nullptr};
  ASSERT_EQ(session_.Source(DG_CONTROL, DAT_CAPABILITY, MSG_RESET, &reset), TWRC_SUCCESS);
  ASSERT_NE(Unpacked(reset.hContainer), nullptr);
  platform::GlobalFree(reset.hContainer);
  const CapValue restored = session_.GetCap(ICAP_PIXELTYPE);
  EXPECT_EQ(restored.items.size(), 3u);
  EXPECT_EQ(restored.Current(), TWPT_RGB);
}

TEST_F(Capabilities, QuerySupportTellsReadOnlyFromSettable) {
  Open("Flatbed");
  // QUERYSUPPORT answers a 32-bit mask of allowed operations. Physical width may be read but not
  // set.
  const CapValue settable = session_.GetCap(ICAP_PIXELTYPE, MSG_QUERYSUPPORT);
  EXPECT_EQ(settable.itemType, TWTY_INT32);
  EXPECT_TRUE(settable.Current() & TWQC_SET);
  const CapValue fixed = session_.GetCap(ICAP_PHYSICALWIDTH, MSG_QUERYSUPPORT);
  EXPECT_TRUE(fixed.Current() & TWQC_GET);
  EXPECT_FALSE(fixed.Current() & TWQC_SET);
}

// One refused set. The name becomes the test's name, the container is built inside the test by
// calling the function, and condition is the code the source must then report.
struct BadSet {
  const char* name;
  TW_UINT16 cap;
  std::function<Container()> container;
  TW_UINT16 condition;
};

class CapabilityBadSet : public testing::TestWithParam<BadSet> {};

// Each case runs in a session of its own. Only pixel type is compared before and after, for every
// case, including those aimed at other capabilities.
TEST_P(CapabilityBadSet, IsRefusedAndChangesNothing) {
  const BadSet& c = GetParam();
  TwainTestSession session(kDevices);
  session.OpenManager();
  ASSERT_EQ(session.OpenSource("Flatbed"), TWRC_SUCCESS);
  const CapValue before = session.GetCap(ICAP_PIXELTYPE);
  const Container container = c.container();
  EXPECT_EQ(session.SetCap(c.cap, container), TWRC_FAILURE);
  EXPECT_EQ(session.SourceCondition(), c.condition);
  const CapValue after = session.GetCap(ICAP_PIXELTYPE);
  EXPECT_EQ(after.items, before.items);
  EXPECT_EQ(after.Current(), before.Current());
}

// Each entry is one malformed or forbidden request. NumItemsBeyondTheBlock claims 0x0FFFFFFF items
// for a block holding one, RangeOutOfBounds gives 5000 on a range of ±1000, and CountZero asks for
// zero transfers. Every entry must fail with its listed condition.
INSTANTIATE_TEST_SUITE_P(
    Table, CapabilityBadSet,
    testing::Values(
        BadSet{"ValueNotOffered", ICAP_PIXELTYPE, [] { return Container::OneValue(TWTY_UINT16, 7); }, TWCC_BADVALUE},
        BadSet{"WrongItemType", ICAP_PIXELTYPE, [] { return Container::OneValue(TWTY_FIX32, TWPT_GRAY); },
               TWCC_BADVALUE},
        BadSet{"RangeForAnEnumeration", ICAP_PIXELTYPE, [] { return Container::Range(TWTY_UINT16, 0, 2, 1, 1); },
               TWCC_BADVALUE},
        BadSet{"EnumerationForAOneValue", ICAP_GAMMA, [] { return Container::Enumeration(TWTY_FIX32, {Fix(1.0)}, 0); },
               TWCC_BADVALUE},
        BadSet{"CurrentIndexOutOfList", ICAP_PIXELTYPE,
               [] {
                 // Index 2 points past a two-item list, whose valid indexes are 0 and 1.
                 return Container::Enumeration(TWTY_UINT16, {TWPT_BW, TWPT_GRAY}, 2);
               },
               TWCC_BADVALUE},
        BadSet{"NumItemsBeyondTheBlock", ICAP_PIXELTYPE,
               [] { return Container::Enumeration(TWTY_UINT16, {TWPT_GRAY}, 0, 0x0FFFFFFF); }, TWCC_BADVALUE},
        BadSet{"OneBadItemInTheList", ICAP_PIXELTYPE,
               [] {
                 // 9 is not one of the offered pixel types, so the whole list is refused even
                 // though gray is valid.
                 return Container::Enumeration(TWTY_UINT16, {TWPT_GRAY, 9}, 0);
               },
               TWCC_BADVALUE},
        BadSet{"ReadOnly", ICAP_PHYSICALWIDTH, [] { return Container::OneValue(TWTY_FIX32, Fix(3)); },
               TWCC_CAPBADOPERATION},
        BadSet{"Unknown", 0x7777, [] { return Container::OneValue(TWTY_UINT16, 0); }, TWCC_CAPUNSUPPORTED},
        BadSet{"CountZero", CAP_XFERCOUNT, [] { return Container::OneValue(TWTY_INT16, 0); }, TWCC_BADVALUE},
        BadSet{"RangeOutOfBounds", ICAP_BRIGHTNESS,
               [] { return Container::Range(TWTY_FIX32, Fix(-1000), Fix(1000), Fix(1), Fix(5000)); }, TWCC_BADVALUE}),
    [](const testing::TestParamInfo<BadSet>& info) { return info.param.name; });

// Three malformed SET requests: no container at all, a plain buffer that is not a global-memory
// handle, and a container type the source does not know. Each must fail as a bad value.
TEST_F(Capabilities, BadContainerHandlesAreRefused) {
  Open("Flatbed");
  std::vector<unsigned char> notAHandle(64);
  const struct {
    const char* what;
    TW_CAPABILITY capability;
  } cases[] = {
      {"no container", {ICAP_PIXELTYPE, TWON_ONEVALUE, nullptr}},
      {"not global memory", {ICAP_PIXELTYPE, TWON_ONEVALUE, notAHandle.data()}},
      {"unknown container type", {ICAP_PIXELTYPE, 0x77, notAHandle.data()}},
  };
  // Each case is copied by value because Source takes a non-const pointer and the table is const.
  for (auto c : cases) {
    EXPECT_EQ(session_.Source(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &c.capability), TWRC_FAILURE) << c.what;
    EXPECT_EQ(session_.SourceCondition(), TWCC_BADVALUE) << c.what;
  }
  // A GET with no capability structure at all also fails as a bad value.
  EXPECT_EQ(session_.Source(DG_CONTROL, DAT_CAPABILITY, MSG_GET, nullptr), TWRC_FAILURE);
  EXPECT_EQ(session_.SourceCondition(), TWCC_BADVALUE);
  // A container of the wrong shape for the array capability.
  auto array = Container::OneValue(TWTY_UINT16, ICAP_PIXELTYPE);
  // The condition here is a bad operation, unlike the bad values reported for the malformed
  // containers above.
  EXPECT_EQ(session_.SetCap(CAP_SUPPORTEDCAPS, array), TWRC_FAILURE);
  EXPECT_EQ(session_.SourceCondition(), TWCC_CAPBADOPERATION);
}

// A value the device cannot change is confirmed when an application sets what it already
// is (the feeder off on a flatbed), and refused for any other value.
TEST_F(Capabilities, AFixedValueIsConfirmedButNotChanged) {
  Open("Flatbed");
  struct Case {
    TW_UINT16 cap;
    TW_UINT16 itemType;
    TW_UINT32 item;
    TW_UINT16 rc;
  };
  // Feeder off, duplex off and device online all match what the flatbed already is, so they are
  // confirmed, while feeder on is refused.
  for (const Case& c :
       {Case{CAP_FEEDERENABLED, TWTY_BOOL, 0, TWRC_SUCCESS}, Case{CAP_FEEDERENABLED, TWTY_BOOL, 1, TWRC_FAILURE},
        Case{CAP_DUPLEXENABLED, TWTY_BOOL, 0, TWRC_SUCCESS}, Case{CAP_DEVICEONLINE, TWTY_BOOL, 1, TWRC_SUCCESS}}) {
    SCOPED_TRACE(c.cap);
    EXPECT_EQ(session_.SetOne(c.cap, c.itemType, c.item), c.rc);
    if (c.rc == TWRC_FAILURE) {
      EXPECT_EQ(session_.SourceCondition(), TWCC_CAPBADOPERATION);
    }
  }
  // The feeder is still off after the refused request.
  EXPECT_EQ(session_.GetCap(CAP_FEEDERENABLED).Current(), 0u);
}

TEST_F(Capabilities, ScriptedOddities) {
  Open("Odd");
  // The flavour request is acknowledged, and the device still reports vanilla.
  EXPECT_EQ(session_.SetOne(ICAP_PIXELFLAVOR, TWTY_UINT16, TWPF_CHOCOLATE), TWRC_SUCCESS);
  EXPECT_EQ(session_.GetCap(ICAP_PIXELFLAVOR).Current(), TWPF_VANILLA);
  // X resolution is a single fixed value of -1. Setting 300 reports success, yet -1 remains.
  const CapValue x = session_.GetCap(ICAP_XRESOLUTION);
  EXPECT_EQ(x.conType, TWON_ONEVALUE);
  EXPECT_DOUBLE_EQ(Number(x.Current()), -1.0);
  EXPECT_EQ(session_.SetOne(ICAP_XRESOLUTION, TWTY_FIX32, Fix(300)), TWRC_SUCCESS);
  EXPECT_DOUBLE_EQ(Number(session_.GetCap(ICAP_XRESOLUTION).Current()), -1.0);
  // Each missing capability fails as unsupported and is also absent from the supported list.
  for (TW_UINT16 missing : {ICAP_SUPPORTEDSIZES, ICAP_ROTATION}) {
    EXPECT_EQ(session_.GetCap(missing).rc, TWRC_FAILURE);
    EXPECT_EQ(session_.SourceCondition(), TWCC_CAPUNSUPPORTED);
    const CapValue supported = session_.GetCap(CAP_SUPPORTEDCAPS);
    EXPECT_EQ(std::find(supported.items.begin(), supported.items.end(), missing), supported.items.end());
  }
  // Narrowed to chocolate alone, the device's vanilla brings its own list back with it.
  ASSERT_EQ(session_.SetCap(ICAP_PIXELFLAVOR, Container::Enumeration(TWTY_UINT16, {TWPF_CHOCOLATE}, 0)), TWRC_SUCCESS);
  const CapValue flavour = session_.GetCap(ICAP_PIXELFLAVOR);
  // After narrowing to chocolate alone while the device keeps vanilla, the current index must
  // still lie inside the list the source reports, so Current reads a real item.
  ASSERT_LT(flavour.currentIndex, flavour.items.size());
  EXPECT_EQ(flavour.Current(), TWPF_VANILLA);
  // A regular device keeps chocolate.
  TwainTestSession plain(kDevices);
  plain.OpenManager();
  ASSERT_EQ(plain.OpenSource("Flatbed"), TWRC_SUCCESS);
  EXPECT_EQ(plain.SetOne(ICAP_PIXELFLAVOR, TWTY_UINT16, TWPF_CHOCOLATE), TWRC_SUCCESS);
  EXPECT_EQ(plain.GetCap(ICAP_PIXELFLAVOR).Current(), TWPF_CHOCOLATE);
}

// Uses EXPECT rather than ASSERT so the helper can still return the layout. A failure is recorded
// all the same.
TW_IMAGELAYOUT Layout(TwainTestSession& session, TW_UINT16 msg = MSG_GET) {
  TW_IMAGELAYOUT layout{};
  EXPECT_EQ(session.Source(DG_IMAGE, DAT_IMAGELAYOUT, msg, &layout), TWRC_SUCCESS);
  return layout;
}

TEST_F(Capabilities, LayoutFramesInInchesAndOtherUnits) {
  Open("Flatbed");
  // The default right edge is 8.5 inches, the same edge the oversized frame below is clipped to.
  TW_IMAGELAYOUT layout = Layout(session_, MSG_GETDEFAULT);
  EXPECT_DOUBLE_EQ(FromFix32(layout.Frame.Right), FromFix32(ToFix32(8.5)));
  ASSERT_EQ(session_.SetFrame(1, 2, 4, 6), TWRC_SUCCESS);
  layout = Layout(session_);
  EXPECT_DOUBLE_EQ(FromFix32(layout.Frame.Left), 1.0);
  EXPECT_DOUBLE_EQ(FromFix32(layout.Frame.Bottom), 6.0);
  // Switching units rescales the stored frame: a left edge of 1 inch becomes 2.54 cm, and a right
  // edge of 4 inches becomes 10.16 cm.
  ASSERT_EQ(session_.SetOne(ICAP_UNITS, TWTY_UINT16, TWUN_CENTIMETERS), TWRC_SUCCESS);
  layout = Layout(session_);
  EXPECT_NEAR(FromFix32(layout.Frame.Left), 2.54, 1e-4);
  EXPECT_NEAR(FromFix32(layout.Frame.Right), 10.16, 1e-4);
  // Units go back to inches so the frames below are read in inches.
  ASSERT_EQ(session_.SetOne(ICAP_UNITS, TWTY_UINT16, TWUN_INCHES), TWRC_SUCCESS);

  // Beyond the glass: clipped and reported; inverted: refused.
  EXPECT_EQ(session_.SetFrame(1, 1, 20, 3), TWRC_CHECKSTATUS);
  // The right edge of 20 is clipped to the glass edge of 8.5.
  EXPECT_DOUBLE_EQ(FromFix32(Layout(session_).Frame.Right), FromFix32(ToFix32(8.5)));
  // A left edge of 4 beyond a right edge of 2 is refused.
  EXPECT_EQ(session_.SetFrame(4, 1, 2, 3), TWRC_FAILURE);
  EXPECT_EQ(session_.SourceCondition(), TWCC_BADVALUE);

  // A standard size sets the frame.
  ASSERT_EQ(session_.SetOne(ICAP_SUPPORTEDSIZES, TWTY_UINT16, TWSS_A5), TWRC_SUCCESS);
  layout = Layout(session_);
  EXPECT_NEAR(FromFix32(layout.Frame.Right), 5.8268, 1e-3);
  EXPECT_NEAR(FromFix32(layout.Frame.Bottom), 8.2677, 1e-3);
}

// Settings are saved as custom data, the source is closed and reopened with defaults, and the
// saved data is then applied again.
TEST_F(Capabilities, PrivateSettingsSurviveSaveAndRestore) {
  Open("Flatbed");
  ASSERT_EQ(session_.SetOne(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_GRAY), TWRC_SUCCESS);
  ASSERT_EQ(session_.SetOne(ICAP_BITDEPTH, TWTY_UINT16, 16), TWRC_SUCCESS);
  ASSERT_EQ(session_.SetOne(ICAP_XRESOLUTION, TWTY_FIX32, Fix(200)), TWRC_SUCCESS);
  ASSERT_EQ(session_.SetFrame(0.5, 1, 3, 4.25), TWRC_SUCCESS);
  TW_CUSTOMDSDATA saved{};
  ASSERT_EQ(session_.Source(DG_CONTROL, DAT_CUSTOMDSDATA, MSG_GET, &saved), TWRC_SUCCESS);
  ASSERT_NE(Unpacked(saved.hData), nullptr);
  // The handle's block must hold at least InfoLength bytes.
  ASSERT_GE(platform::GlobalSize(saved.hData), Unpacked(saved.InfoLength));
  ASSERT_EQ(session_.CloseSource(), TWRC_SUCCESS);

  ASSERT_EQ(session_.OpenSource("Flatbed"), TWRC_SUCCESS);
  EXPECT_EQ(session_.GetCap(ICAP_PIXELTYPE).Current(), TWPT_RGB) << "a new session starts from defaults";
  ASSERT_EQ(session_.Source(DG_CONTROL, DAT_CUSTOMDSDATA, MSG_SET, &saved), TWRC_SUCCESS);
  EXPECT_EQ(session_.GetCap(ICAP_PIXELTYPE).Current(), TWPT_GRAY);
  EXPECT_EQ(session_.GetCap(ICAP_BITDEPTH).Current(), 16u);
  EXPECT_DOUBLE_EQ(Number(session_.GetCap(ICAP_XRESOLUTION).Current()), 200.0);
  const TW_IMAGELAYOUT layout = Layout(session_);
  EXPECT_DOUBLE_EQ(FromFix32(layout.Frame.Left), 0.5);
  EXPECT_DOUBLE_EQ(FromFix32(layout.Frame.Bottom), 4.25);

  // Damaged or mis-sized data is refused and changes nothing.
  TW_CUSTOMDSDATA tooLong{saved.InfoLength + 100, saved.hData};
  // A length 100 bytes past the saved data is refused.
  EXPECT_EQ(session_.Source(DG_CONTROL, DAT_CUSTOMDSDATA, MSG_SET, &tooLong), TWRC_FAILURE);
  EXPECT_EQ(session_.SourceCondition(), TWCC_BADVALUE);
  // One byte near the end of the saved data is overwritten. Pixel type is set to BW first, so the
  // refused restore can be seen to leave BW in place rather than bring back gray.
  auto* bytes = static_cast<char*>(platform::GlobalLock(saved.hData));
  bytes[saved.InfoLength - 3] = 'x';  // inside the frame line
  platform::GlobalUnlock(saved.hData);
  ASSERT_EQ(session_.SetOne(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_BW), TWRC_SUCCESS);
  EXPECT_EQ(session_.Source(DG_CONTROL, DAT_CUSTOMDSDATA, MSG_SET, &saved), TWRC_FAILURE);
  EXPECT_EQ(session_.SourceCondition(), TWCC_BADVALUE);
  EXPECT_EQ(session_.GetCap(ICAP_PIXELTYPE).Current(), TWPT_BW);
  // The test owns the handle the source filled and frees it at the end.
  platform::GlobalFree(saved.hData);
}

}  // namespace
}  // namespace drivertests
