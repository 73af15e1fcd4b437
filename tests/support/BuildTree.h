// Where this build tree put what the tests and benchmarks load at run time: the product's
// libraries and sources, the test fixtures, the scan program. The paths live in one compiled
// file rather than in every test's compile flags, so the objects of the tests do not depend on
// where the checkout lies and a compiler cache serves them to every clone.
#pragma once

#include <string>

namespace test_support {

const char* BuildDir();
const char* LibDir();
// The folder our manager walks for sources, laid out as installed (one .ds file per virtual
// device, and the SANE source), and the folder of the virtual scanner file that offers every
// device a test lists in its configuration file.
const char* TwainSourceDir();
const char* VirtualScannerDir();
const char* ScanProgram();
const char* CMakeCommand();
// A SANE configuration folder with no backend, and a WIA service configuration with no device.
const char* NoSaneBackendsDir();
const char* NoWiaDevicesConfig();
// A file or folder the tests' own fixture targets put under the build tree's fixture folder.
std::string FixturePath(const std::string& name);

}  // namespace test_support
