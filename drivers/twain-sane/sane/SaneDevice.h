// One open SANE device: the handle (closed by the destructor), its options by name, and the
// calls of a scan. Numbers cross this interface as doubles whatever the option's type (integer,
// fixed point or boolean), strings as std::string.
//
// A backend's sane_cancel in the middle of a page may never return. Cancel therefore runs it on
// a helper thread and waits a bounded time; a handle whose cancel did not come back is
// abandoned: every later call fails, and the helper thread closes it if the backend ever
// returns. The SANE runtime and this code stay loaded until then.
#pragma once

#include "SaneRuntime.h"
#include "SaneStatus.h"

#include <sane/sane.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sanecommon {

class SaneDevice {
 public:
  // Opens `name`; nullptr with `status` set when SANE refuses.
  static std::unique_ptr<SaneDevice> Open(std::shared_ptr<SaneRuntime> runtime, const std::string& name,
                                          SANE_Status& status);
  ~SaneDevice();
  SaneDevice(const SaneDevice&) = delete;
  SaneDevice& operator=(const SaneDevice&) = delete;

  const std::string& Name() const { return name_; }

  // ---- Options --------------------------------------------------------------------------
  int OptionCount() const;
  const SANE_Option_Descriptor* Descriptor(int index) const;  // nullptr outside 1..count-1
  // The index of the option named `name` (SANE's well-known names: "resolution", "mode", ...).
  std::optional<int> Find(std::string_view name) const;
  bool IsActive(int index) const;
  bool IsSettable(int index) const;

  // The first value of a numeric option (word lists and arrays included).
  std::optional<double> GetNumber(int index) const;
  std::optional<std::string> GetString(int index) const;
  // Set a value; `info` receives SANE's SANE_INFO_* flags (INEXACT, RELOAD_OPTIONS, ...).
  SANE_Status SetNumber(int index, double value, SANE_Int* info = nullptr);
  SANE_Status SetString(int index, const std::string& value, SANE_Int* info = nullptr);
  SANE_Status SetAutomatic(int index, SANE_Int* info = nullptr);
  SANE_Status Press(int index, SANE_Int* info = nullptr);  // button options

  // Choices of a constrained option as numbers (word list or range min/max/quant) or strings.
  std::vector<double> WordList(int index) const;
  std::vector<std::string> StringList(int index) const;
  struct Range {
    double min = 0, max = 0, quant = 0;
  };
  std::optional<Range> RangeOf(int index) const;

  // ---- Scanning ---------------------------------------------------------------------------
  SANE_Status Parameters(SANE_Parameters& parameters) const;
  SANE_Status Start();
  // Reads at most `capacity` bytes; `length` is what arrived (0 with any status but GOOD).
  SANE_Status Read(std::uint8_t* data, int capacity, int& length);
  // Ends the running page or batch. False when the backend did not return within `patience`:
  // the handle is then abandoned (see above).
  bool Cancel(std::chrono::milliseconds patience = kCancelPatience);
  bool Abandoned() const { return handle_ == nullptr; }
  // A page or batch was started and not cancelled since.
  bool Scanning() const { return scanning_; }

  static constexpr std::chrono::milliseconds kCancelPatience{5000};

 private:
  SaneDevice(std::shared_ptr<SaneRuntime> runtime, SANE_Handle handle, std::string name)
      : runtime_(std::move(runtime)), handle_(handle), name_(std::move(name)) {}
  SANE_Status Control(int index, SANE_Action action, void* value, SANE_Int* info) const;

  std::shared_ptr<SaneRuntime> runtime_;
  SANE_Handle handle_;
  std::string name_;
  bool scanning_ = false;  // sane_start succeeded and no cancel followed
};

}  // namespace sanecommon
