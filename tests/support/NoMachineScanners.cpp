// Every test program starts without the scanners of the machine it runs on: SANE finds no
// backend and the WIA service offers no device, unless the environment (or a test, later) names
// its own. Network backends probing a machine without a network can take minutes, and what a
// test sees must not depend on what is plugged in. Programs the tests start inherit this.
#include <cstdlib>
#include "support/BuildTree.h"

namespace {

const bool kInstalled = [] {
  setenv("SANE_CONFIG_DIR", test_support::NoSaneBackendsDir(), 0);
  setenv("SCANBENCH_WIA_CONFIG", test_support::NoWiaDevicesConfig(), 0);
  return true;
}();

}  // namespace
