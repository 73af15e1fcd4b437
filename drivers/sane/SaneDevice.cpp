/*
 * Wraps one open SANE handle so that every call which may wait on the device runs on the device's
 * own call thread under a limit for its kind, with inputs and outputs passed through a shared
 * CallStage that outlives the caller when a call is left behind. Open and the destructor take the
 * runtime's backend-call lock around sane_open and sane_close. Option values go through Control,
 * which answers GET_VALUE from values KeptValue reads in one hand-over, and which drops them and
 * the name index on any set, start or cancel. Once a call or a cancel overstays, Abandon clears
 * handle_ and later calls fail at once with kStatusNoAnswer.
 */
#include "SaneDevice.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

namespace sanecommon {
namespace {

// How long one read call keeps gathering what the backend delivers before it hands it over.
constexpr auto kGatherSlice = std::chrono::milliseconds(50);

// Keeps the shared object holding this code mapped for the rest of the process: a helper
// thread still inside a backend must find its code when the backend returns, even after the
// program has unloaded the source.
void PinThisLibrary() {
  Dl_info info{};
  // dladdr names the shared object holding this function; RTLD_NOLOAD only raises the flags of an
  // object already loaded, it never loads a new one. When no file is named, nothing is pinned.
  if (dladdr(reinterpret_cast<void*>(&PinThisLibrary), &info) == 0 || info.dli_fname == nullptr) return;
  // The handle is deliberately kept: RTLD_NODELETE already makes the mapping permanent.
  (void)dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

// Fixed-point words carry 16 fraction bits, so 0x18000 becomes 1.5; integer and boolean words pass
// as their plain value.
double FromWord(SANE_Value_Type type, SANE_Word word) {
  return type == SANE_TYPE_FIXED ? SANE_UNFIX(word) : static_cast<double>(word);
}

// Any nonzero value is true for a boolean; integers round to nearest with halves away from zero,
// so 2.5 gives 3 and -2.5 gives -3.
SANE_Word ToWord(SANE_Value_Type type, double value) {
  if (type == SANE_TYPE_FIXED) return SANE_FIX(value);
  if (type == SANE_TYPE_BOOL) return value != 0 ? SANE_TRUE : SANE_FALSE;
  return static_cast<SANE_Word>(std::lround(value));
}

// A null descriptor counts as not numeric, so callers may pass Descriptor's result unchecked.
bool IsNumeric(const SANE_Option_Descriptor* d) {
  return d != nullptr && (d->type == SANE_TYPE_INT || d->type == SANE_TYPE_FIXED || d->type == SANE_TYPE_BOOL);
}

}  // namespace

std::string StatusText(SANE_Status status) {
  // The no-answer status gets its own text before sane_strstatus is asked; a null text from SANE
  // becomes a fixed one.
  if (status == kStatusNoAnswer) return "the device stopped answering";
  const char* text = sane_strstatus(status);
  return text != nullptr ? text : "unknown SANE status";
}

std::unique_ptr<SaneDevice> SaneDevice::Open(std::shared_ptr<SaneRuntime> runtime, const std::string& name,
                                             SANE_Status& status) {
  if (runtime == nullptr) {
    status = SANE_STATUS_INVAL;
    return nullptr;
  }
  // One limit bounds both the wait for the backend-call lock and sane_open itself, so an open may
  // take up to about twice the Open patience.
  const auto patience = PatienceFor(SaneCallKind::Open);
  auto backendCalls = runtime->LockBackendCalls(patience);
  if (!backendCalls.owns_lock()) {
    status = kStatusNoAnswer;  // another call into the backends holds them that long
    return nullptr;
  }
  auto calls = std::make_unique<SaneCallThread>();
  // The lambda holds the stage and a copy of the name by value: an open left behind writes its
  // handle into the stage, never into this frame.
  auto stage = std::make_shared<CallStage>();
  const bool returned = calls->Run(
      [stage, name] {
        SANE_Handle handle = nullptr;
        stage->status = sane_open(name.c_str(), &handle);
        stage->handle = handle;
      },
      patience);
  // Released whether or not sane_open returned, so an open left behind does not keep other callers
  // from the backends.
  backendCalls.unlock();
  if (!returned) {
    // The open left behind may return into this code later; dropping `calls` here leaves its
    // thread behind with the backend.
    PinThisLibrary();
    status = kStatusNoAnswer;
    return nullptr;
  }
  status = stage->status;
  if (status != SANE_STATUS_GOOD || stage->handle == nullptr) {
    // A GOOD status with no handle is turned into INVAL, so a caller never sees nullptr together
    // with GOOD.
    if (status == SANE_STATUS_GOOD) status = SANE_STATUS_INVAL;
    return nullptr;
  }
  // Reads stay blocking (SANE's default): in non-blocking mode some backends lose data unless
  // a select fd is polled before each read.
  return std::unique_ptr<SaneDevice>(new SaneDevice(std::move(runtime), std::move(calls), std::move(stage), name));
}

// handle_ is read from stage_, which works because stage_ is declared, and so initialized, before
// handle_. The stage keeps its own copy for staged calls after handle_ is cleared.
SaneDevice::SaneDevice(std::shared_ptr<SaneRuntime> runtime, std::unique_ptr<SaneCallThread> calls,
                       std::shared_ptr<CallStage> stage, std::string name)
    : runtime_(std::move(runtime)),
      calls_(std::move(calls)),
      stage_(std::move(stage)),
      handle_(stage_->handle),
      name_(std::move(name)) {}

SaneDevice::~SaneDevice() {
  if (handle_ == nullptr) return;
  // A running page is cancelled before closing; a cancel that overstays hands the close to the
  // cancel's helper thread.
  if (scanning_ && !Cancel()) return;  // abandoned: the helper thread closes it
  auto backendCalls = runtime_->LockBackendCalls(PatienceFor(SaneCallKind::Settings));
  // The close waits at most the Settings limit for the lock; should sane_close itself overstay,
  // Call abandons the handle.
  if (!backendCalls.owns_lock()) return;  // left open rather than closed alongside another call
  Call(SaneCallKind::Settings, [](CallStage& stage, int, SANE_Action, std::size_t) {
    sane_close(stage.handle);
    return SANE_STATUS_GOOD;
  });
}

// Const because Call, itself const, abandons on any overstay. Only handle_ and scanning_ change;
// the stage and call thread stay as they are for the call still inside the backend.
void SaneDevice::Abandon() const {
  PinThisLibrary();
  handle_ = nullptr;
  scanning_ = false;
}

SANE_Status SaneDevice::Call(SaneCallKind kind, StagedCall call, int index, SANE_Action action,
                             std::size_t size) const {
  if (handle_ == nullptr) return kStatusNoAnswer;
  // The lambda holds stage_ by value and `call` is a plain function pointer, so a call left behind
  // reaches only the stage. stage_->status is read only after Run reports a return.
  if (!calls_->Run([stage = stage_, call, index, action, size] { stage->status = call(*stage, index, action, size); },
                   PatienceFor(kind))) {
    Abandon();
    return kStatusNoAnswer;
  }
  return stage_->status;
}

void SaneDevice::ForgetOptions() const {
  // -1 marks the count as unread; an empty name index makes Find rebuild it.
  optionCount_ = -1;
  valuesKept_ = false;
  keptValues_.clear();
  indexByName_.clear();
}

const std::vector<std::uint8_t>* SaneDevice::KeptValue(int index) const {
  if (!valuesKept_) {
    // OptionCount reads option 0 through Control, which never consults kept values for index 0, so
    // this does not recurse; it may abandon the handle, hence the check next.
    const int count = OptionCount();
    if (handle_ == nullptr) return nullptr;
    stage_->keptIndexes.clear();
    stage_->keptValues.clear();
    // Descriptors are read on the caller's thread and the value buffers sized there, so the
    // hand-over only fills them. Read-only, inactive, button and group options are left out and
    // always asked for afresh.
    for (int i = 1; i < count; ++i) {
      const SANE_Option_Descriptor* d = sane_get_option_descriptor(handle_, i);
      if (d == nullptr || !SANE_OPTION_IS_ACTIVE(d->cap) || !SANE_OPTION_IS_SETTABLE(d->cap) || d->size <= 0 ||
          d->type == SANE_TYPE_BUTTON || d->type == SANE_TYPE_GROUP)
        continue;
      stage_->keptIndexes.push_back(i);
      stage_->keptValues.emplace_back(static_cast<std::size_t>(d->size));
    }
    // One hand-over reads every kept option; each keeps its own status, and the staged call itself
    // always reports GOOD.
    const SANE_Status status = Call(SaneCallKind::Settings, [](CallStage& stage, int, SANE_Action, std::size_t) {
      stage.keptStatuses.assign(stage.keptIndexes.size(), SANE_STATUS_INVAL);
      for (std::size_t k = 0; k < stage.keptIndexes.size(); ++k)
        stage.keptStatuses[k] = sane_control_option(stage.handle, stage.keptIndexes[k], SANE_ACTION_GET_VALUE,
                                                    stage.keptValues[k].data(), nullptr);
      return SANE_STATUS_GOOD;
    });
    // Only an overstayed hand-over fails here; valuesKept_ stays false, so nothing is cached.
    if (status != SANE_STATUS_GOOD) return nullptr;
    // Indexed by option index; an option whose read failed stays empty and is asked of the backend
    // directly. A count of 0 leaves the vector empty.
    keptValues_.assign(static_cast<std::size_t>(std::max(count, 0)), std::nullopt);
    for (std::size_t k = 0; k < stage_->keptIndexes.size(); ++k)
      if (stage_->keptStatuses[k] == SANE_STATUS_GOOD)
        keptValues_[static_cast<std::size_t>(stage_->keptIndexes[k])] = std::move(stage_->keptValues[k]);
    valuesKept_ = true;
  }
  // With a count of 10, index 10 and above find nothing, as does index 0, the count itself.
  if (index <= 0 || static_cast<std::size_t>(index) >= keptValues_.size() || !keptValues_[static_cast<std::size_t>(index)])
    return nullptr;
  return &*keptValues_[static_cast<std::size_t>(index)];
}

SANE_Status SaneDevice::Control(int index, SANE_Action action, void* value, std::size_t size, SANE_Int* info) const {
  if (handle_ == nullptr) return kStatusNoAnswer;
  if (action == SANE_ACTION_GET_VALUE && index > 0 && value != nullptr && size > 0) {
    // A kept value serves only a request no larger than it: a 4-byte value does not answer an
    // 8-byte request, which goes to the backend.
    if (const std::vector<std::uint8_t>* kept = KeptValue(index); kept != nullptr && kept->size() >= size) {
      std::memcpy(value, kept->data(), size);
      if (info != nullptr) *info = 0;
      return SANE_STATUS_GOOD;
    }
    // KeptValue may have abandoned the handle while reading.
    if (handle_ == nullptr) return kStatusNoAnswer;
  }
  // Setting one option may change others' values, their activity and the count, so everything read
  // is forgotten before the set.
  if (action != SANE_ACTION_GET_VALUE) ForgetOptions();
  std::vector<std::uint8_t>& bytes = stage_->bytes;
  // The stage buffer only grows; the backend reads and writes the stage, never the caller's
  // `value`.
  if (bytes.size() < size) bytes.resize(size);
  if (value != nullptr && size > 0) std::memcpy(bytes.data(), value, size);
  const SANE_Status status = Call(
      SaneCallKind::Settings,
      [](CallStage& stage, int index, SANE_Action action, std::size_t size) {
        stage.info = 0;
        return sane_control_option(stage.handle, index, action, size > 0 ? stage.bytes.data() : nullptr, &stage.info);
      },
      index, action, value != nullptr ? size : 0);
  // After no answer the stage may still be written by the call left behind, so nothing is copied
  // back; any other status, errors included, copies the stage back.
  if (status == kStatusNoAnswer) return status;
  // A backend may round a value it sets, and says so with SANE_INFO_INEXACT.
  if (value != nullptr && size > 0) std::memcpy(value, stage_->bytes.data(), size);
  if (info != nullptr) *info = stage_->info;
  return status;
}

int SaneDevice::OptionCount() const {
  // Option 0's value is the count; a failed read returns 0 uncached, so the next call asks again.
  if (optionCount_ >= 0) return optionCount_;
  SANE_Int count = 0;
  if (Control(0, SANE_ACTION_GET_VALUE, &count, sizeof count, nullptr) != SANE_STATUS_GOOD) return 0;
  optionCount_ = count;
  return count;
}

const SANE_Option_Descriptor* SaneDevice::Descriptor(int index) const {
  if (handle_ == nullptr || index <= 0 || index >= OptionCount()) return nullptr;
  return sane_get_option_descriptor(handle_, index);
}

// The index is built once per option generation. An empty result is rebuilt on every call, since
// empty marks unread.
std::optional<int> SaneDevice::Find(std::string_view name) const {
  if (indexByName_.empty()) {
    const int count = OptionCount();
    // The loop stops should OptionCount have abandoned the handle.
    for (int i = 1; i < count && handle_ != nullptr; ++i) {
      const SANE_Option_Descriptor* d = sane_get_option_descriptor(handle_, i);
      if (d != nullptr && d->name != nullptr) indexByName_.emplace_back(d->name, i);
    }
    // Of two options of one name the first stays first, as a search from the front finds it.
    std::stable_sort(indexByName_.begin(), indexByName_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  // lower_bound lands on the first of equal names: options "mode" at 3 and 7 give 3.
  const auto at = std::lower_bound(indexByName_.begin(), indexByName_.end(), name,
                                   [](const auto& entry, std::string_view n) { return entry.first < n; });
  if (at == indexByName_.end() || at->first != name) return std::nullopt;
  return at->second;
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
  if (!IsNumeric(d) || !SANE_OPTION_IS_ACTIVE(d->cap) || d->size < static_cast<SANE_Int>(sizeof(SANE_Word)))
    return std::nullopt;
  // The whole option is read, since the backend writes every element: a 12-byte option takes 3
  // words, of which only the first is returned.
  std::vector<SANE_Word> words(static_cast<std::size_t>(d->size) / sizeof(SANE_Word));
  if (Control(index, SANE_ACTION_GET_VALUE, words.data(), words.size() * sizeof(SANE_Word), nullptr) != SANE_STATUS_GOOD) return std::nullopt;
  return FromWord(d->type, words[0]);
}

std::vector<double> SaneDevice::GetNumbers(int index) const {
  const SANE_Option_Descriptor* d = Descriptor(index);
  if (!IsNumeric(d) || !SANE_OPTION_IS_ACTIVE(d->cap) || d->size < static_cast<SANE_Int>(sizeof(SANE_Word))) return {};
  std::vector<SANE_Word> words(static_cast<std::size_t>(d->size) / sizeof(SANE_Word));
  if (Control(index, SANE_ACTION_GET_VALUE, words.data(), words.size() * sizeof(SANE_Word), nullptr) != SANE_STATUS_GOOD) return {};
  std::vector<double> values;
  values.reserve(words.size());
  for (const SANE_Word word : words) values.push_back(FromWord(d->type, word));
  return values;
}

std::optional<std::string> SaneDevice::GetString(int index) const {
  const SANE_Option_Descriptor* d = Descriptor(index);
  if (d == nullptr || d->type != SANE_TYPE_STRING || !SANE_OPTION_IS_ACTIVE(d->cap) || d->size <= 0)
    return std::nullopt;
  // One byte more than the option's size, kept zero, ends the string even when the backend fills
  // every byte.
  std::vector<char> text(static_cast<std::size_t>(d->size) + 1, '\0');
  if (Control(index, SANE_ACTION_GET_VALUE, text.data(), static_cast<std::size_t>(d->size), nullptr) != SANE_STATUS_GOOD) return std::nullopt;
  return std::string(text.data());
}

SANE_Status SaneDevice::SetNumber(int index, double value, SANE_Int* info) {
  const SANE_Option_Descriptor* d = Descriptor(index);
  // Activity is not checked here; the backend answers for an inactive option.
  if (!IsNumeric(d) || d->size < static_cast<SANE_Int>(sizeof(SANE_Word))) return SANE_STATUS_INVAL;
  // An array option takes the value in every element.
  std::vector<SANE_Word> words(static_cast<std::size_t>(d->size) / sizeof(SANE_Word), ToWord(d->type, value));
  return Control(index, SANE_ACTION_SET_VALUE, words.data(), words.size() * sizeof(SANE_Word), info);
}

SANE_Status SaneDevice::SetNumbers(int index, const std::vector<double>& values, SANE_Int* info) {
  const SANE_Option_Descriptor* d = Descriptor(index);
  // The count must match exactly: a 12-byte option takes 3 values.
  if (!IsNumeric(d) || d->size < static_cast<SANE_Int>(sizeof(SANE_Word)) ||
      values.size() != static_cast<std::size_t>(d->size) / sizeof(SANE_Word))
    return SANE_STATUS_INVAL;
  std::vector<SANE_Word> words;
  words.reserve(values.size());
  for (const double value : values) words.push_back(ToWord(d->type, value));
  return Control(index, SANE_ACTION_SET_VALUE, words.data(), words.size() * sizeof(SANE_Word), info);
}

SANE_Status SaneDevice::SetString(int index, const std::string& value, SANE_Int* info) {
  const SANE_Option_Descriptor* d = Descriptor(index);
  if (d == nullptr || d->type != SANE_TYPE_STRING || d->size <= 0) return SANE_STATUS_INVAL;
  // The value must leave room for the terminating zero: a size of 8 takes at most 7 characters.
  if (value.size() >= static_cast<std::size_t>(d->size)) return SANE_STATUS_INVAL;
  std::vector<char> text(static_cast<std::size_t>(d->size), '\0');
  std::memcpy(text.data(), value.data(), value.size());
  return Control(index, SANE_ACTION_SET_VALUE, text.data(), text.size(), info);
}

SANE_Status SaneDevice::SetAutomatic(int index, SANE_Int* info) {
  return Control(index, SANE_ACTION_SET_AUTO, nullptr, 0, info);
}

SANE_Status SaneDevice::Press(int index, SANE_Int* info) {
  const SANE_Option_Descriptor* d = Descriptor(index);
  if (d == nullptr || d->type != SANE_TYPE_BUTTON) return SANE_STATUS_INVAL;
  return Control(index, SANE_ACTION_SET_VALUE, nullptr, 0, info);
}

std::vector<double> SaneDevice::WordList(int index) const {
  std::vector<double> values;
  const SANE_Option_Descriptor* d = Descriptor(index);
  if (d == nullptr || d->constraint_type != SANE_CONSTRAINT_WORD_LIST || d->constraint.word_list == nullptr)
    return values;
  // Element 0 holds the count and the words follow: {3, 75, 150, 300} gives 75, 150 and 300.
  const SANE_Word count = d->constraint.word_list[0];
  for (SANE_Word i = 1; i <= count; ++i) values.push_back(FromWord(d->type, d->constraint.word_list[i]));
  return values;
}

std::vector<std::string> SaneDevice::StringList(int index) const {
  std::vector<std::string> values;
  const SANE_Option_Descriptor* d = Descriptor(index);
  if (d == nullptr || d->constraint_type != SANE_CONSTRAINT_STRING_LIST || d->constraint.string_list == nullptr)
    return values;
  // SANE ends a string list with a null pointer.
  for (const SANE_String_Const* s = d->constraint.string_list; *s != nullptr; ++s) values.emplace_back(*s);
  return values;
}

std::optional<SaneDevice::Range> SaneDevice::RangeOf(int index) const {
  const SANE_Option_Descriptor* d = Descriptor(index);
  if (d == nullptr || d->constraint_type != SANE_CONSTRAINT_RANGE || d->constraint.range == nullptr)
    return std::nullopt;
  const SANE_Range* r = d->constraint.range;
  // All three are converted by the option's type; a quant of 0 means any value in the range.
  return Range{FromWord(d->type, r->min), FromWord(d->type, r->max), FromWord(d->type, r->quant)};
}

SANE_Status SaneDevice::Parameters(SANE_Parameters& parameters) const {
  // The caller's parameters are zeroed first and replaced whenever the backend returned, even with
  // an error status.
  parameters = SANE_Parameters{};
  const SANE_Status status = Call(SaneCallKind::Settings, [](CallStage& stage, int, SANE_Action, std::size_t) {
    stage.parameters = SANE_Parameters{};
    return sane_get_parameters(stage.handle, &stage.parameters);
  });
  if (status != kStatusNoAnswer) parameters = stage_->parameters;
  return status;
}

SANE_Status SaneDevice::Start() {
  // A page start may change option values, so kept values and names are dropped; scanning_ is set
  // only on GOOD.
  ForgetOptions();
  stage_->heldStatus.reset();  // the end of an earlier page
  const SANE_Status status = Call(SaneCallKind::Scan, [](CallStage& stage, int, SANE_Action, std::size_t) {
    return sane_start(stage.handle);
  });
  if (status == SANE_STATUS_GOOD) scanning_ = true;
  return status;
}

// Exchange hands a held status out once; the next read asks the backend again.
std::optional<SANE_Status> SaneDevice::TakeHeldStatus() { return std::exchange(stage_->heldStatus, std::nullopt); }

SANE_Status SaneDevice::Read(std::uint8_t* data, int capacity, int& length) {
  length = 0;
  if (handle_ == nullptr) return kStatusNoAnswer;
  if (capacity <= 0) return SANE_STATUS_INVAL;
  // A held status is answered without a call into the backend.
  if (const auto held = TakeHeldStatus()) return *held;
  // The backend writes into the stage, never into the caller's buffer: a read left behind
  // may still write when the caller's buffer is long gone.
  std::vector<std::uint8_t>& bytes = stage_->bytes;
  if (bytes.size() < static_cast<std::size_t>(capacity)) bytes.resize(static_cast<std::size_t>(capacity));
  const SANE_Status status = Call(
      SaneCallKind::Scan,
      [](CallStage& stage, int capacity, SANE_Action, std::size_t) {
        // Some backends leave the length alone when they report an error.
        SANE_Int got = 0;
        const SANE_Status status = sane_read(stage.handle, stage.bytes.data(), capacity, &got);
        stage.info = got;
        return status;
      },
      capacity);
  // Any status but GOOD leaves length 0 and copies nothing.
  if (status != SANE_STATUS_GOOD) return status;
  const SANE_Int got = stage_->info;
  // The reported length is clamped: 5000 with a capacity of 4096 gives 4096, a negative count
  // gives 0.
  length = got < 0 ? 0 : got > capacity ? capacity : got;
  std::memcpy(data, bytes.data(), static_cast<std::size_t>(length));
  return status;
}

SANE_Status SaneDevice::Read(std::vector<std::uint8_t>& buffer, std::size_t offset, int capacity, int& length) {
  length = 0;
  if (handle_ == nullptr) return kStatusNoAnswer;
  // The buffer must already hold offset plus capacity bytes, since the backend writes there
  // directly.
  if (capacity <= 0 || offset + static_cast<std::size_t>(capacity) > buffer.size()) return SANE_STATUS_INVAL;
  if (const auto held = TakeHeldStatus()) return *held;
  // The backend writes into the caller's vector memory through this pointer, not into the stage.
  stage_->target = buffer.data() + offset;
  const SANE_Status status = Call(
      SaneCallKind::Scan,
      [](CallStage& stage, int capacity, SANE_Action, std::size_t) {
        // Every hand-over to the call thread costs a wake-up on both sides, and a backend that
        // feeds its reads from a pipe hands out a pipe's worth (some 16 KiB) at a time: the
        // reads are gathered here until the room is full or the device has nothing at hand.
        // The gathering stops after a short slice, so that only one read's own wait counts
        // against the call's limit, however slowly a device delivers.
        const auto until = std::chrono::steady_clock::now() + kGatherSlice;
        SANE_Int total = 0;
        SANE_Status status = SANE_STATUS_GOOD;
        // Ends when the room is full, on any status but GOOD, on a read of no bytes, or once the
        // slice has passed: a 64 KiB room fed 16 KiB at a time takes four reads if they come
        // within 50 ms.
        while (total < capacity) {
          SANE_Int got = 0;
          status = sane_read(stage.handle, stage.target + total, capacity - total, &got);
          if (status != SANE_STATUS_GOOD || got <= 0) break;
          total += std::min(got, capacity - total);
          if (std::chrono::steady_clock::now() >= until) break;
        }
        stage.info = total;
        // An error after some bytes hands those bytes out as GOOD and holds the error: EOF after
        // 10000 bytes gives GOOD with 10000, and the next Read gives EOF.
        if (status != SANE_STATUS_GOOD && total > 0) {
          stage.heldStatus = status;
          return SANE_STATUS_GOOD;
        }
        return status;
      },
      capacity);
  if (status == kStatusNoAnswer) {
    // A vector's move keeps its memory where it is: the read left behind writes into it still.
    stage_->readInto = std::move(buffer);
    buffer = std::vector<std::uint8_t>();
    return status;
  }
  if (status != SANE_STATUS_GOOD) return status;
  const SANE_Int got = stage_->info;
  length = got < 0 ? 0 : got > capacity ? capacity : got;
  return status;
}

// sane_cancel runs on a detached helper, not the call thread, which may be stuck in sane_read;
// state is reset first, so a cancel that fails still ends the page.
bool SaneDevice::Cancel(std::chrono::milliseconds patience) {
  if (handle_ == nullptr) return false;
  ForgetOptions();
  scanning_ = false;
  stage_->heldStatus.reset();
  struct Outcome {
    std::mutex mutex;
    std::condition_variable done;
    bool returned = false;
    bool abandoned = false;
  };
  auto outcome = std::make_shared<Outcome>();
  // The helper holds copies of the handle and runtime, never this object, so it may outlive the
  // device; the runtime stays alive while it runs.
  SANE_Handle handle = handle_;
  std::shared_ptr<SaneRuntime> runtime = runtime_;
  std::thread([outcome, handle, runtime] {
    sane_cancel(handle);
    std::lock_guard lock(outcome->mutex);
    outcome->returned = true;
    // Late return of an abandoned handle: nobody else will close it now.
    if (outcome->abandoned) {
      auto backendCalls = runtime->LockBackendCalls(PatienceFor(SaneCallKind::Settings));
      if (backendCalls.owns_lock()) sane_close(handle);
    }
    outcome->done.notify_all();
  }).detach();
  std::unique_lock lock(outcome->mutex);
  // The predicate is rechecked under the lock on timeout and on spurious wake-ups, so a late
  // return just before the limit still counts.
  if (outcome->done.wait_for(lock, patience, [&] { return outcome->returned; })) return true;
  // Set while still holding the mutex, so the helper, taking it afterwards, sees it and closes the
  // handle.
  outcome->abandoned = true;
  lock.unlock();
  Abandon();
  return false;
}

}  // namespace sanecommon
