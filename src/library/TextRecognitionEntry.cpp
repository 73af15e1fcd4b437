// The text recognition module: Tesseract behind the entry point, built as a module of its own.
#include "library/TextRecognitionEntry.h"

#include "ocr/PageOrientation.h"
#include "ocr/RecognisingPageWriter.h"

#include <memory>

namespace {

// The recogniser is created with new here and freed only by DestroyRecogniser, so allocation and
// release both happen inside the module.
TOVTextRecogniser* CreateRecogniser(const std::string& languages) { return new TOVTextRecogniser(languages); }

void DestroyRecogniser(TOVTextRecogniser* recogniser) { delete recogniser; }

TOVPageWriter* RecognisingWriter(TOVPageWriter* format, TOVTextRecogniser* recogniser,
                                 std::function<void(int)> onRecognising, TOVPagePreparation preparation) {
  // Both pointers go into owners first, so both are freed if the writer's constructor raises; this
  // keeps the entry's promise that they are taken even then.
  std::unique_ptr<TOVPageWriter> ownedFormat(format);
  std::unique_ptr<TOVTextRecogniser> ownedRecogniser(recogniser);
  return new TOVRecognisingPageWriter(std::move(ownedFormat), std::move(ownedRecogniser), std::move(onRecognising),
                                      preparation);
}

// The table has static storage, so the pointer the entry point returns stays valid for as long as
// the module is loaded.
constexpr TOVTextRecognitionEntry kEntry{&CreateRecogniser, &DestroyRecogniser, &RecognisingWriter,
                                         &OrientationDetectionMissing};

}  // namespace

// The entry point is exported unmangled with default visibility, so the loader can find it under
// kTextRecognitionEntryName.
extern "C" __attribute__((visibility("default"))) const TOVTextRecognitionEntry* ScanBenchTextRecognitionEntry() {
  return &kEntry;
}
