/*
 * Wraps one open SANE handle. Open runs sane_open under the runtime's backend-call lock. Option
 * reads and writes go through sane_control_option, turning SANE words into doubles and back. Start
 * and Read drive a scan, and Cancel stops it. Cancel runs sane_cancel on a detached thread. If
 * that call does not return in time, the object gives up its handle: the late thread closes it,
 * and this library stays mapped for that thread. The destructor closes the handle only when no
 * scan runs or cancelling came back.
 */
#include "SaneDevice.h"

#include <dlfcn.h>

#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace sanecommon {
namespace {

// Keeps the shared object holding this code mapped for the rest of the process: a helper
// thread still inside a backend must find its code when the backend returns, even after the
// program has unloaded the source.
void PinThisLibrary() {
  Dl_info info{};
  // dladdr names the shared object that holds this function; without a file name there is nothing
  // to pin.
  if (dladdr(reinterpret_cast<void*>(&PinThisLibrary), &info) == 0 || info.dli_fname == nullptr) return;
  // The handle is deliberately kept: RTLD_NODELETE already makes the mapping permanent.
  (void)dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

// A FIXED word is 16.16 fixed point, so 0x00018000 becomes 1.5; INT and BOOL words convert
// directly.
double FromWord(SANE_Value_Type type, SANE_Word word) {
  return type == SANE_TYPE_FIXED ? SANE_UNFIX(word) : static_cast<double>(word);
}

// INT values round to nearest, so 2.5 becomes 3; BOOL maps any nonzero value to SANE_TRUE.
SANE_Word ToWord(SANE_Value_Type type, double value) {
  if (type == SANE_TYPE_FIXED) return SANE_FIX(value);
  if (type == SANE_TYPE_BOOL) return value != 0 ? SANE_TRUE : SANE_FALSE;
  return static_cast<SANE_Word>(std::lround(value));
}

// BOOL counts as numeric, so GetNumber reports such an option as 0 or 1.
bool IsNumeric(const SANE_Option_Descriptor* d) {
  return d != nullptr && (d->type == SANE_TYPE_INT || d->type == SANE_TYPE_FIXED || d->type == SANE_TYPE_BOOL);
}

}  // namespace

std::string StatusText(SANE_Status status) {
  const char* text = sane_strstatus(status);
  return text != nullptr ? text : "unknown SANE status";
}

std::unique_ptr<SaneDevice> SaneDevice::Open(std::shared_ptr<SaneRuntime> runtime, const std::string& name,
                                             SANE_Status& status) {
  // A missing runtime is reported as SANE_STATUS_INVAL, and no device is made.
  if (runtime == nullptr) {
    status = SANE_STATUS_INVAL;
    return nullptr;
  }
  SANE_Handle handle = nullptr;
  {
    // The lock is held only for sane_open and is released before the object is built.
    auto backendCalls = runtime->LockBackendCalls();
    status = sane_open(name.c_str(), &handle);
  }
  if (status != SANE_STATUS_GOOD || handle == nullptr) {
    // A backend that reports success without a handle still yields INVAL, so the caller never sees
    // GOOD with nullptr.
    if (status == SANE_STATUS_GOOD) status = SANE_STATUS_INVAL;
    return nullptr;
  }
  // Reads stay blocking (SANE's default): in non-blocking mode some backends lose data unless
  // a select fd is polled before each read.
  return std::unique_ptr<SaneDevice>(new SaneDevice(std::move(runtime), handle, name));
}

SaneDevice::~SaneDevice() {
  if (handle_ == nullptr) return;
  // When Cancel times out it has cleared handle_ and handed closing to its own thread, so closing
  // here is skipped.
  if (scanning_ && !Cancel()) return;  // abandoned: the helper thread closes it
  auto backendCalls = runtime_->LockBackendCalls();
  sane_close(handle_);
}

// Every option call passes through here. A handle cleared by an abandoned cancel gives IO_ERROR,
// and the flags go through a local so that info may be null.
SANE_Status SaneDevice::Control(int index, SANE_Action action, void* value, SANE_Int* info) const {
  if (handle_ == nullptr) return SANE_STATUS_IO_ERROR;
  SANE_Int flags = 0;
  const SANE_Status status = sane_control_option(handle_, index, action, value, &flags);
  if (info != nullptr) *info = flags;
  return status;
}

int SaneDevice::OptionCount() const {
  SANE_Int count = 0;
  // Option 0 holds the option count; a failed read gives 0, which makes every index invalid.
  if (Control(0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD) return 0;
  return count;
}

const SANE_Option_Descriptor* SaneDevice::Descriptor(int index) const {
  // Index 0 is the count option itself and is excluded, as is any index past the count.
  if (handle_ == nullptr || index <= 0 || index >= OptionCount()) return nullptr;
  return sane_get_option_descriptor(handle_, index);
}

// With a null handle the count is 0, so the loop never reaches sane_get_option_descriptor; the
// first option with the name wins.
std::optional<int> SaneDevice::Find(std::string_view name) const {
  const int count = OptionCount();
  for (int i = 1; i < count; ++i) {
    const SANE_Option_Descriptor* d = sane_get_option_descriptor(handle_, i);
    if (d != nullptr && d->name != nullptr && name == d->name) return i;
  }
  return std::nullopt;
}

bool SaneDevice::IsActive(int index) const {
  const SANE_Option_Descriptor* d = Descriptor(index);
  return d != nullptr && SANE_OPTION_IS_ACTIVE(d->cap);
}

bool SaneDevice::IsSettable(int index) const {
  const SANE_Option_Descriptor* d = Descriptor(index);
  return d != nullptr && SANE_OPTION_IS_ACTIVE(d->cap) && SANE_OPTION_IS_SETTABLE(d->cap);
}

std::optional<double> SaneDevice::GetNumber(int index) const {
  const SANE_Option_Descriptor* d = Descriptor(index);
  // Inactive options and options smaller than one word give nothing.
  if (!IsNumeric(d) || !SANE_OPTION_IS_ACTIVE(d->cap) || d->size < static_cast<SANE_Int>(sizeof(SANE_Word)))
    return std::nullopt;
  // The whole array is read, because the backend writes size bytes; a size of 12 gives three
  // words, and only the first is returned.
  std::vector<SANE_Word> words(static_cast<std::size_t>(d->size) / sizeof(SANE_Word));
  if (Control(index, SANE_ACTION_GET_VALUE, words.data(), nullptr) != SANE_STATUS_GOOD) return std::nullopt;
  return FromWord(d->type, words[0]);
}

std::optional<std::string> SaneDevice::GetString(int index) const {
  const SANE_Option_Descriptor* d = Descriptor(index);
  if (d == nullptr || d->type != SANE_TYPE_STRING || !SANE_OPTION_IS_ACTIVE(d->cap) || d->size <= 0)
    return std::nullopt;
  // One byte more than size, all zero, so the text ends even when the backend fills all size
  // bytes.
  std::vector<char> text(static_cast<std::size_t>(d->size) + 1, '\0');
  if (Control(index, SANE_ACTION_GET_VALUE, text.data(), nullptr) != SANE_STATUS_GOOD) return std::nullopt;
  return std::string(text.data());
}

SANE_Status SaneDevice::SetNumber(int index, double value, SANE_Int* info) {
  const SANE_Option_Descriptor* d = Descriptor(index);
  if (!IsNumeric(d) || d->size < static_cast<SANE_Int>(sizeof(SANE_Word))) return SANE_STATUS_INVAL;
  // An array option takes the value in every element.
  std::vector<SANE_Word> words(static_cast<std::size_t>(d->size) / sizeof(SANE_Word), ToWord(d->type, value));
  return Control(index, SANE_ACTION_SET_VALUE, words.data(), info);
}

SANE_Status SaneDevice::SetString(int index, const std::string& value, SANE_Int* info) {
  const SANE_Option_Descriptor* d = Descriptor(index);
  if (d == nullptr || d->type != SANE_TYPE_STRING || d->size <= 0) return SANE_STATUS_INVAL;
  // The value must leave room for its terminator: a size of 8 takes at most 7 characters.
  if (value.size() >= static_cast<std::size_t>(d->size)) return SANE_STATUS_INVAL;
  std::vector<char> text(static_cast<std::size_t>(d->size), '\0');
  std::memcpy(text.data(), value.data(), value.size());
  return Control(index, SANE_ACTION_SET_VALUE, text.data(), info);
}

SANE_Status SaneDevice::SetAutomatic(int index, SANE_Int* info) {
  return Control(index, SANE_ACTION_SET_AUTO, nullptr, info);
}

SANE_Status SaneDevice::Press(int index, SANE_Int* info) {
  const SANE_Option_Descriptor* d = Descriptor(index);
  // Only button options are pressed, and a button takes no value.
  if (d == nullptr || d->type != SANE_TYPE_BUTTON) return SANE_STATUS_INVAL;
  return Control(index, SANE_ACTION_SET_VALUE, nullptr, info);
}

std::vector<double> SaneDevice::WordList(int index) const {
  std::vector<double> values;
  const SANE_Option_Descriptor* d = Descriptor(index);
  if (d == nullptr || d->constraint_type != SANE_CONSTRAINT_WORD_LIST || d->constraint.word_list == nullptr)
    return values;
  // The first element of a word list is its count: {3, 75, 150, 300} yields 75, 150, 300.
  const SANE_Word count = d->constraint.word_list[0];
  for (SANE_Word i = 1; i <= count; ++i) values.push_back(FromWord(d->type, d->constraint.word_list[i]));
  return values;
}

std::vector<std::string> SaneDevice::StringList(int index) const {
  std::vector<std::string> values;
  const SANE_Option_Descriptor* d = Descriptor(index);
  if (d == nullptr || d->constraint_type != SANE_CONSTRAINT_STRING_LIST || d->constraint.string_list == nullptr)
    return values;
  // The string list ends at a null pointer.
  for (const SANE_String_Const* s = d->constraint.string_list; *s != nullptr; ++s) values.emplace_back(*s);
  return values;
}

std::optional<SaneDevice::Range> SaneDevice::RangeOf(int index) const {
  const SANE_Option_Descriptor* d = Descriptor(index);
  if (d == nullptr || d->constraint_type != SANE_CONSTRAINT_RANGE || d->constraint.range == nullptr)
    return std::nullopt;
  const SANE_Range* r = d->constraint.range;
  // min, max and quant are all converted with the option's own type.
  return Range{FromWord(d->type, r->min), FromWord(d->type, r->max), FromWord(d->type, r->quant)};
}

SANE_Status SaneDevice::Parameters(SANE_Parameters& parameters) const {
  if (handle_ == nullptr) return SANE_STATUS_IO_ERROR;
  // Cleared first, so a failed call leaves no stale values behind.
  parameters = SANE_Parameters{};
  return sane_get_parameters(handle_, &parameters);
}

SANE_Status SaneDevice::Start() {
  if (handle_ == nullptr) return SANE_STATUS_IO_ERROR;
  const SANE_Status status = sane_start(handle_);
  // scanning_ is set only after a successful start; the destructor relies on it to decide whether
  // to cancel.
  if (status == SANE_STATUS_GOOD) scanning_ = true;
  return status;
}

SANE_Status SaneDevice::Read(std::uint8_t* data, int capacity, int& length) {
  length = 0;
  if (handle_ == nullptr) return SANE_STATUS_IO_ERROR;
  // Some backends leave the length alone when they report an error.
  SANE_Int got = 0;
  const SANE_Status status = sane_read(handle_, data, capacity, &got);
  // On success the length is clamped to [0, capacity]: with capacity 4096, a reported 5000 becomes
  // 4096 and -1 becomes 0. On an error it stays 0.
  if (status == SANE_STATUS_GOOD) length = got < 0 ? 0 : got > capacity ? capacity : got;
  return status;
}

bool SaneDevice::Cancel(std::chrono::milliseconds patience) {
  if (handle_ == nullptr) return false;
  // Cleared up front, so the device counts as not scanning even when the cancel is abandoned.
  scanning_ = false;
  struct Outcome {
    std::mutex mutex;
    std::condition_variable done;
    bool returned = false;
    bool abandoned = false;
  };
  // The outcome is shared, because the thread may outlive this call and this object.
  auto outcome = std::make_shared<Outcome>();
  // Copies of the handle and runtime, so the thread never touches this object.
  SANE_Handle handle = handle_;
  std::shared_ptr<SaneRuntime> runtime = runtime_;
  std::thread([outcome, handle, runtime] {
    sane_cancel(handle);
    std::lock_guard lock(outcome->mutex);
    outcome->returned = true;
    // Late return of an abandoned handle: nobody else will close it now.
    if (outcome->abandoned) {
      // Closing takes the same backend-call lock as opening and the destructor.
      auto backendCalls = runtime->LockBackendCalls();
      sane_close(handle);
    }
    outcome->done.notify_all();
  }).detach();
  std::unique_lock lock(outcome->mutex);
  // True when sane_cancel came back within patience.
  if (outcome->done.wait_for(lock, patience, [&] { return outcome->returned; })) return true;
  // abandoned is set under the mutex that the thread takes, so only one side closes the handle:
  // either this object or the late thread.
  outcome->abandoned = true;
  lock.unlock();
  PinThisLibrary();
  // With no handle, later calls report IO_ERROR or nothing, and the destructor closes nothing.
  handle_ = nullptr;
  return false;
}

}  // namespace sanecommon
