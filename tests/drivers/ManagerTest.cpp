// The manager's own triplets and state rules, driven through DSM_Entry.
#include "TwainTestSession.h"

#include "platform/GlobalMemory.h"
#include "platform/MessageQueue.h"
#include "twaindsm/DsmHooks.h"

#include <gtest/gtest.h>

#include <cstring>
#include "support/BuildTree.h"

namespace drivertests {
namespace {

// Section headers name the devices and fix their listing order; the lines under Feeder B set its
// options, and the # line is a comment.
const char* kThreeDevices = R"(
# three devices, listed in this order
[Flatbed A]
[Feeder B]
feeder = yes
pages = 3
[Camera C]
)";

TEST(Manager, OpensAndClosesAndGivesEachApplicationAnId) {
  TwainTestSession session(kThreeDevices);
  // The Id stays 0 until MSG_OPENDSM; the manager writes the new Id back into the application's
  // identity.
  ASSERT_EQ(session.app().Id, 0u);
  session.OpenManager();
  const TW_UINT32 first = session.app().Id;
  EXPECT_NE(first, 0u);
  // A second open by the same application is out of sequence.
  platform::HWND parent = session.window();
  // Reopening an already open manager fails, and the reason is read back through ManagerCondition
  // as a sequence error.
  EXPECT_EQ(session.Manager(DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &parent), TWRC_FAILURE);
  EXPECT_EQ(session.ManagerCondition(), TWCC_SEQERROR);
  EXPECT_EQ(session.Manager(DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &parent), TWRC_SUCCESS);
  // State 2 again: the manager no longer knows the application.
  TW_IDENTITY identity{};
  // After MSG_CLOSEDSM the manager no longer knows the application, so even a plain listing
  // request is out of sequence.
  EXPECT_EQ(session.Manager(DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &identity), TWRC_FAILURE);
  EXPECT_EQ(session.ManagerCondition(), TWCC_SEQERROR);
}

TEST(Manager, ListsEverySourceThenEndOfList) {
  TwainTestSession session(kThreeDevices);
  session.OpenManager();
  // ListSources walks the whole list; the order follows the configuration sections.
  EXPECT_EQ(ListSources(session), (std::vector<std::string>{"Flatbed A", "Feeder B", "Camera C"}));
  TW_IDENTITY identity{};
  // Once the list is exhausted, a further GETNEXT keeps answering end of list instead of starting
  // again.
  EXPECT_EQ(session.Manager(DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT, &identity), TWRC_ENDOFLIST);
  // Every identity carries a distinct Id and the source's protocol details.
  std::vector<TW_UINT32> ids;
  // GETFIRST restarts the walk so that each identity is checked a second time for its fields.
  ASSERT_EQ(session.Manager(DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &identity), TWRC_SUCCESS);
  do {
    EXPECT_STREQ(identity.Manufacturer, "ScanBench");
    EXPECT_TRUE(identity.SupportedGroups & DF_DS2);
    EXPECT_TRUE(identity.SupportedGroups & DG_IMAGE);
    // Each new Id is compared with all earlier ones, so a repeated Id anywhere in the list fails.
    for (TW_UINT32 id : ids) EXPECT_NE(id, identity.Id);
    ids.push_back(identity.Id);
  } while (session.Manager(DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT, &identity) == TWRC_SUCCESS);
  EXPECT_EQ(ids.size(), 3u);
}

TEST(Manager, WithoutConfigurationOffersTheBuiltInDevices) {
  TwainTestSession session("");
  // Clearing the configuration file through the library's own hook makes the virtual scanner fall
  // back to its two built-in devices.
  auto setConfig = session.dsLibrary().Entry<void (*)(const char*)>("VirtualScanner_SetConfigFile");
  setConfig(nullptr);
  session.OpenManager();
  EXPECT_EQ(ListSources(session), (std::vector<std::string>{"Virtual Flatbed", "Virtual Feeder"}));
}

TEST(Manager, EmptyFolderHasNoSourcesAndNoDefault) {
  TwainTestSession session(kThreeDevices);
  // With the only library removed, the session folder is empty, so listing, the default and
  // opening the default all fail.
  std::filesystem::remove(session.folder() / "VirtualScanner.ds");
  session.OpenManager();
  TW_IDENTITY identity{};
  EXPECT_EQ(session.Manager(DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &identity), TWRC_ENDOFLIST);
  EXPECT_EQ(session.Manager(DG_CONTROL, DAT_IDENTITY, MSG_GETDEFAULT, &identity), TWRC_FAILURE);
  EXPECT_EQ(session.ManagerCondition(), TWCC_NODS);
  // An empty name with Id 0 asks for the default source, which does not exist here, so this
  // reports no data source.
  EXPECT_EQ(session.OpenSource(""), TWRC_FAILURE);
  EXPECT_EQ(session.ManagerCondition(), TWCC_NODS);
}

TEST(Manager, UserSelectWithoutGuiAnswersTheDefault) {
  TwainTestSession session(kThreeDevices);
  session.OpenManager();
  TW_IDENTITY byDefault{}, selected{};
  ASSERT_EQ(session.Manager(DG_CONTROL, DAT_IDENTITY, MSG_GETDEFAULT, &byDefault), TWRC_SUCCESS);
  // With no user interface to ask, USERSELECT answers the same identity as GETDEFAULT, down to the
  // Id.
  ASSERT_EQ(session.Manager(DG_CONTROL, DAT_IDENTITY, MSG_USERSELECT, &selected), TWRC_SUCCESS);
  EXPECT_STREQ(selected.ProductName, byDefault.ProductName);
  EXPECT_EQ(selected.Id, byDefault.Id);
}

TEST(Manager, OpensSourcesByNameByIdAndTheDefault) {
  TwainTestSession session(kThreeDevices);
  session.OpenManager();
  TW_IDENTITY byDefault{};
  ASSERT_EQ(session.Manager(DG_CONTROL, DAT_IDENTITY, MSG_GETDEFAULT, &byDefault), TWRC_SUCCESS);

  // Id 0 with an empty name opens the default source, and the identity comes back filled.
  ASSERT_EQ(session.OpenSource(""), TWRC_SUCCESS);
  EXPECT_STREQ(session.source().ProductName, byDefault.ProductName);
  EXPECT_EQ(session.source().Id, byDefault.Id);
  ASSERT_EQ(session.CloseSource(), TWRC_SUCCESS);

  ASSERT_EQ(session.OpenSource("Camera C"), TWRC_SUCCESS);
  EXPECT_STREQ(session.source().ProductName, "Camera C");
  ASSERT_EQ(session.CloseSource(), TWRC_SUCCESS);

  TW_IDENTITY byId{};
  ASSERT_EQ(session.Manager(DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &byId), TWRC_SUCCESS);
  ASSERT_EQ(session.Manager(DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT, &byId), TWRC_SUCCESS);
  // The name is wiped so the open can only succeed by matching the Id of the second listed device.
  std::memset(byId.ProductName, 0, sizeof byId.ProductName);  // the Id alone decides
  ASSERT_EQ(session.Manager(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &byId), TWRC_SUCCESS);
  EXPECT_STREQ(byId.ProductName, "Feeder B");
  // The session closes whatever identity source() holds, so it is pointed at the one just opened.
  session.source() = byId;
  EXPECT_EQ(session.CloseSource(), TWRC_SUCCESS);

  // An identity kept from an earlier opening of the manager: its Id is stale, its name not.
  TW_IDENTITY kept{};
  // An Id the manager never handed out, with a valid name: the open falls back to the name and
  // writes a fresh Id into the identity.
  kept.Id = 0x7FFF0000;
  std::strcpy(kept.ProductName, "Camera C");
  ASSERT_EQ(session.Manager(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &kept), TWRC_SUCCESS);
  EXPECT_NE(kept.Id, 0x7FFF0000u);
  session.source() = kept;
  EXPECT_EQ(session.CloseSource(), TWRC_SUCCESS);
}

TEST(Manager, RefusesUnknownSourcesAndOutOfOrderCloses) {
  TwainTestSession session(kThreeDevices);
  session.OpenManager();
  // An unknown name is reported as no data source, not as a sequence error.
  EXPECT_EQ(session.OpenSource("No Such Scanner"), TWRC_FAILURE);
  EXPECT_EQ(session.ManagerCondition(), TWCC_NODS);

  ASSERT_EQ(session.OpenSource("Flatbed A"), TWRC_SUCCESS);
  // The manager cannot close while a source is open; the same source cannot open twice.
  platform::HWND parent = session.window();
  // The manager refuses to close while a source is open.
  EXPECT_EQ(session.Manager(DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &parent), TWRC_FAILURE);
  EXPECT_EQ(session.ManagerCondition(), TWCC_SEQERROR);
  TW_IDENTITY again = session.source();
  // Opening the already open source again is out of sequence.
  EXPECT_EQ(session.Manager(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &again), TWRC_FAILURE);
  EXPECT_EQ(session.ManagerCondition(), TWCC_SEQERROR);

  // Closing an enabled source is out of sequence; the source stays usable.
  ASSERT_EQ(session.Enable(false), TWRC_SUCCESS);
  // Closing while enabled fails with a sequence error; the check stops there, with the source
  // still open and enabled.
  EXPECT_EQ(session.CloseSource(), TWRC_FAILURE);
  EXPECT_EQ(session.ManagerCondition(), TWCC_SEQERROR);
}

TEST(Manager, TripletsToASourceThatIsNotOpenHaveABadDestination) {
  TwainTestSession session(kThreeDevices);
  session.OpenManager();
  TW_IDENTITY listed{};
  ASSERT_EQ(session.Manager(DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &listed), TWRC_SUCCESS);
  session.source() = listed;
  TW_CAPABILITY cap{ICAP_PIXELTYPE, TWON_DONTCARE16, nullptr};
  // The source is only listed, never opened, so the manager refuses to route the call and reports
  // a bad destination.
  EXPECT_EQ(session.Source(DG_CONTROL, DAT_CAPABILITY, MSG_GET, &cap), TWRC_FAILURE);
  EXPECT_EQ(session.ManagerCondition(), TWCC_BADDEST);
  // Closing a source that was never opened is out of sequence.
  EXPECT_EQ(session.CloseSource(), TWRC_FAILURE);
  EXPECT_EQ(session.ManagerCondition(), TWCC_SEQERROR);
}

// One row of the table: the triplet to send, whether to send null data instead of a scratch
// identity, and the condition expected afterwards; the name becomes the test name's suffix.
struct BadCall {
  const char* name;
  TW_UINT32 dg;
  TW_UINT16 dat;
  TW_UINT16 msg;
  bool nullData;
  TW_UINT16 condition;
};

class ManagerBadCall : public testing::TestWithParam<BadCall> {};

TEST_P(ManagerBadCall, FailsWithTheStandardCondition) {
  const BadCall& call = GetParam();
  TwainTestSession session(kThreeDevices);
  session.OpenManager();
  TW_IDENTITY scratch{};
  // A TW_IDENTITY serves as scratch data for every row; rows of real triplets pass null, and the
  // other rows must be refused for the triplet itself.
  EXPECT_EQ(session.Manager(call.dg, call.dat, call.msg, call.nullData ? nullptr : &scratch), TWRC_FAILURE);
  // The first status read returns the condition; the second proves that reading it reset it to
  // success.
  EXPECT_EQ(session.ManagerCondition(), call.condition);
  // The status was reported once and is then clear.
  EXPECT_EQ(session.ManagerCondition(), TWCC_SUCCESS);
}

// The lambda turns each row's name into the test name, so names must be unique and made of letters
// and digits.
INSTANTIATE_TEST_SUITE_P(
    Table, ManagerBadCall,
    testing::Values(BadCall{"UnknownMessage", DG_CONTROL, DAT_IDENTITY, 0x0777, false, TWCC_BADPROTOCOL},
                    BadCall{"UnknownDat", DG_CONTROL, 0x0777, MSG_GET, false, TWCC_BADPROTOCOL},
                    BadCall{"ImageGroupToManager", DG_IMAGE, DAT_IMAGEINFO, MSG_GET, false, TWCC_BADPROTOCOL},
                    BadCall{"GetFirstWithoutData", DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, true, TWCC_BADVALUE},
                    BadCall{"OpenDsWithoutData", DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, true, TWCC_BADVALUE},
                    BadCall{"UserSelectWithoutData", DG_CONTROL, DAT_IDENTITY, MSG_USERSELECT, true, TWCC_BADVALUE},
                    BadCall{"EntryPointWithoutData", DG_CONTROL, DAT_ENTRYPOINT, MSG_GET, true, TWCC_BADVALUE}),
    [](const testing::TestParamInfo<BadCall>& info) { return info.param.name; });

TEST(Manager, NullOriginAndNullStatusAreRefused) {
  TwainTestSession session(kThreeDevices);
  session.OpenManager();
  auto entry =
      platform::Module::Load(std::string(test_support::LibDir()) + "/libtwaindsm.so").Entry<DSMENTRYPROC>("DSM_Entry");
  TW_STATUS status{};
  // Asking for status with a null origin is refused, and so is asking with null data.
  EXPECT_EQ(entry(nullptr, nullptr, DG_CONTROL, DAT_STATUS, MSG_GET, &status), TWRC_FAILURE);
  EXPECT_EQ(session.Manager(DG_CONTROL, DAT_STATUS, MSG_GET, nullptr), TWRC_FAILURE);
}

TEST(Manager, EntryPointHandsOutTheGlobalMemoryFunctions) {
  TwainTestSession session(kThreeDevices);
  session.OpenManager();
  TW_ENTRYPOINT entry{};
  ASSERT_EQ(session.Manager(DG_CONTROL, DAT_ENTRYPOINT, MSG_GET, &entry), TWRC_SUCCESS);
  EXPECT_EQ(entry.Size, sizeof(TW_ENTRYPOINT));
  // Before a function is called, its pointer is checked not to be null.
  ASSERT_NE(Unpacked(entry.DSM_MemAllocate), nullptr);
  TW_HANDLE h = entry.DSM_MemAllocate(100);
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(platform::IsGlobalHandle(h));
  // The allocation reports exactly the requested size, and its last byte reads zero.
  EXPECT_EQ(platform::GlobalSize(h), 100u);
  auto* p = static_cast<unsigned char*>(entry.DSM_MemLock(h));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[99], 0) << "memory is handed out zeroed";
  entry.DSM_MemUnlock(h);
  entry.DSM_MemFree(h);
  // After DSM_MemFree the handle is no longer recognised as a global handle.
  EXPECT_FALSE(platform::IsGlobalHandle(h));
}

TEST(Manager, TwoApplicationsAreIndependent) {
  TwainTestSession first(kThreeDevices);
  first.OpenManager();
  // A copy of the first application's identity with Id 0 registers as a second application, which
  // gets its own Id.
  TW_IDENTITY second = first.app();
  second.Id = 0;
  platform::HWND none = 0;
  auto entry =
      platform::Module::Load(std::string(test_support::LibDir()) + "/libtwaindsm.so").Entry<DSMENTRYPROC>("DSM_Entry");
  ASSERT_EQ(entry(&second, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &none), TWRC_SUCCESS);
  EXPECT_NE(second.Id, first.app().Id);
  ASSERT_EQ(first.OpenSource("Flatbed A"), TWRC_SUCCESS);
  // The second application did not open that source.
  TW_CAPABILITY cap{ICAP_PIXELTYPE, TWON_DONTCARE16, nullptr};
  // The second application addresses a source that only the first one opened, so the manager
  // refuses the call.
  EXPECT_EQ(entry(&second, &first.source(), DG_CONTROL, DAT_CAPABILITY, MSG_GET, &cap), TWRC_FAILURE);
  // The second application can close its manager while the first still has a source open.
  EXPECT_EQ(entry(&second, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &none), TWRC_SUCCESS);
}

TEST(Manager, KeepsNotificationsPerSourceInOrderWithOneWakeUpEach) {
  TwainTestSession session(kThreeDevices);
  session.OpenManager();
  ASSERT_EQ(session.OpenSource("Flatbed A"), TWRC_SUCCESS);
  auto entry =
      platform::Module::Load(std::string(test_support::LibDir()) + "/libtwaindsm.so").Entry<DSMENTRYPROC>("DSM_Entry");
  // Speak as the source does, through DAT_NULL.
  TW_IDENTITY source = session.source();
  // Two notifications from the source to the application are queued; each raises one wake-up and
  // they are handed out in the order sent.
  ASSERT_EQ(entry(&source, &session.app(), DG_CONTROL, DAT_NULL, MSG_XFERREADY, nullptr), TWRC_SUCCESS);
  ASSERT_EQ(entry(&source, &session.app(), DG_CONTROL, DAT_NULL, MSG_CLOSEDSREQ, nullptr), TWRC_SUCCESS);
  EXPECT_EQ(session.CountWakeUps(), 2);
  EXPECT_EQ(session.PumpNotifications(), (std::vector<TW_UINT16>{MSG_XFERREADY, MSG_CLOSEDSREQ}));

  // Refused: an unknown message, an unknown source, no destination, another application.
  EXPECT_EQ(entry(&source, &session.app(), DG_CONTROL, DAT_NULL, MSG_GET, nullptr), TWRC_FAILURE);
  TW_IDENTITY stranger = source;
  stranger.Id = 0x7FFF;
  // The origin's Id matches no open source.
  EXPECT_EQ(entry(&stranger, &session.app(), DG_CONTROL, DAT_NULL, MSG_XFERREADY, nullptr), TWRC_FAILURE);
  EXPECT_EQ(entry(&source, nullptr, DG_CONTROL, DAT_NULL, MSG_XFERREADY, nullptr), TWRC_FAILURE);
  TW_IDENTITY otherApp = session.app();
  otherApp.Id = 0x7FFF;
  EXPECT_EQ(entry(&source, &otherApp, DG_CONTROL, DAT_NULL, MSG_XFERREADY, nullptr), TWRC_FAILURE);
  // A count of zero shows that none of the four refused calls raised a wake-up.
  EXPECT_EQ(session.CountWakeUps(), 0);

  // Notifications of a closed source are dropped with it.
  ASSERT_EQ(entry(&source, &session.app(), DG_CONTROL, DAT_NULL, MSG_CLOSEDSREQ, nullptr), TWRC_SUCCESS);
  // The CLOSEDSREQ queued just before the close must be dropped with the source, not delivered
  // after it opens again.
  ASSERT_EQ(session.CloseSource(), TWRC_SUCCESS);
  ASSERT_EQ(session.OpenSource("Flatbed A"), TWRC_SUCCESS);
  platform::MSG other{session.window(), platform::WM_USER + 1, 0, 0, 0};
  TW_EVENT event{&other, MSG_NULL};
  // An unrelated window message must not come back as a source event, which it would if the
  // dropped notification were still queued.
  EXPECT_NE(session.Source(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event), TWRC_DSEVENT);
}

// Identities are packed to 2 bytes, so an application may hand them over at any even
// address; the manager must never bind its keys to such fields (the sanitizer build catches it).
TEST(Manager, AcceptsIdentitiesAtAddressesThatAreNotFourByteAligned) {
  TwainTestSession session(kThreeDevices);
  // Both identities start 2 bytes past a 4-byte boundary, so every 4-byte field in them is
  // misaligned.
  alignas(4) unsigned char storage[2 + 2 * sizeof(TW_IDENTITY)];
  auto* app = reinterpret_cast<TW_IDENTITY*>(storage + 2);
  auto* source = reinterpret_cast<TW_IDENTITY*>(storage + 2 + sizeof(TW_IDENTITY));
  // memcpy and memset write the misaligned blocks without going through a typed assignment.
  std::memcpy(static_cast<void*>(app), &session.app(), sizeof(TW_IDENTITY));
  std::memset(static_cast<void*>(source), 0, sizeof(TW_IDENTITY));
  // Id 0 lets the manager assign a new Id to this copy at MSG_OPENDSM.
  app->Id = 0;
  platform::HWND none = 0;
  auto entry =
      platform::Module::Load(std::string(test_support::LibDir()) + "/libtwaindsm.so").Entry<DSMENTRYPROC>("DSM_Entry");
  ASSERT_EQ(entry(app, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &none), TWRC_SUCCESS);
  // GETDEFAULT fills the misaligned source identity, which is then opened, queried and closed as
  // is.
  ASSERT_EQ(entry(app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETDEFAULT, source), TWRC_SUCCESS);
  ASSERT_EQ(entry(app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, source), TWRC_SUCCESS);
  TW_STATUS status{};
  EXPECT_EQ(entry(app, source, DG_CONTROL, DAT_STATUS, MSG_GET, &status), TWRC_SUCCESS);
  EXPECT_EQ(entry(app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, source), TWRC_SUCCESS);
  EXPECT_EQ(entry(app, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &none), TWRC_SUCCESS);
}

}  // namespace
}  // namespace drivertests

namespace drivertests {
namespace {

// Discovery asks the standard question of every library and the device list only of ours.
TEST(Manager, AsksEachLibraryWithTheApplicationAsOriginAndListsOneDeviceWithoutAList) {
  TwainTestSession session(TwainTestSession::SourceFile{test_support::FixturePath("single-device-source/SingleDevice.ds")});
  session.OpenManager();
  EXPECT_EQ(ListSources(session), std::vector<std::string>{"Single Device"});
  using TextProc = const char* (*)();
  using FlagProc = bool (*)();
  // The fixture's own exports report the name of the last origin that queried it and whether any
  // query came without an origin.
  EXPECT_STREQ(session.dsLibrary().Entry<TextProc>("SingleDevice_LastAsker")(), "Driver tests");
  EXPECT_FALSE(session.dsLibrary().Entry<FlagProc>("SingleDevice_AskedWithoutOrigin")())
      << "a foreign source may not cope with a null origin";
}

TEST(Manager, TakesEveryDeviceOfALibraryThatListsThem) {
  // The virtual scanner answers MSG_GET with its first device and lists all three.
  TwainTestSession session(kThreeDevices);
  auto entry = session.dsLibrary().Entry<DSENTRYPROC>("DS_Entry");
  TW_IDENTITY app = session.app();
  TW_IDENTITY first{};
  // DS_Entry is called directly, before the manager opens, to show that MSG_GET answers only the
  // first device while the manager still lists all three.
  ASSERT_EQ(entry(&app, DG_CONTROL, DAT_IDENTITY, MSG_GET, &first), TWRC_SUCCESS);
  EXPECT_STREQ(first.ProductName, "Flatbed A");
  session.OpenManager();
  EXPECT_EQ(ListSources(session), (std::vector<std::string>{"Flatbed A", "Feeder B", "Camera C"}));
}

}  // namespace
}  // namespace drivertests
