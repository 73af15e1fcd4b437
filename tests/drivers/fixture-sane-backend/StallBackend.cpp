// A SANE backend of the tests' own, loaded by SANE's dll backend like any other
// (libsane-stall.so.1, found through LD_LIBRARY_PATH), for the faults the test backend cannot
// show on demand. Two devices of 100 x 100 grey pixels:
// - "stall:hang": sane_cancel does not return until the test releases it;
// - "stall:vanish": the device goes away after its third read (SANE_STATUS_IO_ERROR).
#include <sane/sane.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

constexpr int kSide = 100;

SANE_Device hang{"hang", "Stall", "Hanging cancel", "virtual device"};
SANE_Device vanish{"vanish", "Stall", "Vanishing", "virtual device"};
const SANE_Device* devices[] = {&hang, &vanish, nullptr};

struct Handle {
  bool hangs = false;
  int reads = 0;
  int bytesLeft = 0;
};
Handle handles[2];

std::atomic<bool> released{false};
std::atomic<int> closed{0};

SANE_Option_Descriptor countOption{"", "Number of options", "", SANE_TYPE_INT, SANE_UNIT_NONE,
                                   sizeof(SANE_Word), SANE_CAP_SOFT_DETECT, SANE_CONSTRAINT_NONE, {nullptr}};

}  // namespace

extern "C" {

SANE_Status sane_stall_init(SANE_Int* version, SANE_Auth_Callback) {
  if (version != nullptr) *version = SANE_VERSION_CODE(1, 0, 0);
  return SANE_STATUS_GOOD;
}
void sane_stall_exit() {}
SANE_Status sane_stall_get_devices(const SANE_Device*** list, SANE_Bool) {
  *list = devices;
  return SANE_STATUS_GOOD;
}
SANE_Status sane_stall_open(SANE_String_Const name, SANE_Handle* handle) {
  const bool hangs = std::strcmp(name, "hang") == 0;
  if (!hangs && std::strcmp(name, "vanish") != 0) return SANE_STATUS_INVAL;
  Handle& h = handles[hangs ? 0 : 1];
  h = Handle{hangs, 0, 0};
  *handle = &h;
  return SANE_STATUS_GOOD;
}
void sane_stall_close(SANE_Handle) { ++closed; }
const SANE_Option_Descriptor* sane_stall_get_option_descriptor(SANE_Handle, SANE_Int n) {
  return n == 0 ? &countOption : nullptr;
}
SANE_Status sane_stall_control_option(SANE_Handle, SANE_Int n, SANE_Action action, void* value, SANE_Int* info) {
  if (info != nullptr) *info = 0;
  if (n != 0 || action != SANE_ACTION_GET_VALUE) return SANE_STATUS_INVAL;
  *static_cast<SANE_Word*>(value) = 1;
  return SANE_STATUS_GOOD;
}
SANE_Status sane_stall_get_parameters(SANE_Handle, SANE_Parameters* p) {
  *p = SANE_Parameters{SANE_FRAME_GRAY, SANE_TRUE, kSide, kSide, kSide, 8};
  return SANE_STATUS_GOOD;
}
SANE_Status sane_stall_start(SANE_Handle handle) {
  auto* h = static_cast<Handle*>(handle);
  h->bytesLeft = kSide * kSide;
  return SANE_STATUS_GOOD;
}
SANE_Status sane_stall_read(SANE_Handle handle, SANE_Byte* data, SANE_Int max, SANE_Int* length) {
  auto* h = static_cast<Handle*>(handle);
  *length = 0;
  if (!h->hangs && ++h->reads > 3) return SANE_STATUS_IO_ERROR;
  if (h->bytesLeft == 0) return SANE_STATUS_EOF;
  const int n = std::min<int>({max, h->bytesLeft, 1000});  // ten rows a read
  std::memset(data, 0x80, static_cast<std::size_t>(n));
  h->bytesLeft -= n;
  *length = n;
  return SANE_STATUS_GOOD;
}
void sane_stall_cancel(SANE_Handle handle) {
  if (!static_cast<Handle*>(handle)->hangs) return;
  while (!released) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}
SANE_Status sane_stall_set_io_mode(SANE_Handle, SANE_Bool) { return SANE_STATUS_UNSUPPORTED; }
SANE_Status sane_stall_get_select_fd(SANE_Handle, SANE_Int*) { return SANE_STATUS_UNSUPPORTED; }

// For the tests.
void stall_release() { released = true; }
int stall_closed() { return closed; }

}  // extern "C"
