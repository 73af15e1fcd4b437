#include "platform/Module.h"

#include <dlfcn.h>
#include <link.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <initializer_list>
#include <string_view>
#include <system_error>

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

namespace {

// The path of the loaded file that holds `address`; empty when the loader cannot tell.
std::string LoadedFileHolding(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
  return info.dli_fname;
}

std::string InFolderOf(const std::string& file, const std::string& fileName) {
  const std::size_t slash = file.rfind('/');
  return slash == std::string::npos ? fileName : file.substr(0, slash + 1) + fileName;
}

}  // namespace

const Module* KeptModule(const std::string& path, std::string& error) {
  static std::mutex lock;
  static std::map<std::string, std::unique_ptr<Module>> kept;
  const std::lock_guard guard(lock);
  if (const auto found = kept.find(path); found != kept.end()) return found->second.get();
  Module loaded = Module::TryLoad(path, error);
  if (!loaded) return nullptr;
  return kept.emplace(path, std::make_unique<Module>(std::move(loaded))).first->second.get();
}

std::string BesideThisLibrary(const std::string& fileName) {
  // By the library's own path rather than by the loader's search from the caller, which a
  // library interposing dlopen (a sanitizer's run-time) would make the caller.
  return InFolderOf(LoadedFileHolding(reinterpret_cast<const void*>(&BesideThisLibrary)), fileName);
}

std::string BesideLibraryHolding(const void* address, const std::string& fileName) {
  std::string file = LoadedFileHolding(address);
  if (file.empty()) return fileName;
  // A library reached through a link (a source linked into a manager's folder) has its
  // companions beside its own file.
  std::error_code error;
  const auto real = std::filesystem::canonical(file, error);
  if (!error) file = real.string();
  return InFolderOf(file, fileName);
}

bool IsLoadedInProcess(const std::string& fileName) {
  if (fileName.empty()) return false;
  // Through the loader's list of what it holds: a dlopen with RTLD_NOLOAD would search the
  // library paths on the file system first.
  struct Query {
    const std::string* name;
    bool byPath;
    bool found = false;
  } query{&fileName, fileName.find('/') != std::string::npos};
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        auto& q = *static_cast<Query*>(data);
        const std::string_view path = info->dlpi_name != nullptr ? info->dlpi_name : "";
        const std::size_t slash = path.rfind('/');
        const std::string_view compared = q.byPath || slash == std::string_view::npos ? path : path.substr(slash + 1);
        q.found = compared == *q.name;
        return q.found ? 1 : 0;
      },
      &query);
  return query.found;
}

bool QtWidgetsLoaded() {
  for (const char* name : {"libQt6Widgets.so.6", "libQt6Widgets.so"})
    if (IsLoadedInProcess(name)) return true;
  return false;
}

}  // namespace platform
