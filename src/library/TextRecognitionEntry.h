// The text recognition module's one entry point: what a program that loads the module on
// demand calls in it. Both sides are built from this tree with the same compiler, so the
// functions take and raise C++ types; ownership passes as plain pointers, each function
// says which it takes.
#pragma once

#include "ocr/PagePreparation.h"

#include <functional>
#include <string>

class TOVPageWriter;
class TOVTextRecogniser;

struct TOVTextRecognitionEntry {
  // Loads the languages' data ("eng", "deu+eng"); raises EOVException as the recogniser does.
  TOVTextRecogniser* (*createRecogniser)(const std::string& languages);
  void (*destroyRecogniser)(TOVTextRecogniser* recogniser);
  // The recognising page writer over `format`; takes both `format` and `recogniser`, also when
  // it raises (a format without a text layer).
  TOVPageWriter* (*recognisingWriter)(TOVPageWriter* format, TOVTextRecogniser* recogniser,
                                      std::function<void(int page)> onRecognising, TOVPagePreparation preparation);
  // Empty when pages can be turned upright; otherwise the note for the user.
  std::string (*orientationDetectionMissing)();
};

// The symbol the loader looks up in the module.
inline constexpr const char* kTextRecognitionEntryName = "ScanBenchTextRecognitionEntry";
inline constexpr const char* kTextRecognitionModuleName = "libscanbench-ocr.so";
extern "C" const TOVTextRecognitionEntry* ScanBenchTextRecognitionEntry();
