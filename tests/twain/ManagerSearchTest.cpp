// Where the engine looks for the manager, and what the log says it loaded.
#include "TwainTestSupport.h"

#include "platform/FileSystem.h"
#include "twain/engine/TwainSession.h"
#include "twain/engine/TwainShortSessions.h"

#include <string>
#include <vector>
#include "support/BuildTree.h"

namespace {

using namespace twaintest;

class ManagerSearchTest : public EngineTest {
 protected:
  // The system search is a process-wide switch, so it is turned off after every test, even one
  // that fails midway, before the base fixture's tear-down runs.
  void TearDown() override {
    OVTW_SetSystemManagerSearch(false);
    EngineTest::TearDown();
  }
};

TEST_F(ManagerSearchTest, OurFolderFirstThenTheSystemsManager) {
  platform::SetSystemLibraryFolder("/opt/scanbench/lib");
  OVTW_SetSystemManagerSearch(true);
  // With the search on, the order is: the set library folder, then bare names left to the loader's
  // own search path, then /usr/local/lib. The .so.2 name comes before the plain .so in both of the
  // later places.
  EXPECT_EQ(OVTW_ManagerCandidates(),
            (std::vector<std::string>{"/opt/scanbench/lib/libtwaindsm.so", "libtwaindsm.so.2", "libtwaindsm.so",
                                      "/usr/local/lib/libtwaindsm.so.2", "/usr/local/lib/libtwaindsm.so"}));
  OVTW_SetSystemManagerSearch(false);
  EXPECT_EQ(OVTW_ManagerCandidates(), std::vector<std::string>{"/opt/scanbench/lib/libtwaindsm.so"});
}

TEST_F(ManagerSearchTest, TheLogNamesTheFileLoaded) {
  Script().sources = {Flatbed("First")};
  TOVTwainShared shared;
  TOVSourceList list;
  ASSERT_TRUE(OVTW_GetSourceList(list, &shared, 0));
  EXPECT_TRUE(LogHas("OVTW_LoadSourceManager : Load OK"));
  // The log gives the full path of the file that was loaded, here the fake manager among the test
  // fixtures.
  EXPECT_TRUE(LogHas("OVTW_LoadSourceManager : loaded " + test_support::FixturePath("fake-manager") + "/libtwaindsm.so"));
  OVTW_FreeResources(&shared, 0);
}

}  // namespace
