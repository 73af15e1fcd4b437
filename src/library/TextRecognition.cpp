#include "library/TextRecognition.h"

#include "framework/OVException.h"
#include "io/PageWriter.h"
#include "library/TextRecognitionEntry.h"

#include "platform/Module.h"

#include <mutex>

namespace {

// Loaded once per process and kept: recognisers and writers it made may live until the end.
const TOVTextRecognitionEntry& Entry() {
  static std::mutex lock;
  static platform::Module module;
  static const TOVTextRecognitionEntry* entry = nullptr;
  const std::lock_guard guard(lock);
  if (entry != nullptr) return *entry;
  // Installed beside the platform library.
  std::string error;
  platform::Module loaded = platform::Module::TryLoad(platform::BesideThisLibrary(kTextRecognitionModuleName), error);
  if (!loaded) throw EOVException("Text recognition is not available. " + error);
  const auto getEntry = loaded.Entry<const TOVTextRecognitionEntry* (*)()>(kTextRecognitionEntryName);
  if (getEntry == nullptr || getEntry() == nullptr)
    throw EOVException(std::string("Text recognition is not available: ") + kTextRecognitionModuleName +
                       " has no entry point");
  module = std::move(loaded);
  entry = getEntry();
  return *entry;
}

}  // namespace

void TOVRecogniserRelease::operator()(TOVTextRecogniser* recogniser) const {
  if (recogniser != nullptr) Entry().destroyRecogniser(recogniser);
}

TOVLoadedRecogniser LoadTextRecogniser(const std::string& languages) {
  return TOVLoadedRecogniser(Entry().createRecogniser(languages));
}

std::unique_ptr<TOVPageWriter> RecognisingWriter(std::unique_ptr<TOVPageWriter> format, TOVLoadedRecogniser recogniser,
                                                 std::function<void(int)> onRecognising,
                                                 TOVPagePreparation preparation) {
  const TOVTextRecognitionEntry& entry = Entry();
  return std::unique_ptr<TOVPageWriter>(
      entry.recognisingWriter(format.release(), recogniser.release(), std::move(onRecognising), preparation));
}

std::string OrientationDataMissing() { return Entry().orientationDetectionMissing(); }

std::unique_ptr<TOVPageWriter> AddTextRecognitionOnDemand(std::unique_ptr<TOVPageWriter> writer,
                                                          const std::string& languages) {
  return RecognisingWriter(std::move(writer), LoadTextRecogniser(languages));
}
