// The short sessions: listing, default source, selection dialog, probes, releasing what
// sessions keep, and the re-entry guard.
#include "TwainTestSupport.h"

#include "settings/GlobalSettings.h"
#include "twain/params/TwainParams.h"
#include "twain/engine/TwainShortSessions.h"

namespace {

using namespace twaintest;

// Adds nothing to EngineTest; each test fills Script() with fake sources, runs one short session
// and then checks the manager calls recorded by Calls() and the log lines the engine wrote.
class ShortSessionTest : public EngineTest {};

TEST_F(ShortSessionTest, TheSourceListHoldsEveryNamedSourceAndAnnouncesABlankIdentity) {
  // Three identities, the middle one with an empty product name, so only two of them should reach
  // the list, in the order the manager gave them.
  Script().sources = {Flatbed("First"), Flatbed(""), Flatbed("Third")};
  TOVTwainShared shared;
  TOVSourceList list;
  ASSERT_TRUE(OVTW_GetSourceList(list, &shared, 0));
  ASSERT_EQ(list.size(), 2u);  // an identity without a name is dropped
  EXPECT_STREQ(list[0]->ProductName, "First");
  EXPECT_STREQ(list[1]->ProductName, "Third");
  // The listing opens the manager exactly once. The origin identity it sends carries single-space
  // strings, language 65535 and country 1, as asserted below.
  const auto open = Calls(DAT_PARENT, MSG_OPENDSM);
  ASSERT_EQ(open.size(), 1u);
  EXPECT_STREQ(open[0].origin.ProductName, " ");
  EXPECT_STREQ(open[0].origin.Version.Info, " ");
  EXPECT_EQ(open[0].origin.Version.Language, 65535);
  EXPECT_EQ(open[0].origin.Version.Country, 1);
  // The one open is paired with one close inside the same listing call.
  EXPECT_EQ(Calls(DAT_PARENT, MSG_CLOSEDSM).size(), 1u);
  // Lets go of whatever the listing kept in shared, so the next test starts without a loaded
  // manager or a proxy window.
  OVTW_FreeResources(&shared, 0);
}

TEST_F(ShortSessionTest, KeptResourcesAreReusedByTheNextSession) {
  Script().sources = {Flatbed("First")};
  TOVTwainShared shared;
  TOVSourceList list;
  // The first session loads the manager and creates the proxy window, then logs that it keeps both
  // for later sessions instead of releasing them.
  ASSERT_TRUE(OVTW_GetSourceList(list, &shared, 0));
  EXPECT_TRUE(LogHas("OVTW_LoadSourceManager : Load OK"));
  EXPECT_TRUE(LogHas("CreateProxyWindow : created"));
  EXPECT_TRUE(LogHas("OVTW_UnloadSourceManager not Unloaded, for future uses"));
  EXPECT_TRUE(LogHas("DestroyProxyWindow : not destroyed, for future uses"));
  ASSERT_TRUE(shared.hDSMLib);
  // Remembered so the second session can be shown to reuse this very window, which stays hidden.
  const platform::HWND proxy = shared.hproxy;
  EXPECT_TRUE(platform::IsWindow(proxy));
  EXPECT_EQ(platform::GetWindowText(proxy), "Acquire Proxy");
  EXPECT_FALSE(platform::IsWindowVisible(proxy));

  // The same shared record is used again: the load and the window creation each log "already"
  // once, and no second "Load OK" appears.
  ASSERT_TRUE(OVTW_GetSourceList(list, &shared, 0));
  EXPECT_EQ(LogCount("OVTW_LoadSourceManager : already loaded"), 1);
  EXPECT_EQ(LogCount("CreateProxyWindow : already created"), 1);
  EXPECT_EQ(LogCount("OVTW_LoadSourceManager : Load OK"), 1);
  EXPECT_EQ(shared.hproxy, proxy);

  // Only an explicit release destroys the kept window, unloads the library and zeroes both
  // handles.
  OVTW_FreeResources(&shared, 0);
  EXPECT_FALSE(platform::IsWindow(proxy));
  EXPECT_FALSE(shared.hDSMLib);
  EXPECT_EQ(shared.hproxy, 0u);
  EXPECT_TRUE(LogHas("OVTW_UnloadSourceManager : Unload OK"));
  EXPECT_TRUE(LogHas("DestroyProxyWindow : destroyed"));
}

TEST_F(ShortSessionTest, ReleasingResourcesEndsEverySessionClean) {
  // With this setting each session releases at its own end, so two listings mean two loads, two
  // unloads and two window destructions, and nothing is left in shared.
  OVGlobalSettings().SetReleaseTwainResources(true);
  Script().sources = {Flatbed("First")};
  TOVTwainShared shared;
  TOVSourceList list;
  ASSERT_TRUE(OVTW_GetSourceList(list, &shared, 0));
  ASSERT_TRUE(OVTW_GetSourceList(list, &shared, 0));
  EXPECT_EQ(LogCount("OVTW_LoadSourceManager : Load OK"), 2);
  EXPECT_EQ(LogCount("OVTW_UnloadSourceManager : Unload OK"), 2);
  EXPECT_EQ(LogCount("DestroyProxyWindow : destroyed"), 2);
  EXPECT_FALSE(LogHas("OVTW_LoadSourceManager : already loaded"));
  EXPECT_FALSE(shared.hDSMLib);
  EXPECT_EQ(shared.hproxy, 0u);
}

TEST_F(ShortSessionTest, TheDefaultSourceIsNamedByTheManager) {
  Script().sources = {Flatbed("First"), Flatbed("Second")};
  // Index 1 into the scripted sources, so the manager names "Second".
  Script().defaultSource = 1;
  TOVTwainShared shared;
  // The stale value shows that the call overwrites the name instead of appending to it.
  std::string name = "stale";
  EXPECT_TRUE(OVTW_GetDefaultSource(&shared, 0, name));
  EXPECT_EQ(name, "Second");

  // With no sources at all the call fails and empties the name.
  Script().sources.clear();
  EXPECT_FALSE(OVTW_GetDefaultSource(&shared, 0, name));
  EXPECT_EQ(name, "");
  OVTW_FreeResources(&shared, 0);
}

TEST_F(ShortSessionTest, TheSelectionDialogReportsTheChoice) {
  Script().sources = {Flatbed("First")};
  TOVTwainShared shared;
  std::string name;
  EXPECT_TRUE(OVTW_SelectImageSource(name, &shared, 0));
  EXPECT_EQ(name, "First");
  EXPECT_EQ(shared.hproxy, 0u);  // the caller's window is the parent: no proxy window
  EXPECT_EQ(Calls(DAT_IDENTITY, MSG_USERSELECT).size(), 1u);

  // A cancelled dialog makes the call return false, but the name still holds the default the
  // dialog opened with.
  Script().userSelectRc = TWRC_CANCEL;
  name.clear();
  EXPECT_FALSE(OVTW_SelectImageSource(name, &shared, 0));
  EXPECT_EQ(name, "First");  // the default the dialog started from

  // A modeless dialog needs a window of its own, so a proxy appears in shared even with a 0
  // parent; the setting is reset so later tests see the modal dialog.
  OVGlobalSettings().SetModelessSelectTwainSource(true);
  OVTW_SelectImageSource(name, &shared, 0);
  EXPECT_NE(shared.hproxy, 0u);
  OVTW_FreeResources(&shared, 0);
  OVGlobalSettings().SetModelessSelectTwainSource(false);
}

TEST_F(ShortSessionTest, ACapabilityProbeAsksTheSelectedSource) {
  auto first = Flatbed("First");
  auto second = Flatbed("Second");
  // Only the second source lacks gamma, so the answer depends on which source the probe opens.
  second.caps.erase(ICAP_GAMMA);
  Script().sources = {first, second};
  TOVTwainParams params;
  // Without a selection the probe reaches "First", which supports gamma.
  EXPECT_TRUE(params.IsCapabilitySupported(ICAP_GAMMA));
  params.SetSelectedSource(1);
  EXPECT_FALSE(params.IsCapabilitySupported(ICAP_GAMMA));
  // The refused probe leaves TWRC_FAILURE in LastError, and the source is not left open
  // afterwards.
  EXPECT_EQ(params.LastError, TWRC_FAILURE);
  EXPECT_EQ(Script().openSource, -1);  // closed again
}

TEST_F(ShortSessionTest, EveryGuardedEntryPointReturnsAtOnceInsideAnotherOperation) {
  Script().sources = {Flatbed("First")};
  // Pretends that another operation is already running.
  OVGlobalSettings().SetIsInsideTwain(true);
  TOVTwainParams params;
  TOVSourceList list;
  std::string name = "kept";
  EXPECT_FALSE(OVTW_GetSourceList(list, &params.TwainShared, 0));
  EXPECT_FALSE(OVTW_GetDefaultSource(&params.TwainShared, 0, name));
  EXPECT_FALSE(OVTW_SelectImageSource(name, &params.TwainShared, 0));
  EXPECT_FALSE(params.IsCapabilitySupported(ICAP_GAMMA));
  EXPECT_FALSE(params.GetFromScanner());
  EXPECT_EQ(params.SourceCount(), 0);
  EXPECT_FALSE(params.SourceListValid());
  EXPECT_EQ(params.GetDefaultSource(), -1);

  // No manager call was made and no log line was written: each guarded entry point returned before
  // doing any work.
  EXPECT_TRUE(Script().calls.empty());
  EXPECT_TRUE(LogLines().empty());
  EXPECT_FALSE(params.TwainShared.hDSMLib);
  EXPECT_EQ(params.TwainShared.hproxy, 0u);
  EXPECT_TRUE(OVGlobalSettings().IsInsideTwain());  // the flag belongs to the running operation
  // Cleared by the test itself, since none of the refused calls touched the flag.
  OVGlobalSettings().SetIsInsideTwain(false);
}

TEST_F(ShortSessionTest, TheActiveWindowIsActiveAgainAfterASession) {
  Script().sources = {Flatbed("First")};
  platform::WindowParams form;
  form.title = "form";
  // A form made active before the session, so the session must give activation back to it.
  const platform::HWND main = platform::CreateWindow(form);
  platform::SetActiveWindow(main);
  TOVTwainShared shared;
  TOVSourceList list;
  // The form is passed as the parent, so the proxy window is created as its child.
  ASSERT_TRUE(OVTW_GetSourceList(list, &shared, main));
  EXPECT_EQ(platform::GetActiveWindow(), main);
  EXPECT_EQ(platform::GetParent(shared.hproxy), main);
  // The guard flag is set only for the length of the session.
  EXPECT_FALSE(OVGlobalSettings().IsInsideTwain());
  OVTW_FreeResources(&shared, 0);
  platform::DestroyWindow(main);
}

}  // namespace
