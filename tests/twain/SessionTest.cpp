// The session layer driven step by step against the scripted manager.
#include "TwainTestSupport.h"

#include "platform/FileSystem.h"
#include "settings/GlobalSettings.h"
#include "twain/engine/TwainLog.h"
#include "twain/params/TwainParams.h"
#include "twain/engine/TwainSession.h"

#include "framework/Stream.h"

#include <fstream>
#include "support/BuildTree.h"

namespace {

using namespace twaintest;

class SessionTest : public EngineTest {
 protected:
  // A session up to state 4 with the given parameter set, as the entry points build it.
  bool OpenToSource(tgrec& g, TOVTwainParams& params) {
    // The session is initialised before the pointers are set, and both pointers are set before the
    // manager is loaded.
    OVTW_InitSession(g);
    g.PTwainShared = &params.TwainShared;
    g.TWParams = &params;
    // The chain short-circuits, so a failed step leaves later steps uncalled and the session in
    // the state it had reached.
    return OVTW_LoadSourceManager(g) && OVTW_OpenSourceManager(g, 0) && OVTW_OpenSource(g);
  }
  void CloseAll(tgrec& g) {
    // Teardown runs in reverse order of opening. One test checks that afterwards the session is
    // back in state 1.
    OVTW_CloseSource(g);
    OVTW_CloseSourceManager(g, 0);
    OVTW_UnloadSourceManager(g, true);
  }
};

TEST_F(SessionTest, TheLogStartsWithItsHeaderAndPrefixesLinesWithDateAndTime) {
  OVTW_Log("a step");
  std::ifstream in(LogPath());
  std::string header, line;
  std::getline(in, header);
  std::getline(in, line);
  EXPECT_EQ(header, "Twain log. Core version " + std::string(OVTW_CoreVersionText()) + " 8-6-2019 * 64 bit");
  ASSERT_GE(line.size(), std::string(" : a step").size());
  // The last 9 characters, " : a step", follow the date and time prefix.
  EXPECT_EQ(line.substr(line.size() - 9), " : a step");
  EXPECT_NE(line.find(' '), 0u);  // a date comes first

  OVTW_SetLogFile(LogPath());  // setting it again starts the file anew
  EXPECT_TRUE(LogLines().empty());
}

TEST_F(SessionTest, LogFileErrorsReachTheCaller) {
  const std::string missing = (Folder() / "no-such-folder" / "engine.log").string();
  // Setting a log file in a folder that does not exist throws EFCreateError at once.
  EXPECT_THROW(OVTW_SetLogFile(missing), EFCreateError);
  OVTW_SetLogFile(LogPath());
  std::filesystem::remove(LogPath());
  // The log's path is now a folder, so the next write cannot open it and throws EFOpenError.
  std::filesystem::create_directory(LogPath());  // the name now belongs to a folder
  EXPECT_THROW(OVTW_Log("a step"), EFOpenError);
  // With an empty name nothing is written and nothing throws, and the folder at the old path is
  // left as it was.
  OVTW_SetLogFile("");
  OVTW_Log("nothing is written without a name");
  EXPECT_TRUE(std::filesystem::is_directory(LogPath()));
}

TEST_F(SessionTest, ConditionCodeTextsAreKeyedByTheCode) {
  EXPECT_EQ(OVTW_ConditionCodeText(0), "Operation worked.");
  EXPECT_EQ(OVTW_ConditionCodeText(3), "Source Manager unable to find the specified Source.");
  // Codes without a text, such as 7 and 65535, yield "Unknown Condition" followed by the number.
  EXPECT_EQ(OVTW_ConditionCodeText(7), "Unknown Condition 7");
  EXPECT_EQ(OVTW_ConditionCodeText(21), "Transfer failed because of a feeder error");
  EXPECT_EQ(OVTW_ConditionCodeText(65535), "Unknown Condition 65535");
}

TEST_F(SessionTest, AFailedSourceCallStoresItsReturnCodeAndText) {
  struct Case {
    TW_UINT16 rc;
    std::string text;
  };
  for (const Case& c : {Case{3, "Source Manager unable to find the specified Source."}, Case{7, "Unknown Condition 7"},
                        Case{1, "General failure. Unload Source immediately."}}) {
    // The script is shared across cases, so each case starts from a reset script.
    Script().Reset();
    auto source = Flatbed("Scanner");
    // The capability get is forced to fail with the case's return code and the condition
    // TWCC_BUMMER.
    source.forced[{DAT_CAPABILITY, MSG_GET}] = {c.rc, TWCC_BUMMER};
    Script().sources = {source};
    TOVTwainParams params;
    tgrec g;
    ASSERT_TRUE(OpenToSource(g, params));
    TW_CAPABILITY cap{};
    EXPECT_FALSE(OVTW_DS(g, DG_CONTROL, DAT_CAPABILITY, MSG_GET, &cap));
    EXPECT_EQ(params.LastError, c.rc);
    // The expected texts are those OVTW_ConditionCodeText gives for the return code itself. For
    // example, rc 3 gives the same text the test above expects for code 3.
    EXPECT_EQ(params.LastErrorStr, c.text);
    EXPECT_TRUE(LogHas("OVTW_DS : " + c.text));
    CloseAll(g);
  }
}

TEST_F(SessionTest, TransferDoneAndEventCallsLeaveTheLastErrorAlone) {
  auto source = Flatbed("Scanner");
  // Neither TWRC_NOTDSEVENT nor TWRC_XFERDONE counts as an error, so LastError and its text keep
  // their blank start values.
  source.forced[{DAT_EVENT, MSG_PROCESSEVENT}] = {TWRC_NOTDSEVENT, 0};
  source.forced[{DAT_IMAGENATIVEXFER, MSG_GET}] = {TWRC_XFERDONE, 0};
  Script().sources = {source};
  TOVTwainParams params;
  tgrec g;
  ASSERT_TRUE(OpenToSource(g, params));
  TW_EVENT event{};
  OVTW_DS(g, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event);
  TW_HANDLE handle = nullptr;
  OVTW_DS(g, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &handle);
  EXPECT_EQ(params.LastError, 0);
  EXPECT_EQ(params.LastErrorStr, "");
  CloseAll(g);
}

TEST_F(SessionTest, ASourceThatThrowsFailsTheCallAndMarksTheSession) {
  auto source = Flatbed("Scanner");
  // The fake source throws on any call to this group. OVTW_DS must catch the exception, fail the
  // call, mark the session and log the exception's message.
  source.throwOnDat = DAT_CAPABILITY;
  Script().sources = {source};
  TOVTwainParams params;
  tgrec g;
  ASSERT_TRUE(OpenToSource(g, params));
  TW_CAPABILITY cap{};
  EXPECT_FALSE(OVTW_DS(g, DG_CONTROL, DAT_CAPABILITY, MSG_GET, &cap));
  EXPECT_TRUE(g.driverException);
  EXPECT_EQ(g.rc, TWRC_FAILURE);
  EXPECT_TRUE(LogHas("OVTW_DS : Exception -> the device fell over"));
  CloseAll(g);
}

TEST_F(SessionTest, TheFirstErrorOfASessionWins) {
  Script().sources = {Flatbed("Scanner")};
  // Opening the source is made to fail with TWCC_MAXCONNECTIONS. The open step records
  // ED_DSM_FAILURE together with that return code and condition.
  Script().openSourceRc = TWRC_FAILURE;
  Script().openSourceCondition = TWCC_MAXCONNECTIONS;
  TOVTwainParams params;
  tgrec g;
  EXPECT_FALSE(OpenToSource(g, params));
  EXPECT_EQ(g.nErrDetail, ED_DSM_FAILURE);
  EXPECT_EQ(g.nErrRC, TWRC_FAILURE);
  EXPECT_EQ(g.nErrCC, TWCC_MAXCONNECTIONS);  // asked of the manager in state 3
  EXPECT_TRUE(LogHas("OVTW_OpenSource : FAILED!"));

  g.rc = TWRC_CANCEL;
  // Later errors with a different return code and detail leave the first recorded error as it was.
  OVTW_RecordError(g, ED_DS_FAILURE);
  OVTW_RecordError(g, ED_BAD_CONTYPE);
  EXPECT_EQ(g.nErrDetail, ED_DSM_FAILURE);
  EXPECT_EQ(g.nErrRC, TWRC_FAILURE);
  EXPECT_EQ(g.nErrCC, TWCC_MAXCONNECTIONS);
  CloseAll(g);
}

TEST_F(SessionTest, OnlyTripletErrorsKeepTheirCodes) {
  tgrec g;
  OVTW_InitSession(g);
  g.rc = TWRC_FAILURE;
  // ED_NULL_HCON is not recorded as a triplet error, so its return and condition codes stay 0 even
  // though rc is TWRC_FAILURE.
  OVTW_RecordError(g, ED_NULL_HCON);
  EXPECT_EQ(g.nErrDetail, ED_NULL_HCON);
  EXPECT_EQ(g.nErrRC, 0);
  EXPECT_EQ(g.nErrCC, 0);

  tgrec h;
  OVTW_InitSession(h);  // state 1: no call is made for the condition code
  h.rc = TWRC_FAILURE;
  // ED_CAP_GET keeps the return code. In state 1 there is no manager to ask, so the condition is
  // TWCC_SEQERROR and no triplet is sent.
  OVTW_RecordError(h, ED_CAP_GET);
  EXPECT_EQ(h.nErrRC, TWRC_FAILURE);
  EXPECT_EQ(h.nErrCC, TWCC_SEQERROR);
  EXPECT_TRUE(Script().calls.empty());
}

TEST_F(SessionTest, EnablingCountsCheckStatusAsEnabled) {
  struct Case {
    TW_UINT16 rc;
    bool enabled;
  };
  for (const Case& c :
       {Case{TWRC_SUCCESS, true}, Case{TWRC_CHECKSTATUS, true}, Case{TWRC_FAILURE, false}, Case{TWRC_CANCEL, false}}) {
    Script().Reset();
    auto source = Flatbed("Scanner");
    source.forced[{DAT_USERINTERFACE, MSG_ENABLEDS}] = {c.rc, TWCC_OPERATIONERROR};
    Script().sources = {source};
    TOVTwainParams params;
    tgrec g;
    ASSERT_TRUE(OpenToSource(g, params));
    EXPECT_EQ(OVTW_EnableSource(g, 0), c.enabled) << "rc " << c.rc;
    EXPECT_EQ(g.nState, c.enabled ? 5 : 4);
    EXPECT_EQ(g.nErrDetail, c.enabled ? ED_NONE : ED_DS_FAILURE);
    EXPECT_TRUE(LogHas(c.enabled ? "OVTW_EnableSource : Ok" : "OVTW_EnableSource : FAILED!"));
    CloseAll(g);
    EXPECT_EQ(g.nState, 1);
  }
}

TEST_F(SessionTest, EnablingDisablesTheOtherWindowsUntilTheSourceIsDisabled) {
  Script().sources = {Flatbed("Scanner")};
  platform::WindowParams form;
  form.title = "form";
  const platform::HWND main = platform::CreateWindow(form);
  const platform::HWND other = platform::CreateWindow(form);
  platform::SetActiveWindow(main);
  TOVTwainParams params;
  params.SetVisibleDialog(true);
  tgrec g;
  ASSERT_TRUE(OpenToSource(g, params));
  // Setting modal makes enabling disable every window except the given parent until the source is
  // disabled.
  g.modal = true;
  ASSERT_TRUE(OVTW_EnableSource(g, main));
  EXPECT_TRUE(platform::IsWindowEnabled(main));
  EXPECT_FALSE(platform::IsWindowEnabled(other));
  const auto enable = Calls(DAT_USERINTERFACE, MSG_ENABLEDS);
  ASSERT_EQ(enable.size(), 1u);
  // With the dialog set visible and the session modal, both ShowUI and ModalUI are sent as 0xFFFF,
  // and the parent is the window passed in.
  EXPECT_EQ(enable[0].ui.ShowUI, 0xFFFF);
  EXPECT_EQ(enable[0].ui.ModalUI, 0xFFFF);
  EXPECT_EQ(reinterpret_cast<platform::HWND>(enable[0].ui.hParent), main);
  EXPECT_TRUE(LogHas("OVTW_EnableSource : ShowUI=4294967295 hParent=" + std::to_string(main) + " ModalUI=4294967295"));

  // Disabling enables the other window again and returns the session to state 4.
  EXPECT_TRUE(OVTW_DisableSource(g));
  EXPECT_TRUE(platform::IsWindowEnabled(other));
  EXPECT_EQ(g.nState, 4);
  CloseAll(g);
  platform::DestroyWindow(other);
  platform::DestroyWindow(main);
}

TEST_F(SessionTest, TheIdentityIsBlankUntilTheParameterSetIsCopied) {
  tgrec g;
  OVTW_InitSession(g);
  // Before the parameter set is copied, the identity holds Language 65535, Country 1, protocol 1.9
  // and a one-space product name.
  EXPECT_EQ(g.AppId.Version.Language, 65535);
  EXPECT_EQ(g.AppId.Version.Country, 1);
  EXPECT_EQ(g.AppId.ProtocolMajor, 1);
  EXPECT_EQ(g.AppId.ProtocolMinor, 9);
  // DG_CONTROL and DG_IMAGE, and a TWAIN 2 application (packed: read by value).
  EXPECT_EQ(TW_UINT32{g.AppId.SupportedGroups}, DG_CONTROL | DG_IMAGE | DF_APP2);
  EXPECT_EQ(std::string(g.AppId.ProductName), " ");
  EXPECT_EQ(g.AppId.ProductName[1], '\0');

  TOVTwainParams params;
  // The 40-character version text is cut to 32 by the setter itself, before any identity is built.
  params.SetAppVersionInfo(std::string(40, 'v'));
  params.SetAppProductName("Bench");
  params.SetLanguage(13);
  params.SetCountry(49);
  EXPECT_EQ(params.AppVersionInfo(), std::string(32, 'v'));
  g.TWParams = &params;
  // The identity is copied from the parameter set. The check that follows reads it back from the
  // origin sent with MSG_OPENDSM.
  OVTW_SetAppIdentity(g);
  g.PTwainShared = &params.TwainShared;
  ASSERT_TRUE(OVTW_LoadSourceManager(g));
  ASSERT_TRUE(OVTW_OpenSourceManager(g, 0));
  const auto open = Calls(DAT_PARENT, MSG_OPENDSM);
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(std::string(open[0].origin.Version.Info), std::string(32, 'v'));
  EXPECT_EQ(std::string(open[0].origin.ProductName), "Bench");
  // No setter is called for the manufacturer, yet "n/a" is sent.
  EXPECT_EQ(std::string(open[0].origin.Manufacturer), "n/a");
  EXPECT_EQ(open[0].origin.Version.Language, 13);
  EXPECT_EQ(open[0].origin.Version.Country, 49);
  OVTW_CloseSourceManager(g, 0);
  OVTW_UnloadSourceManager(g, true);
}

TEST_F(SessionTest, IdentityTextsAreCutTo33CharactersWithTheLastByteZero) {
  TW_STR32 field;
  std::memset(field, 'x', sizeof(field));
  // TW_STR32 holds 34 chars, so 40 characters are cut to 33 and byte 33 becomes the terminator.
  OVTW_CopyIdentityText(field, std::string(40, 'a'));
  EXPECT_EQ(std::string(field), std::string(33, 'a'));
  EXPECT_EQ(field[33], '\0');
  OVTW_CopyIdentityText(field, "ab");
  EXPECT_EQ(std::string(field), "ab");
  EXPECT_EQ(field[2], '\0');
  // A short text also clears the rest of the field: byte 32, filled with 'x' above, ends up zero.
  EXPECT_EQ(field[32], '\0');
}

TEST_F(SessionTest, AMissingManagerLeavesStateOneAndLoadsNothing) {
  platform::SetSystemLibraryFolder(Folder().string());  // holds no manager
  TOVTwainParams params;
  tgrec g;
  OVTW_InitSession(g);
  g.PTwainShared = &params.TwainShared;
  EXPECT_FALSE(OVTW_LoadSourceManager(g));
  EXPECT_EQ(g.nState, 1);
  // Opening the manager fails as well, without any triplet being sent, because nothing was loaded.
  EXPECT_FALSE(OVTW_OpenSourceManager(g, 0));
  EXPECT_TRUE(LogHas("OVTW_LoadSourceManager"));
  EXPECT_FALSE(LogHas("OVTW_LoadSourceManager : Load OK"));
  EXPECT_TRUE(Script().calls.empty());
  EXPECT_FALSE(params.TwainShared.hDSMLib);
}

TEST_F(SessionTest, AFolderNamedLikeTheManagerIsNotLoaded) {
  // A folder with the manager's file name sits in the library folder, and loading must skip it.
  std::filesystem::create_directory(Folder() / "libtwaindsm.so");
  platform::SetSystemLibraryFolder(Folder().string());
  tgrec g;
  OVTW_InitSession(g);
  EXPECT_FALSE(OVTW_LoadSourceManager(g));
  EXPECT_FALSE(LogHas("OVTW_LoadSourceManager : Load OK"));
}

TEST_F(SessionTest, ALibraryWithoutTheEntryPointIsLoadedAndLetGo) {
  platform::SetSystemLibraryFolder(test_support::FixturePath("no-entry-manager").c_str());
  TOVTwainParams params;
  tgrec g;
  OVTW_InitSession(g);
  g.PTwainShared = &params.TwainShared;
  // The fixture library loads, as the log shows, but it has no entry point. It is let go again:
  // the handle and the entry are cleared and the session stays in state 1.
  EXPECT_FALSE(OVTW_LoadSourceManager(g));
  EXPECT_TRUE(LogHas("OVTW_LoadSourceManager : Load OK"));
  EXPECT_EQ(g.nState, 1);
  EXPECT_FALSE(params.TwainShared.hDSMLib);
  EXPECT_EQ(params.TwainShared.DSM_Entry, nullptr);
}

TEST_F(SessionTest, AnUnmatchedNameOpensTheDefaultSource) {
  Script().sources = {Flatbed("First"), Flatbed("Second")};
  Script().defaultSource = 0;
  TOVTwainParams params;
  ASSERT_EQ(params.SourceCount(), 2);
  params.SetSelectedSource(1);
  // The source selected as "Second" no longer exists when the session opens.
  Script().sources.pop_back();  // the device went away after the list was made
  Script().calls.clear();
  tgrec g;
  ASSERT_TRUE(OpenToSource(g, params));
  EXPECT_TRUE(LogHas("Opening \"\""));
  const auto open = Calls(DAT_IDENTITY, MSG_OPENDS);
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].identity.ProductName[0], '\0');
  // Since no name matches, MSG_OPENDS is sent with an empty name and Id 0. The manager then opens
  // its default source, index 0 ("First").
  EXPECT_EQ(TW_UINT32{open[0].identity.Id}, 0u);
  EXPECT_EQ(OVTW_IdentityName(g.SourceId.ProductName), "First");
  EXPECT_TRUE(LogHas("Success opening name:\"First\" ver:\"fake 1.0\" twain:2.4"));
  CloseAll(g);
}

TEST_F(SessionTest, TheSourceIsFoundByItsExactName) {
  Script().sources = {Flatbed("scanner"), Flatbed("Scanner"), Flatbed("Scanner 2")};
  TOVTwainParams params;
  ASSERT_EQ(params.SourceCount(), 3);
  params.SetSelectedSource(1);
  Script().calls.clear();
  tgrec g;
  ASSERT_TRUE(OpenToSource(g, params));
  EXPECT_TRUE(LogHas("Opening \"Scanner\""));
  // The match is exact and case-sensitive: "Scanner" opens index 1, not "scanner" or "Scanner 2".
  EXPECT_EQ(Script().openSource, 1);
  CloseAll(g);
}

TEST_F(SessionTest, PrivateSettingsAreRestoredOnOpenAndSavedOnRequest) {
  auto source = Flatbed("Scanner");
  source.customData = {9, 8, 7};
  Script().sources = {source};
  TOVTwainParams params;
  params.SourceSettings().WriteBuffer("\x01\x02", 2);
  tgrec g;
  ASSERT_TRUE(OpenToSource(g, params));
  // Opening replaces the source's own data {9,8,7} with the two stored bytes.
  EXPECT_EQ(Script().sources[0].customData, (std::vector<std::uint8_t>{1, 2}));
  Script().sources[0].customData = {5, 6, 7, 8};
  // Saving asks the source for its data and replaces the stored buffer, here with 4 bytes whose
  // last byte is 8.
  EXPECT_TRUE(OVTW_SaveSourceSettings(g));
  ASSERT_EQ(params.SourceSettings().Size(), 4);
  EXPECT_EQ(params.SourceSettings().Memory()[3], 8);
  CloseAll(g);
}

TEST_F(SessionTest, EmptySettingsAreNotSent) {
  Script().sources = {Flatbed("Scanner")};
  TOVTwainParams params;
  tgrec g;
  ASSERT_TRUE(OpenToSource(g, params));
  // With an empty settings buffer no set call is sent when the source opens.
  EXPECT_TRUE(Calls(DAT_CUSTOMDSDATA, MSG_SET).empty());
  CloseAll(g);
}

TEST_F(SessionTest, StepsRefuseTheWrongState) {
  Script().sources = {Flatbed("Scanner")};
  TOVTwainParams params;
  tgrec g;
  OVTW_InitSession(g);
  g.PTwainShared = &params.TwainShared;
  g.TWParams = &params;
  // In state 1 both steps check the session's state before calling anything, so no triplet reaches
  // the manager.
  EXPECT_FALSE(OVTW_OpenSource(g));
  EXPECT_TRUE(LogHas("OVTW_OpenSource : already loaded"));
  EXPECT_FALSE(OVTW_EnableSource(g, 0));
  EXPECT_TRUE(LogHas("OVTW_EnableSource : already enabled"));
  EXPECT_TRUE(Script().calls.empty());
}

}  // namespace
