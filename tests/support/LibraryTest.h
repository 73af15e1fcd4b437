// The shared fixture of every suite that loads, saves or reads settings: each test starts
// from a freshly built library (settings at their defaults, every format registered) and
// tears it down after, exactly as the program does.
#pragma once

#include "library/Library.h"

#include <gtest/gtest.h>

#include <memory>

namespace test_support {

class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override { library_ = std::make_unique<TOVLibrary>(); }
  void TearDown() override { library_.reset(); }

  TOVLibrary& Library() { return *library_; }

 private:
  std::unique_ptr<TOVLibrary> library_;
};

}  // namespace test_support
