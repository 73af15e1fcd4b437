// A shared library named like the manager that does not export its entry point.
extern "C" int NotTheManager() { return 0; }
