#include "formats/PdfWriterModule.h"

#include "framework/OVException.h"
#include "platform/Module.h"

#include <mutex>

namespace {

// Loaded once per process and kept: writers it made may live until the end.
TOVCreatePageWriter PdfWriterFactory() {
  static std::mutex lock;
  static platform::Module module;
  static TOVCreatePageWriter create = nullptr;
  const std::lock_guard guard(lock);
  if (create != nullptr) return create;
  // Installed beside the platform library.
  std::string error;
  platform::Module loaded = platform::Module::TryLoad(platform::BesideThisLibrary(kPdfWriterModuleName), error);
  if (!loaded) throw EOVException("Cannot write PDF files. " + error);
  const auto entry = loaded.Entry<TOVCreatePageWriter (*)()>(kPdfWriterEntryName);
  if (entry == nullptr || entry() == nullptr)
    throw EOVException(std::string("Cannot write PDF files: ") + kPdfWriterModuleName + " has no entry point");
  module = std::move(loaded);
  create = entry();
  return create;
}

}  // namespace

std::unique_ptr<TOVPageWriter> CreatePdfWriterOnDemand(TStream& out, const TOVWriterOptions& options) {
  return PdfWriterFactory()(out, options);
}
