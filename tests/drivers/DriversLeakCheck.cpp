// The leak checker of sanitizer builds unwinds allocation stacks by frame pointers unless told
// otherwise. After the manager unloads a source library, that fast unwinding left the checker
// reporting one pointer-sized block "from no module" that a full unwind shows to be reachable;
// the device-side tests load and unload libraries all the time, so they take the full unwind.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
