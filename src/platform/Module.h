// A shared library loaded by path, owned by one object: unloaded by its destructor.
#pragma once

#include <stdexcept>
#include <string>

namespace platform {

class ModuleLoadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Module {
 public:
  Module() = default;
  // Throws ModuleLoadError naming the path and the loader's message.
  static Module Load(const std::string& path);
  // No exception: an empty module, and the message (path and loader's text) in `error`.
  static Module TryLoad(const std::string& path, std::string& error);

  Module(Module&& other) noexcept;
  Module& operator=(Module&& other) noexcept;
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;
  ~Module();

  explicit operator bool() const { return handle_ != nullptr; }
  const std::string& path() const { return path_; }
  void* Symbol(const char* name) const;  // nullptr when absent or not loaded
  template <typename Fn>
  Fn Entry(const char* name) const {
    return reinterpret_cast<Fn>(Symbol(name));
  }
  void Unload();

 private:
  void* handle_ = nullptr;
  std::string path_;
};

// The module at `path`, loaded on the first call and kept until the process ends: what a module
// made (writers, Qt objects with deferred deletes) may live as long as the process. nullptr,
// with the reason in `error`, when it cannot be loaded; a later call tries again. Any thread.
const Module* KeptModule(const std::string& path, std::string& error);

// `fileName` in the folder this library was loaded from (the programs' lib/), where modules the
// programs load on demand are installed; the bare name when the folder cannot be told.
std::string BesideThisLibrary(const std::string& fileName);
// `fileName` in the folder of the loaded library (or program) that holds `address`, links to
// that file followed; the bare name when that cannot be told. A module finds its own
// companions with one of its functions.
std::string BesideLibraryHolding(const void* address, const std::string& fileName);

// Whether a library of that file name is already part of the process; asked without loading it.
bool IsLoadedInProcess(const std::string& fileName);
// Whether Qt's widget library is part of the process: modules that show windows are loaded
// only then, since loading them anywhere else would only bring Qt in.
bool QtWidgetsLoaded();

}  // namespace platform
