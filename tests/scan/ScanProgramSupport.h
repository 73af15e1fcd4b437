// Running the built scan command as a child process against our manager and the virtual
// scanner in a private folder: the devices are written to a file the virtual scanner reads
// through the environment, the manager is pointed at the folder the same way, and the child
// runs inside the folder so default batch names land there.
#pragma once

#include "support/LibraryTest.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace scantest {

struct ScanRun {
  int exitCode = -1;
  std::string out;
  std::string err;
  std::int64_t peakResidentBytes = 0;  // the program's peak resident size (its whole run)
};

class ScanProgramTest : public test_support::LibraryTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  void UseDevices(const std::string& config);
  // Runs the program with `arguments` and waits for it. `whileRunning`, when given, is called
  // with the child's process id and the path of its stderr file once it has started.
  ScanRun Run(const std::vector<std::string>& arguments,
              const std::function<void(int pid, const std::filesystem::path& errFile)>& whileRunning = {});
  // The names in the folder other than the test's own files (the source link and device list).
  std::vector<std::string> OutputNames() const;
  std::string ReadFile(const std::string& name) const;

  std::filesystem::path fFolder;
  // What the child reads on standard input (never the test's own terminal).
  std::string fInput;
};

// A PNM file's header and samples as stored.
struct PnmImage {
  std::string magic;
  int width = 0, height = 0, maxValue = 0;
  std::vector<std::uint8_t> data;
  std::size_t RowBytes() const;
};
PnmImage ParsePnm(const std::string& bytes);

}  // namespace scantest
