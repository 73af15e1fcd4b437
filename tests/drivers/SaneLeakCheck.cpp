// Leak checking is off in the SANE test programs of sanitizer builds. SANE's backends keep
// buffers of their reader threads until exit and are unloaded by sane_exit, so the leak checker
// reports them from "no module", where no suppression can name them. Memory errors and
// undefined behaviour are still checked; our own SANE code is also leak-checked through the
// engine's suites, which never load a backend.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
