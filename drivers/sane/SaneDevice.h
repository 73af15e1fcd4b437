// One open SANE device: the handle (closed by the destructor), its options by name, and the
// calls of a scan. Numbers cross this interface as doubles whatever the option's type (integer,
// fixed point or boolean), strings as std::string.
//
// A backend may never return from a call: a device that stops answering mid-page, a network
// scanner gone, a backend thread that died. Every call that can wait on the device runs on the
// device's own call thread (SaneCallThread.h) and is waited for at most its limit
// (SanePatience.h); one that overstays it abandons the handle: the call reports
// kStatusNoAnswer, the handle is never touched again and its thread is left behind, and every
// later call fails at once with the same status. Reading option descriptors (memory the backend
// keeps) stays on the caller's thread.
//
// sane_cancel may be called while another thread waits in sane_read (that is how a read is
// stopped), so Cancel runs it on a helper thread of its own and waits a bounded time; the
// helper closes the handle should the backend return after all. The SANE runtime and this code
// stay loaded as long as any thread may still come back into them.
//
// Every hand-over to the call thread costs a wake-up on both sides, and a source reads the
// same options many times while it sets up a scan: the values of the settable options are
// read in one hand-over and kept until anything is set, or a page is started or cancelled
// (read-only options, such as a scanner's buttons, are always asked for afresh).
#pragma once

#include "SaneCallThread.h"
#include "SanePatience.h"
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
  // Opens `name`; nullptr with `status` set when SANE refuses (kStatusNoAnswer: no answer in
  // time).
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
  // Every element of a numeric option (one for a single value); empty when it cannot be read.
  std::vector<double> GetNumbers(int index) const;
  // Set a value; `info` receives SANE's SANE_INFO_* flags (INEXACT, RELOAD_OPTIONS, ...).
  SANE_Status SetNumber(int index, double value, SANE_Int* info = nullptr);
  // An array option's elements, exactly as many as it has.
  SANE_Status SetNumbers(int index, const std::vector<double>& values, SANE_Int* info = nullptr);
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
  // The same into `buffer` from `offset` (which must hold `capacity` bytes there), without a
  // copy: the backend writes there directly. Should the read be left behind, the buffer's
  // memory goes with it (`buffer` is left empty), so the backend never writes into freed memory.
  SANE_Status Read(std::vector<std::uint8_t>& buffer, std::size_t offset, int capacity, int& length);
  // Ends the running page or batch. False when the backend did not return within `patience`
  // or the handle was abandoned before: the handle is then abandoned (see above).
  bool Cancel(std::chrono::milliseconds patience = kCancelPatience);
  // The device stopped answering (a call or a cancel overstayed its limit).
  bool Abandoned() const { return handle_ == nullptr; }
  // A page or batch was started and not cancelled since.
  bool Scanning() const { return scanning_; }

  static constexpr std::chrono::milliseconds kCancelPatience{5000};

 private:
  // What a call and its caller share: the call may outlive the caller's frame (see above).
  struct CallStage {
    SANE_Handle handle = nullptr;
    SANE_Status status = SANE_STATUS_GOOD;
    SANE_Int info = 0;
    SANE_Parameters parameters{};
    std::vector<std::uint8_t> bytes;  // what sane_read delivers, an option's value
    // The settable options read in one hand-over: their indexes, values and statuses.
    std::vector<int> keptIndexes;
    std::vector<std::vector<std::uint8_t>> keptValues;
    std::vector<SANE_Status> keptStatuses;
    std::vector<std::uint8_t> readInto;  // a caller's buffer a read left behind still writes into
    std::uint8_t* target = nullptr;      // where the running read writes
    // A status a gathered read met after some bytes had arrived: those bytes were handed out
    // with GOOD, and the next read answers this without asking the backend again.
    std::optional<SANE_Status> heldStatus;
  };
  // The held status of a gathered read, taken out.
  std::optional<SANE_Status> TakeHeldStatus();
  using StagedCall = SANE_Status (*)(CallStage&, int, SANE_Action, std::size_t);

  SaneDevice(std::shared_ptr<SaneRuntime> runtime, std::unique_ptr<SaneCallThread> calls,
             std::shared_ptr<CallStage> stage, std::string name);
  // Runs `call` on the call thread within the limit for `kind`.
  SANE_Status Call(SaneCallKind kind, StagedCall call, int index = 0, SANE_Action action = SANE_ACTION_GET_VALUE,
                   std::size_t size = 0) const;
  SANE_Status Control(int index, SANE_Action action, void* value, std::size_t size, SANE_Int* info) const;
  // The kept value of option `index`, reading every settable option's value first when none
  // is kept; nullptr for an option whose value is not kept.
  const std::vector<std::uint8_t>* KeptValue(int index) const;
  // Values and names change when anything is set, and may when a page starts or is cancelled.
  void ForgetOptions() const;
  void Abandon() const;

  std::shared_ptr<SaneRuntime> runtime_;
  std::unique_ptr<SaneCallThread> calls_;
  std::shared_ptr<CallStage> stage_;
  mutable SANE_Handle handle_;
  std::string name_;
  mutable int optionCount_ = -1;  // read once, again after a value was set
  mutable bool valuesKept_ = false;
  mutable std::vector<std::optional<std::vector<std::uint8_t>>> keptValues_;  // by option index
  mutable std::vector<std::pair<std::string, int>> indexByName_;  // sorted by name; empty: not read
  mutable bool scanning_ = false;  // sane_start succeeded and no cancel followed
};

}  // namespace sanecommon
