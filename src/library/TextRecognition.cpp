/*
 * Forwards each text-recognition call to the table of functions that the separately loaded module
 * exports, so nothing here needs Tesseract. Every call goes through Entry, which finds the module
 * beside this library and raises EOVException when the module or its entry point is missing.
 * Recognisers and writers the module creates are also released through that table.
 */
#include "library/TextRecognition.h"

#include "framework/OVException.h"
#include "io/PageWriter.h"
#include "library/TextRecognitionEntry.h"

#include "platform/Module.h"

#include <string>

namespace {

const TOVTextRecognitionEntry& Entry() {
  // Installed beside the platform library.
  std::string error;
  const platform::Module* module =
      platform::KeptModule(platform::BesideThisLibrary(kTextRecognitionModuleName), error);
  // A null module comes with the system's reason in `error`, and the raised message carries it.
  if (module == nullptr) throw EOVException("Text recognition is not available. " + error);
  const auto getEntry = module->Entry<const TOVTextRecognitionEntry* (*)()>(kTextRecognitionEntryName);
  // An entry point that returns null counts as missing, just as an absent symbol does.
  if (getEntry == nullptr || getEntry() == nullptr)
    throw EOVException(std::string("Text recognition is not available: ") + kTextRecognitionModuleName +
                       " has no entry point");
  return *getEntry();
}

}  // namespace

void TOVRecogniserRelease::operator()(TOVTextRecogniser* recogniser) const {
  // The module that created the recogniser also destroys it. A null recogniser never looks the
  // module up.
  if (recogniser != nullptr) Entry().destroyRecogniser(recogniser);
}

TOVLoadedRecogniser LoadTextRecogniser(const std::string& languages) {
  return TOVLoadedRecogniser(Entry().createRecogniser(languages));
}

std::unique_ptr<TOVPageWriter> RecognisingWriter(std::unique_ptr<TOVPageWriter> format, TOVLoadedRecogniser recogniser,
                                                 std::function<void(int)> onRecognising,
                                                 TOVPagePreparation preparation) {
  // The entry is fetched before either pointer is released, so a missing module raises while
  // `format` and `recogniser` are still owned and freed here. Once they are released, the module
  // owns both, even when it raises.
  const TOVTextRecognitionEntry& entry = Entry();
  return std::unique_ptr<TOVPageWriter>(
      entry.recognisingWriter(format.release(), recogniser.release(), std::move(onRecognising), preparation));
}

std::string OrientationDataMissing() { return Entry().orientationDetectionMissing(); }

std::unique_ptr<TOVPageWriter> AddTextRecognitionOnDemand(std::unique_ptr<TOVPageWriter> writer,
                                                          const std::string& languages) {
  // If loading the languages raises, `writer` is freed with the exception and no recognising
  // writer is built.
  return RecognisingWriter(std::move(writer), LoadTextRecogniser(languages));
}
