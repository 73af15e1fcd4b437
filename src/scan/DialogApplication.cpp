#include "scan/DialogApplication.h"

#include "framework/OVException.h"
#include "platform/Module.h"

#include <string>

namespace {

// Loaded once and kept: Qt's libraries are not made to leave a running process.
const platform::Module& GuiModule() {
  static const platform::Module module = [] {
    std::string error;
    platform::Module loaded =
        platform::Module::TryLoad(platform::BesideThisLibrary(kDialogApplicationModuleName), error);
    if (!loaded) throw EOVException("Cannot show the source's dialog. " + error);
    return loaded;
  }();
  return module;
}

}  // namespace

TDialogApplication::TDialogApplication(int& argc, char** argv) {
  const platform::Module& module = GuiModule();
  const auto start = module.Entry<TDialogApplicationStart>(kDialogApplicationStartName);
  end_ = module.Entry<TDialogApplicationEnd>(kDialogApplicationEndName);
  if (start == nullptr || end_ == nullptr)
    throw EOVException(std::string("Cannot show the source's dialog: ") + kDialogApplicationModuleName +
                       " has no entry point");
  application_ = start(&argc, argv);
}

TDialogApplication::~TDialogApplication() {
  if (application_ != nullptr) end_(application_);
}
