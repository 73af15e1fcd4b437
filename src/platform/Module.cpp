#include "platform/Module.h"

#include <dlfcn.h>

#include <utility>

namespace platform {
namespace {

std::string LoaderMessage() {
  const char* text = dlerror();
  return text ? text : "unknown error";
}

}  // namespace

Module Module::TryLoad(const std::string& path, std::string& error) {
  error.clear();
  Module module;
  if (path.empty()) {
    // dlopen(nullptr) would hand back the running program itself.
    error = "Cannot load module '': no path given";
    return module;
  }
  dlerror();  // forget an earlier failure of this thread
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    error = "Cannot load module '" + path + "': " + LoaderMessage();
    return module;
  }
  module.handle_ = handle;
  module.path_ = path;
  return module;
}

Module Module::Load(const std::string& path) {
  std::string error;
  Module module = TryLoad(path, error);
  if (!module) throw ModuleLoadError(error);
  return module;
}

Module::Module(Module&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), path_(std::move(other.path_)) {
  other.path_.clear();
}

Module& Module::operator=(Module&& other) noexcept {
  if (this != &other) {
    Unload();
    handle_ = std::exchange(other.handle_, nullptr);
    path_ = std::move(other.path_);
    other.path_.clear();
  }
  return *this;
}

Module::~Module() { Unload(); }

void* Module::Symbol(const char* name) const {
  if (!handle_ || !name) return nullptr;
  return dlsym(handle_, name);
}

void Module::Unload() {
  if (handle_) dlclose(handle_);
  handle_ = nullptr;
  path_.clear();
}

std::string BesideThisLibrary(const std::string& fileName) {
  // By the library's own path rather than by the loader's search from the caller, which a
  // library interposing dlopen (a sanitizer's run-time) would make the caller.
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&BesideThisLibrary), &info) == 0 || info.dli_fname == nullptr) return fileName;
  const std::string self = info.dli_fname;
  const std::size_t slash = self.rfind('/');
  return slash == std::string::npos ? fileName : self.substr(0, slash + 1) + fileName;
}

}  // namespace platform
