// Text recognition for searchable files, loaded on first use: Tesseract and the libraries it
// brings take longer to load than a whole scan to a plain image, so programs do not link it
// and load its module (libscanbench-ocr.so, beside the program's libraries) only when a page
// is to be recognised.
#pragma once

#include "ocr/PagePreparation.h"

#include <functional>
#include <memory>
#include <string>

class TOVPageWriter;
class TOVTextRecogniser;

struct TOVRecogniserRelease {
  void operator()(TOVTextRecogniser* recogniser) const;
};
using TOVLoadedRecogniser = std::unique_ptr<TOVTextRecogniser, TOVRecogniserRelease>;

// A recogniser with the languages' data loaded ("eng", "deu+eng"). Raises EOVException when
// the module cannot be loaded (the message names it and the system's reason), or as the
// recogniser does (a language whose data is missing).
TOVLoadedRecogniser LoadTextRecogniser(const std::string& languages);

// A page writer that recognises each page on a worker and lays the words over it through
// `format` (see ocr/RecognisingPageWriter.h). Raises EOVException when `format` has no text
// layer.
std::unique_ptr<TOVPageWriter> RecognisingWriter(std::unique_ptr<TOVPageWriter> format, TOVLoadedRecogniser recogniser,
                                                 std::function<void(int page)> onRecognising = {},
                                                 TOVPagePreparation preparation = {});

// Empty when pages can be turned upright before recognition; otherwise a note for the user that
// names the missing package. Raises as LoadTextRecogniser when the module cannot be loaded.
std::string OrientationDataMissing();

// The format registry's text recognition (TOVAddTextRecognition), through the module.
std::unique_ptr<TOVPageWriter> AddTextRecognitionOnDemand(std::unique_ptr<TOVPageWriter> writer,
                                                          const std::string& languages);
