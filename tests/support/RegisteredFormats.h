// Every format of the library in a registry of the test's own, built once per process, for
// tests that write or name formats without building the whole library.
#pragma once

#include "formats/RegisterFormats.h"
#include "io/FileFormatRegistry.h"

namespace test_support {

inline const TOVFileFormats& RegisteredFormats() {
  static const TOVFileFormats formats = [] {
    TOVFileFormats registry;
    RegisterFileFormats(registry);
    return registry;
  }();
  return formats;
}

}  // namespace test_support
