#include "SourceSelectDialog.h"

#include "ManagerLocation.h"
#include "SelectionDialogModule.h"

#include "platform/Module.h"

#include <dlfcn.h>

namespace twaindsm {
namespace {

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
  if (!platform::QtWidgetsLoaded()) return {};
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
