/*
 * Loads the PDF writer's module from beside the platform library on each call, then forwards the
 * stream and options to the factory its exported entry returns.
 */
#include "formats/PdfWriterModule.h"

#include "framework/OVException.h"
#include "platform/Module.h"

#include <string>

namespace {

TOVCreatePageWriter PdfWriterFactory() {
  // Installed beside the platform library.
  std::string error;
  const platform::Module* module = platform::KeptModule(platform::BesideThisLibrary(kPdfWriterModuleName), error);
  if (module == nullptr) throw EOVException("Cannot write PDF files. " + error);
  const auto entry = module->Entry<TOVCreatePageWriter (*)()>(kPdfWriterEntryName);
  // The entry is called twice, once to check and once to return, so it must hand back the same
  // factory each time.
  if (entry == nullptr || entry() == nullptr)
    throw EOVException(std::string("Cannot write PDF files: ") + kPdfWriterModuleName + " has no entry point");
  return entry();
}

}  // namespace

std::unique_ptr<TOVPageWriter> CreatePdfWriterOnDemand(TStream& out, const TOVWriterOptions& options) {
  return PdfWriterFactory()(out, options);
}
