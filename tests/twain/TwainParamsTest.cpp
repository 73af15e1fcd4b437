// The parameter set: defaults, lazy reading, source selection, Update, Assign.
#include "TwainTestSupport.h"

#include "framework/Component.h"
#include "platform/FileSystem.h"
#include "twain/params/TwainOwner.h"
#include "twain/params/TwainParams.h"

namespace {

using namespace twaintest;

// The EngineTest base points library search at the scripted fake manager and resets its script for
// each test, so call counts and the log start empty in every test.
class TwainParamsTest : public EngineTest {};

// An input/output component as the parameter set sees it.
class FakeIOOwner : public TComponent, public IOVTwainParamsOwner {
 public:
  // IsMultiImageIO answers with multi, which decides the feeder, duplex and auto-feed defaults
  // checked below; fTwainSelections counts SelectTwainInterface calls.
  FakeIOOwner(TComponent* owner, bool multi) : TComponent(owner), fMulti(multi) {}
  bool IsMultiImageIO() const override { return fMulti; }
  void SelectTwainInterface() override { ++fTwainSelections; }
  int fTwainSelections = 0;

 private:
  bool fMulti;
};

// Reports a fixed window handle; a handle of 0 is used below as a control whose window was never
// created.
class FakeWindowedControl : public TComponent, public IOVWindowedControl {
 public:
  explicit FakeWindowedControl(platform::HWND hwnd) : fHwnd(hwnd) {}
  platform::HWND WindowHandleIfCreated() const override { return fHwnd; }

 private:
  platform::HWND fHwnd;
};

// Getters on a fresh set return stored values only, so an empty call record proves that none of
// them opened a session.
TEST_F(TwainParamsTest, DefaultsOfAFreshSet) {
  TOVTwainParams params;
  EXPECT_TRUE(params.VisibleDialog());
  EXPECT_FALSE(params.ShowSettingsOnly());
  EXPECT_FALSE(params.CompatibilityMode());
  EXPECT_EQ(params.Language(), 65535);
  EXPECT_EQ(params.Country(), 1);
  EXPECT_EQ(params.SelectedSource(), 0);
  EXPECT_FALSE(params.SourceListValid());
  EXPECT_FALSE(params.CapabilitiesValid());
  EXPECT_TRUE(params.BufferedTransfer());
  EXPECT_TRUE(params.UseMemoryHandle());
  EXPECT_FALSE(params.FileTransfer());
  EXPECT_FALSE(params.UndefinedImageSize());
  EXPECT_EQ(params.AppProductName(), "n/a");
  EXPECT_EQ(params.AppVersionInfo(), "n/a");
  EXPECT_TRUE(Script().calls.empty());  // none of these reads the device
}

TEST_F(TwainParamsTest, TheOwnerDecidesTheFeederAndDuplexDefaults) {
  // Folder() is the empty temporary folder from SetUp, so no manager loads and the defaults set
  // from the owner survive.
  platform::SetSystemLibraryFolder(Folder().string());  // no manager: the defaults stay
  // Feeder, duplex and auto-feed all follow IsMultiImageIO, and a set with no owner leaves the
  // feeder off.
  for (bool multi : {false, true}) {
    FakeIOOwner owner(nullptr, multi);
    TOVTwainParams params(&owner);
    const TOVTWSourceCaps& caps = params.Capabilities();
    EXPECT_EQ(caps.fFeederEnabled, multi);
    EXPECT_EQ(caps.fDuplexEnabled, multi);
    EXPECT_EQ(caps.fAutoFeed, multi);
  }
  TOVTwainParams ownerless;
  EXPECT_FALSE(ownerless.Capabilities().fFeederEnabled);
}

// With no manager to load, each getter returns its fallback: no list items, gamma 2.2, highlight
// -1, accepted images -2 and indicators on.
TEST_F(TwainParamsTest, WithoutAManagerEveryGetterGivesItsDefault) {
  platform::SetSystemLibraryFolder(Folder().string());
  TOVTwainParams params;
  EXPECT_EQ(params.SourceCount(), 0);
  EXPECT_FALSE(params.SourceListValid());
  EXPECT_EQ(params.XResolution().Count(), 0);
  EXPECT_EQ(params.PixelType().Count(), 0);
  EXPECT_EQ(params.Gamma(), 2.2);
  EXPECT_EQ(params.Highlight(), -1);
  EXPECT_EQ(params.AcceptedImages(), -2);
  EXPECT_EQ(params.Filter(), ovtwUndefined);
  EXPECT_TRUE(params.ProgressIndicators());
  EXPECT_TRUE(params.CapabilitiesValid());  // a failed reading is not retried
  EXPECT_FALSE(LogHas("OVTW_LoadSourceManager : Load OK"));
}

// The Flatbed enumeration {100, 200, 300} with current index 1 gives the current value 200; later
// reads of YResolution and Gamma use the cached capabilities, so the session count stays at 2.
TEST_F(TwainParamsTest, ReadingXResolutionOnAFreshSetOpensExactlyTwoSessions) {
  Script().sources = {Flatbed("Scanner")};
  TOVTwainParams params;
  TOVDoubleList& x = params.XResolution();
  EXPECT_EQ(SessionsOpened(), 2);  // the source list, then the capabilities
  ASSERT_EQ(x.Count(), 3);
  EXPECT_EQ(x.CurrentValue(), 200);
  EXPECT_TRUE(x.Changed().Empty());  // a plain reading leaves nothing to send
  EXPECT_EQ(params.YResolution().Count(), 3);
  // Gamma passes through TW_FIX32, so 1.8 is compared with a tolerance.
  EXPECT_NEAR(params.Gamma(), 1.8, 1e-4);
  EXPECT_EQ(SessionsOpened(), 2);
}

// Each missing or unreadable capability falls back on its own: missing gamma gives 2.2, missing
// indicators give true, and the unknown container leaves XScaling at a single 1.0; capabilities
// Flatbed never answers show their defaults as well.
TEST_F(TwainParamsTest, CapabilitiesTheSourceLacksTakeTheirFallbacks) {
  auto source = Flatbed("Scanner");
  source.caps.erase(ICAP_GAMMA);
  source.caps.erase(CAP_INDICATORS);
  source.caps[ICAP_XSCALING] = Answer(99, OneFix32(2));  // a container type no reader knows
  Script().sources = {source};
  TOVTwainParams params;
  EXPECT_EQ(params.Gamma(), 2.2);
  EXPECT_TRUE(params.ProgressIndicators());
  ASSERT_EQ(params.XScaling().Count(), 1);
  EXPECT_EQ(params.XScaling().Items(0), 1.0);
  ASSERT_EQ(params.Orientation().Count(), 1);
  EXPECT_EQ(params.Orientation().Items(0), 0);
  EXPECT_EQ(params.Contrast().Count(), 0);
  EXPECT_EQ(params.Shadow(), -1);
  EXPECT_FALSE(params.DuplexSupported());
  EXPECT_EQ(params.AutoDiscardBlankPages(), -2);
}

// throwOnDat makes the fake source throw on each DAT_CAPABILITY call; the reading ends with empty
// lists and defaults, and the engine logs the exception.
TEST_F(TwainParamsTest, AThrowingSourceFailsTheReadingButNotTheProgram) {
  auto source = Flatbed("Scanner");
  source.throwOnDat = DAT_CAPABILITY;
  Script().sources = {source};
  TOVTwainParams params;
  EXPECT_EQ(params.XResolution().Count(), 0);
  EXPECT_EQ(params.Gamma(), 2.2);
  EXPECT_TRUE(LogHas("OVTW_DS : Exception -> the device fell over"));
}

// Only the changed current value is sent, as TWON_ONEVALUE; the ovlCurrentValue mark survives the
// read back, so a second Update sends 300 again.
TEST_F(TwainParamsTest, UpdateSendsTheChangesAndKeepsTheirMarks) {
  Script().sources = {Flatbed("Scanner")};
  TOVTwainParams params;
  params.XResolution().SetCurrentValue(300);
  params.Update();
  auto sets = SetsOf(ICAP_XRESOLUTION);
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(Decode(sets[0]).conType, TWON_ONEVALUE);
  EXPECT_EQ(Decode(sets[0]).items, (std::vector<double>{300}));
  EXPECT_EQ(params.XResolution().CurrentValue(), 300);  // read back from the source
  EXPECT_EQ(params.XResolution().Changed(), TOVListChanges{ovlCurrentValue});

  // The next acquisition applies the set again: the same change is sent once more.
  Script().calls.clear();
  params.Update();
  sets = SetsOf(ICAP_XRESOLUTION);
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(Decode(sets[0]).items, (std::vector<double>{300}));
}

// GetFromScanner reads without sending, so the pending 300 is dropped along with its mark and no
// set of XResolution is recorded.
TEST_F(TwainParamsTest, GetFromScannerEmptiesTheMarks) {
  Script().sources = {Flatbed("Scanner")};
  TOVTwainParams params;
  params.XResolution().SetCurrentValue(300);
  EXPECT_TRUE(params.GetFromScanner());
  EXPECT_TRUE(params.XResolution().Changed().Empty());
  EXPECT_TRUE(SetsOf(ICAP_XRESOLUTION).empty());
}

// In compatibility mode Update reads the resolutions but never queries units or gamma, and the log
// line right after "OVTW_SetCapabilities" must be its end, so no capability is sent in between.
TEST_F(TwainParamsTest, CompatibilityModeReadsOnlyTheResolutionsAndTurnsFileTransferOn) {
  Script().sources = {Flatbed("Scanner")};
  TOVTwainParams params;
  params.SetCompatibilityMode(true);
  params.Update();
  EXPECT_TRUE(params.FileTransfer());
  EXPECT_EQ(params.XResolution().Count(), 3);
  EXPECT_TRUE(Calls(DAT_CAPABILITY, MSG_GET, ICAP_UNITS).empty());
  EXPECT_TRUE(Calls(DAT_CAPABILITY, MSG_GET, ICAP_GAMMA).empty());
  const auto lines = LogLines();
  const auto start = std::find(lines.begin(), lines.end(), "OVTW_SetCapabilities");
  ASSERT_NE(start, lines.end());
  ASSERT_NE(start + 1, lines.end());
  EXPECT_EQ(*(start + 1), "OVTW_SetCapabilities : end");
}

TEST_F(TwainParamsTest, SelectingTheCurrentSourceReadsNothing) {
  Script().sources = {Flatbed("A"), Flatbed("B")};
  FakeIOOwner owner(nullptr, false);
  TOVTwainParams params(&owner);
  // Reading XResolution fills the source list and the capabilities first, so the session count
  // taken next is the baseline.
  params.XResolution();
  const int sessions = SessionsOpened();
  params.SetSelectedSource(0);
  EXPECT_EQ(SessionsOpened(), sessions);
  EXPECT_EQ(owner.fTwainSelections, 1);  // TWAIN becomes the selected interface anyway
  // Switching to B opens one session for its capabilities, addressed to B by product name, and the
  // last recorded call is DAT_PARENT.
  params.SetSelectedSource(1);
  EXPECT_EQ(SessionsOpened(), sessions + 1);  // the new source's capabilities
  EXPECT_EQ(Script().calls.back().dat, DAT_PARENT);
  EXPECT_EQ(Calls(DAT_IDENTITY, MSG_OPENDS).back().identity.ProductName, std::string("B"));
}

// An index outside 0 to SourceCount - 1 gives an empty name; SourceNameToIndex ignores case but
// not leading spaces.
TEST_F(TwainParamsTest, SourceNamesOutsideTheListAreEmpty) {
  Script().sources = {Flatbed("A"), Flatbed("B")};
  TOVTwainParams params;
  EXPECT_EQ(params.SourceName(-1), "");
  EXPECT_EQ(params.SourceName(params.SourceCount()), "");
  EXPECT_EQ(params.SourceName(1), "B");
  EXPECT_EQ(params.SourceNameToIndex("b"), 1);
  EXPECT_EQ(params.SourceNameToIndex(" b"), -1);
  EXPECT_EQ(SessionsOpened(), 1);  // a valid list is never refreshed
}

TEST_F(TwainParamsTest, SelectSourceByNamePrefersEqualNamesThenTheLongestPrefix) {
  struct Case {
    std::string name;
    bool found;
    int index;
  };
  const std::vector<Case> cases = {
      {"alpha", true, 1},                  // equal (ignoring case) beats every prefix
      {"  ALPHA SCANNER ", false, 0},      // the name itself is not trimmed
      {"Alpha Scanner", true, 0},          // equal to the trimmed entry
      {"alpha scanner pro max", true, 3},  // the longest entry that is a prefix of the name
      {"Alpha Sc", true, 0},               // a prefix of two entries: the earliest wins
      {"Gamma", false, 0},
      {"", false, 0},  // n = 0 never qualifies
  };
  // Each case rebuilds the script and starts from source 2, so a failed lookup shows as the
  // selection staying at 2; for "alpha scanner pro max", "Alpha", "Alpha Scanner" and "Alpha
  // Scanner Pro" are all prefixes, and the longest, index 3, wins.
  for (const Case& c : cases) {
    Script().Reset();
    Script().sources = {Flatbed("  Alpha Scanner "), Flatbed("Alpha"), Flatbed("Beta Cam"),
                        Flatbed("Alpha Scanner Pro")};
    TOVTwainParams params;
    params.SetSelectedSource(2);
    EXPECT_EQ(params.SelectSourceByName(c.name), c.found) << c.name;
    EXPECT_EQ(params.SelectedSource(), c.found ? c.index : 2) << c.name;
  }
}

// The script names entry 1 as the default; GetDefaultSource returns its index while the selection
// stays 0.
TEST_F(TwainParamsTest, TheDefaultSourceIsFoundByItsNameWithoutSelectingIt) {
  Script().sources = {Flatbed("A"), Flatbed("Scanner Two")};
  Script().defaultSource = 1;
  TOVTwainParams params;
  EXPECT_EQ(params.GetDefaultSource(), 1);
  EXPECT_EQ(params.SelectedSource(), 0);
}

// The 40-character name is cut to 32 and the shorter name is kept whole.
TEST_F(TwainParamsTest, IdentityTextsKeep32Characters) {
  TOVTwainParams params;
  params.SetAppProductName(std::string(40, 'p'));
  params.SetAppManufacturer("Maker");
  EXPECT_EQ(params.AppProductName(), std::string(32, 'p'));
  EXPECT_EQ(params.AppManufacturer(), "Maker");
}

TEST_F(TwainParamsTest, SetDefaultParamsClearsTheFrameListsAndErrors) {
  platform::SetSystemLibraryFolder(Folder().string());
  TOVTwainParams params;
  // Frames 0 to 3 accept values; index 4 lies outside and reads back as 0 both before and after
  // the reset.
  for (int i = 0; i < 4; ++i) params.SetAcquireFrame(i, i == 2 ? 5 : i == 3 ? 7 : 1);
  params.SetAcquireFrame(4, 9);  // ignored
  params.Capabilities().fXResolution.Add(300);
  params.LastError = 3;
  params.SourceSettings().WriteBuffer("x", 1);
  // SetDefaultParams empties frames, capability lists, LastError and the source settings buffer.
  params.SetDefaultParams();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(params.AcquireFrame(i), 0) << i;
  EXPECT_EQ(params.AcquireFrame(4), 0);
  EXPECT_EQ(params.Capabilities().fXResolution.Count(), 0);
  EXPECT_EQ(params.LastError, 0);
  EXPECT_EQ(params.SourceSettings().Size(), 0);
}

// Assign copies the selection, a newly built source list, the pending XResolution value with its
// mark, the application name, the dialog flag and the settings buffer, but not the capability
// validity, duplex support or LastError.
TEST_F(TwainParamsTest, AssignCopiesTheChoicesButKeepsEachSetsOwnLists) {
  Script().sources = {Flatbed("A"), Flatbed("B")};
  TOVTwainParams source;
  source.SetSelectedSource(1);
  source.XResolution().SetCurrentValue(300);
  source.SetAppProductName("Bench");
  source.SetVisibleDialog(false);
  source.SourceSettings().WriteBuffer("ab", 2);
  source.Capabilities().fDuplexSupported = true;
  source.LastError = 5;
  {
    TOVTwainParams copy;
    copy.Assign(source);
    EXPECT_EQ(copy.SelectedSource(), 1);
    EXPECT_TRUE(copy.SourceListValid());
    EXPECT_EQ(copy.SourceListData().size(), 2u);
    EXPECT_NE(copy.SourceListData()[0].get(), source.SourceListData()[0].get());
    EXPECT_FALSE(copy.CapabilitiesValid());
    EXPECT_EQ(copy.Capabilities().fXResolution.CurrentValue(), 300);
    EXPECT_EQ(copy.Capabilities().fXResolution.Changed(), TOVListChanges{ovlCurrentValue});
    EXPECT_FALSE(copy.Capabilities().fDuplexSupported);
    EXPECT_EQ(copy.AppProductName(), "Bench");
    EXPECT_FALSE(copy.VisibleDialog());
    EXPECT_EQ(copy.SourceSettings().Size(), 2);
    EXPECT_EQ(copy.LastError, 0);
    copy.Capabilities().fXResolution.SetItems(0, 1);
  }
  // The copy changed its own item 0 before being destroyed, yet the source still reads 100, so the
  // two sets did not share lists.
  EXPECT_EQ(source.Capabilities().fXResolution.Items(0), 100);
}

// OwnerWindowHandle takes the handle of a windowed control up the owner chain; no such control, or
// one whose handle is 0, gives 0.
TEST_F(TwainParamsTest, TheOwnersWindowIsTheFirstWindowedControlUpTheChain) {
  FakeWindowedControl form(42);
  FakeIOOwner io(&form, false);
  EXPECT_EQ(OwnerWindowHandle(&io), 42u);
  FakeIOOwner orphan(nullptr, false);
  EXPECT_EQ(OwnerWindowHandle(&orphan), 0u);
  FakeWindowedControl uncreated(0);
  FakeIOOwner child(&uncreated, false);
  EXPECT_EQ(OwnerWindowHandle(&child), 0u);
}

TEST_F(TwainParamsTest, FreeResourcesReleasesWhatSessionsKept) {
  Script().sources = {Flatbed("A")};
  TOVTwainParams params;
  // SourceCount opens a session that leaves the manager library and proxy window in TwainShared,
  // because SetUp turned resource release off.
  params.SourceCount();
  ASSERT_TRUE(params.TwainShared.hDSMLib);
  const platform::HWND proxy = params.TwainShared.hproxy;
  ASSERT_TRUE(platform::IsWindow(proxy));
  params.FreeResources();
  EXPECT_FALSE(params.TwainShared.hDSMLib);
  EXPECT_EQ(params.TwainShared.DSM_Entry, nullptr);
  EXPECT_EQ(params.TwainShared.hproxy, 0u);
  EXPECT_FALSE(platform::IsWindow(proxy));
}

// Index 5 is past the one entry, so the engine logs that it opens the default source and sends an
// empty product name.
TEST_F(TwainParamsTest, AnEmptyListOpensTheDefaultSource) {
  Script().sources = {Flatbed("A")};
  TOVTwainParams params;
  params.SetSelectedSource(5);  // beyond the list of one
  EXPECT_TRUE(LogHas("Opening default source"));
  const auto open = Calls(DAT_IDENTITY, MSG_OPENDS);
  ASSERT_FALSE(open.empty());
  EXPECT_EQ(open.back().identity.ProductName[0], '\0');
}

}  // namespace
