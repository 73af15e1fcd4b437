// A SANE backend of the tests' own, loaded by SANE's dll backend like any other
// (libsane-stall.so.1, found through LD_LIBRARY_PATH), for the faults the test backend cannot
// show on demand, and for options it does not have. Three devices of 100 x 100 grey pixels:
// - "stall:hang": sane_cancel does not return until the test releases it;
// - "stall:vanish": the device goes away after its third read (SANE_STATUS_IO_ERROR);
// - "stall:sensors": a document source with a duplex feeder, a paper sensor that reports paper
//   while a feeder is selected, brightness (integer -100..100) and contrast (fixed 0..200 %).
// With SCANBENCH_TEST_STALL_SEARCH_MS set, every device search takes that long, as a search of
// network backends does. SCANBENCH_TEST_STALL_IN names the calls of "stall:hang" that never
// return until the test releases them, as a device that stops answering: any of "open",
// "start", "read" and "parameters", comma-separated, or "search" for every device search.
// Releasing ends the stalls (and the cancel's) running then; later ones stall anew.
#include <sane/sane.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

constexpr int kSide = 100;

SANE_Device hang{"hang", "Stall", "Hanging cancel", "virtual device"};
SANE_Device vanish{"vanish", "Stall", "Vanishing", "virtual device"};
SANE_Device sensors{"sensors", "Stall", "Sensors", "virtual device"};
const SANE_Device* devices[] = {&hang, &vanish, &sensors, nullptr};

enum class Kind { Hang, Vanish, Sensors };

struct Handle {
  Kind kind = Kind::Hang;
  int reads = 0;
  int bytesLeft = 0;
  int source = 0;            // index into kSources
  SANE_Word brightness = 0;  // integer
  SANE_Word contrast = SANE_FIX(100);
};
Handle handles[3];

SANE_String_Const kSources[] = {"Flatbed", "ADF Front", "ADF Duplex", nullptr};
SANE_Range brightnessRange{-100, 100, 1};
SANE_Range contrastRange{SANE_FIX(0), SANE_FIX(200), 0};

// Option 0 is the count; the sensors device has four more.
SANE_Option_Descriptor sensorOptions[] = {
    {"source",
     "Source",
     "Document source",
     SANE_TYPE_STRING,
     SANE_UNIT_NONE,
     16,
     SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT,
     SANE_CONSTRAINT_STRING_LIST,
     {.string_list = kSources}},
    {"page-loaded",
     "Page loaded",
     "Paper in the feeder",
     SANE_TYPE_BOOL,
     SANE_UNIT_NONE,
     sizeof(SANE_Word),
     SANE_CAP_SOFT_DETECT,
     SANE_CONSTRAINT_NONE,
     {nullptr}},
    {"brightness",
     "Brightness",
     "Brightness",
     SANE_TYPE_INT,
     SANE_UNIT_NONE,
     sizeof(SANE_Word),
     SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT,
     SANE_CONSTRAINT_RANGE,
     {.range = &brightnessRange}},
    {"contrast",
     "Contrast",
     "Contrast",
     SANE_TYPE_FIXED,
     SANE_UNIT_PERCENT,
     sizeof(SANE_Word),
     SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT,
     SANE_CONSTRAINT_RANGE,
     {.range = &contrastRange}},
};
constexpr int kSensorOptions = 4;

std::atomic<int> releases{0};

// Waits until the test releases the calls stalled now.
void StallUntilReleased() {
  const int generation = releases;
  while (releases == generation) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// `call` is among the calls SCANBENCH_TEST_STALL_IN names.
bool StallsIn(const char* call) {
  const char* list = std::getenv("SCANBENCH_TEST_STALL_IN");
  if (list == nullptr) return false;
  const std::size_t length = std::strlen(call);
  for (const char* at = std::strstr(list, call); at != nullptr; at = std::strstr(at + 1, call))
    if ((at == list || at[-1] == ',') && (at[length] == '\0' || at[length] == ',')) return true;
  return false;
}
std::atomic<int> closed{0};
std::atomic<int> valueReads{0};  // GET_VALUE calls of options other than the count

SANE_Option_Descriptor countOption{"",
                                   "Number of options",
                                   "",
                                   SANE_TYPE_INT,
                                   SANE_UNIT_NONE,
                                   sizeof(SANE_Word),
                                   SANE_CAP_SOFT_DETECT,
                                   SANE_CONSTRAINT_NONE,
                                   {nullptr}};

}  // namespace

extern "C" {

SANE_Status sane_stall_init(SANE_Int* version, SANE_Auth_Callback) {
  if (version != nullptr) *version = SANE_VERSION_CODE(1, 0, 0);
  return SANE_STATUS_GOOD;
}
void sane_stall_exit() {}
SANE_Status sane_stall_get_devices(const SANE_Device*** list, SANE_Bool) {
  if (const char* ms = std::getenv("SCANBENCH_TEST_STALL_SEARCH_MS"))
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(ms)));
  if (StallsIn("search")) StallUntilReleased();
  *list = devices;
  return SANE_STATUS_GOOD;
}
SANE_Status sane_stall_open(SANE_String_Const name, SANE_Handle* handle) {
  Kind kind;
  if (std::strcmp(name, "hang") == 0) kind = Kind::Hang;
  else if (std::strcmp(name, "vanish") == 0) kind = Kind::Vanish;
  else if (std::strcmp(name, "sensors") == 0) kind = Kind::Sensors;
  else return SANE_STATUS_INVAL;
  if (kind == Kind::Hang && StallsIn("open")) StallUntilReleased();
  Handle& h = handles[static_cast<int>(kind)];
  h = Handle{};
  h.kind = kind;
  *handle = &h;
  return SANE_STATUS_GOOD;
}
void sane_stall_close(SANE_Handle) { ++closed; }
const SANE_Option_Descriptor* sane_stall_get_option_descriptor(SANE_Handle handle, SANE_Int n) {
  if (n == 0) return &countOption;
  const bool sensors = static_cast<Handle*>(handle)->kind == Kind::Sensors;
  return sensors && n >= 1 && n <= kSensorOptions ? &sensorOptions[n - 1] : nullptr;
}
SANE_Status sane_stall_control_option(SANE_Handle handle, SANE_Int n, SANE_Action action, void* value, SANE_Int* info) {
  auto* h = static_cast<Handle*>(handle);
  if (info != nullptr) *info = 0;
  const bool get = action == SANE_ACTION_GET_VALUE, set = action == SANE_ACTION_SET_VALUE;
  if (n == 0 && get) {
    *static_cast<SANE_Word*>(value) = h->kind == Kind::Sensors ? 1 + kSensorOptions : 1;
    return SANE_STATUS_GOOD;
  }
  if (h->kind != Kind::Sensors || value == nullptr || !(get || set)) return SANE_STATUS_INVAL;
  if (get) ++valueReads;
  auto* word = static_cast<SANE_Word*>(value);
  switch (n) {
    case 1:
      if (get) {
        std::strcpy(static_cast<char*>(value), kSources[h->source]);
        return SANE_STATUS_GOOD;
      }
      for (int i = 0; kSources[i] != nullptr; ++i)
        if (std::strcmp(static_cast<const char*>(value), kSources[i]) == 0) {
          h->source = i;
          if (info != nullptr) *info = SANE_INFO_RELOAD_OPTIONS;
          return SANE_STATUS_GOOD;
        }
      return SANE_STATUS_INVAL;
    case 2:
      if (set) return SANE_STATUS_INVAL;
      *word = h->source != 0 ? SANE_TRUE : SANE_FALSE;
      return SANE_STATUS_GOOD;
    case 3:
      if (get) *word = h->brightness;
      else if (*word < -100 || *word > 100) return SANE_STATUS_INVAL;
      else h->brightness = *word;
      return SANE_STATUS_GOOD;
    case 4:
      if (get) *word = h->contrast;
      else if (*word < SANE_FIX(0) || *word > SANE_FIX(200)) return SANE_STATUS_INVAL;
      else h->contrast = *word;
      return SANE_STATUS_GOOD;
    default:
      return SANE_STATUS_INVAL;
  }
}
SANE_Status sane_stall_get_parameters(SANE_Handle handle, SANE_Parameters* p) {
  if (static_cast<Handle*>(handle)->kind == Kind::Hang && StallsIn("parameters")) StallUntilReleased();
  *p = SANE_Parameters{SANE_FRAME_GRAY, SANE_TRUE, kSide, kSide, kSide, 8};
  return SANE_STATUS_GOOD;
}
SANE_Status sane_stall_start(SANE_Handle handle) {
  auto* h = static_cast<Handle*>(handle);
  if (h->kind == Kind::Hang && StallsIn("start")) StallUntilReleased();
  h->bytesLeft = kSide * kSide;
  return SANE_STATUS_GOOD;
}
SANE_Status sane_stall_read(SANE_Handle handle, SANE_Byte* data, SANE_Int max, SANE_Int* length) {
  auto* h = static_cast<Handle*>(handle);
  *length = 0;
  // After three reads, so that a page is under way.
  if (h->kind == Kind::Hang && StallsIn("read") && ++h->reads > 3) StallUntilReleased();
  if (h->kind == Kind::Vanish && ++h->reads > 3) return SANE_STATUS_IO_ERROR;
  if (h->bytesLeft == 0) return SANE_STATUS_EOF;
  const int n = std::min<int>({max, h->bytesLeft, 1000});  // ten rows a read
  std::memset(data, 0x80, static_cast<std::size_t>(n));
  h->bytesLeft -= n;
  *length = n;
  return SANE_STATUS_GOOD;
}
void sane_stall_cancel(SANE_Handle handle) {
  if (static_cast<Handle*>(handle)->kind != Kind::Hang) return;
  StallUntilReleased();
}
SANE_Status sane_stall_set_io_mode(SANE_Handle, SANE_Bool) { return SANE_STATUS_UNSUPPORTED; }
SANE_Status sane_stall_get_select_fd(SANE_Handle, SANE_Int*) { return SANE_STATUS_UNSUPPORTED; }

// For the tests.
void stall_release() { ++releases; }
int stall_closed() { return closed; }
int stall_value_reads() { return valueReads; }

}  // extern "C"
