#include "SourceSelectDialog.h"

#include "ManagerLocation.h"
#include "SelectionDialogModule.h"

#include <dlfcn.h>
#include <initializer_list>

namespace twaindsm {
namespace {

// Whether Qt's widget library is already part of the process: asked without loading it.
bool WidgetsLoaded() {
  for (const char* name : {"libQt6Widgets.so.6", "libQt6Widgets.so"}) {
    if (void* handle = dlopen(name, RTLD_LAZY | RTLD_NOLOAD)) {
      dlclose(handle);  // drops only the reference NOLOAD added
      return true;
    }
  }
  return false;
}

// Loaded once and kept: a dialog's Qt objects may outlive one call (deferred deletes), so
// the module must never be unloaded while the process runs.
TwainDsmDialogChooseSourceProc DialogEntry() {
  static TwainDsmDialogChooseSourceProc entry = [] {
    const auto file = ManagerFolder() / kTwainDsmDialogFileName;
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return TwainDsmDialogChooseSourceProc{};
    return reinterpret_cast<TwainDsmDialogChooseSourceProc>(dlsym(handle, kTwainDsmDialogChooseSourceName));
  }();
  return entry;
}

}  // namespace

Selection ChooseSource(const std::vector<std::string>& names, std::size_t preselected) {
  if (!WidgetsLoaded()) return {};
  const TwainDsmDialogChooseSourceProc entry = DialogEntry();
  if (entry == nullptr) return {};
  std::vector<const char*> texts;
  for (const auto& name : names) texts.push_back(name.c_str());
  std::size_t chosen = 0;
  const int answer = entry(texts.data(), texts.size(), preselected, &chosen);
  if (answer < 0) return {};
  if (answer == 0 || chosen >= names.size()) return {SelectionOutcome::Cancelled, 0};
  return {SelectionOutcome::Chosen, chosen};
}

}  // namespace twaindsm
