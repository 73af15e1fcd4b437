/*
 * Loads the system math library through Module, finds symbols in it by name, and checks that
 * moving from or unloading a Module leaves it empty and unable to resolve anything. Failed loads
 * are checked both through TryLoad, which fills an error string, and through Load, which throws
 * ModuleLoadError. The string and the exception carry the same text, naming the quoted path and
 * the loader's reason.
 */
#include "platform/Module.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#include "support/TempFolder.h"

using namespace platform;

namespace {
constexpr const char* kMathLibrary = "libm.so.6";
}

TEST(Module, LoadsARealLibraryAndFindsItsSymbols) {
  Module math = Module::Load(kMathLibrary);
  ASSERT_TRUE(math);
  EXPECT_EQ(math.path(), kMathLibrary);
  // Entry resolves the name and returns it as the requested function-pointer type; cos(0.0) == 1.0
  // shows it is the real function.
  auto cosine = math.Entry<double (*)(double)>("cos");
  ASSERT_NE(cosine, nullptr);
  EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
  EXPECT_EQ(math.Symbol("no_such_symbol_in_libm"), nullptr);
  EXPECT_EQ(math.Symbol(nullptr), nullptr);

  Module moved = std::move(math);
  // A moved-from Module tests false and resolves nothing.
  EXPECT_FALSE(math);  // NOLINT(bugprone-use-after-move): the moved-from state is the point
  EXPECT_EQ(math.Symbol("cos"), nullptr);
  EXPECT_TRUE(moved);
  moved.Unload();
  EXPECT_FALSE(moved);
  EXPECT_EQ(moved.Symbol("cos"), nullptr);
}

TEST(Module, FailuresNameThePathAndTheLoadersReason) {
  const std::string missing = "/nonexistent/folder/libnothing.so";
  test_support::TempFolder folder("module-test");
  const std::string notALibrary = (folder.Path() / "NotALibrary.txt").string();
  std::ofstream(notALibrary) << "a text file, not a shared object\n";
  struct Case {
    std::string path;
    std::string reasonFragment;
  };
  const Case cases[] = {
      {missing, "No such file"},
      {notALibrary, "NotALibrary.txt"},  // the loader names the file it could not use
      {"", "no path"},                  // never the running program itself
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string error;
    Module module = Module::TryLoad(c.path, error);
    EXPECT_FALSE(module);
    // The path is quoted in single quotes, for example '/nonexistent/folder/libnothing.so', and an
    // empty path shows as ''.
    EXPECT_NE(error.find("'" + c.path + "'"), std::string::npos) << error;
    EXPECT_NE(error.find(c.reasonFragment), std::string::npos) << error;
    try {
      Module::Load(c.path);
      ADD_FAILURE() << "Load did not throw";
    } catch (const ModuleLoadError& e) {
      // The thrown message must equal TryLoad's error text for the same path.
      EXPECT_EQ(std::string(e.what()), error);
    }
  }
}
