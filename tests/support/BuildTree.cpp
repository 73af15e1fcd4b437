/*
 * Locations in the build tree, taken from macros the build defines. Each function except
 * FixturePath returns a string literal, joined at compile time where a file name is appended, so
 * callers may keep the pointer. FixturePath joins its name at run time.
 */
#include "support/BuildTree.h"

namespace test_support {

const char* BuildDir() { return SCANBENCH_BUILD_DIR; }
const char* LibDir() { return SCANBENCH_LIB_DIR; }
const char* TwainSourceDir() { return SCANBENCH_TWAIN_SOURCE_DIR; }
const char* VirtualScannerDir() { return SCANBENCH_VIRTUAL_SCANNER_DIR; }
const char* ScanProgram() { return SCANBENCH_BIN_DIR "/scanbench-scan"; }
const char* CMakeCommand() { return SCANBENCH_CMAKE_COMMAND; }
const char* NoSaneBackendsDir() { return SCANBENCH_TEST_ARTEFACTS_DIR "/no-sane-backends"; }
const char* NoWiaDevicesConfig() { return SCANBENCH_TEST_ARTEFACTS_DIR "/wia-no-devices.conf"; }
std::string FixturePath(const std::string& name) { return std::string(SCANBENCH_TEST_FIXTURES_DIR) + "/" + name; }

}  // namespace test_support
