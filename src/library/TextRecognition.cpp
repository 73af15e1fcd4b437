#include "library/TextRecognition.h"

#include "framework/OVException.h"
#include "io/PageWriter.h"
#include "library/TextRecognitionEntry.h"

#include <dlfcn.h>
#include <mutex>

namespace {

// Loaded once per process and kept: recognisers and writers it made may live until the end.
const TOVTextRecognitionEntry& Entry() {
  static std::mutex lock;
  static const TOVTextRecognitionEntry* entry = nullptr;
  const std::lock_guard guard(lock);
  if (entry != nullptr) return *entry;
  // Found through the program's library path, where the program's own libraries are.
  void* module = dlopen(kTextRecognitionModuleName, RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* reason = dlerror();
    throw EOVException(std::string("Text recognition is not available: cannot load ") + kTextRecognitionModuleName +
                       " (" + (reason != nullptr ? reason : "unknown reason") + ")");
  }
  using TGetEntry = const TOVTextRecognitionEntry* (*)();
  const auto getEntry = reinterpret_cast<TGetEntry>(dlsym(module, kTextRecognitionEntryName));
  if (getEntry == nullptr || getEntry() == nullptr)
    throw EOVException(std::string("Text recognition is not available: ") + kTextRecognitionModuleName +
                       " has no entry point");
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
                                                 std::function<void(int)> onRecognising, bool deskew) {
  const TOVTextRecognitionEntry& entry = Entry();
  return std::unique_ptr<TOVPageWriter>(
      entry.recognisingWriter(format.release(), recogniser.release(), std::move(onRecognising), deskew));
}

std::unique_ptr<TOVPageWriter> AddTextRecognitionOnDemand(std::unique_ptr<TOVPageWriter> writer,
                                                          const std::string& languages) {
  return RecognisingWriter(std::move(writer), LoadTextRecogniser(languages));
}
