/*
 * Loads the GUI module that sits beside the platform library and looks up its start and end
 * entries. The application made by the start entry is kept, and the end entry ends it on
 * destruction.
 */
#include "scan/DialogApplication.h"

#include "framework/OVException.h"
#include "platform/Module.h"

#include <string>

namespace {

const platform::Module& GuiModule() {
  std::string error;
  const platform::Module* module =
      platform::KeptModule(platform::BesideThisLibrary(kDialogApplicationModuleName), error);
  if (module == nullptr) throw EOVException("Cannot show the source's dialog. " + error);
  return *module;
}

}  // namespace

TDialogApplication::TDialogApplication(int& argc, char** argv) {
  const platform::Module& module = GuiModule();
  const auto start = module.Entry<TDialogApplicationStart>(kDialogApplicationStartName);
  end_ = module.Entry<TDialogApplicationEnd>(kDialogApplicationEndName);
  // Both entries are checked before start runs, so an application is never made without the entry
  // that ends it.
  if (start == nullptr || end_ == nullptr)
    throw EOVException(std::string("Cannot show the source's dialog: ") + kDialogApplicationModuleName +
                       " has no entry point");
  application_ = start(&argc, argv);
}

TDialogApplication::~TDialogApplication() {
  if (application_ != nullptr) end_(application_);
}
