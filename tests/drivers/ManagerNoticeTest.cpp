// Which manager entry a source sends its notices to.
#include "platform/Module.h"
#include "source-kit/ManagerNotice.h"
#include "source-kit/SourceMemory.h"

#include <gtest/gtest.h>
#include "support/BuildTree.h"

namespace virtualscanner {
namespace {

TW_UINT16 GivenEntry(TW_IDENTITY*, TW_IDENTITY*, TW_UINT32, TW_UINT16, TW_UINT16, TW_MEMREF) { return TWRC_SUCCESS; }

TEST(ManagerNotice, GoesToTheEntryHandedOverElseToTheManagerLoadedInTheProcess) {
  // The application loaded the manager privately; the source was never told its entry.
  platform::Module manager = platform::Module::Load(std::string(test_support::LibDir()) + "/libtwaindsm.so.2");
  SetManagerEntryPoints(nullptr);
  EXPECT_EQ(ManagerEntry(), manager.Entry<DSMENTRYPROC>("DSM_Entry"));

  const TW_ENTRYPOINT given{sizeof(TW_ENTRYPOINT), &GivenEntry, nullptr, nullptr, nullptr, nullptr};
  SetManagerEntryPoints(&given);
  EXPECT_EQ(ManagerEntry(), &GivenEntry);
  SetManagerEntryPoints(nullptr);
}

}  // namespace
}  // namespace virtualscanner
