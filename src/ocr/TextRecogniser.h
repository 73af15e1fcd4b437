// Text recognition of one page at a time through Tesseract: the words with their boxes and
// baselines in the page's pixels. One recogniser holds the loaded language data and serves one
// thread at a time; loading takes a while, so a batch keeps one for all its pages.
#pragma once

#include "io/PageText.h"
#include "ocr/PageImage.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tesseract {
class TessBaseAPI;
}

class TOVTextRecogniser {
 public:
  // `languages`: Tesseract's names joined by '+' ("eng", "deu+eng"). Raises EOVException when
  // a name is malformed, or when a language's data is not installed (the message names the
  // Debian package that brings it), or when Tesseract cannot load it.
  explicit TOVTextRecogniser(const std::string& languages);
  ~TOVTextRecogniser();
  TOVTextRecogniser(const TOVTextRecogniser&) = delete;
  TOVTextRecogniser& operator=(const TOVTextRecogniser&) = delete;

  // The page's words; empty when `cancel` turned true during recognition. Raises
  // EOVException when Tesseract fails.
  TOVPageText Recognise(const TOVPageImage& page, const std::atomic<bool>* cancel = nullptr);

  // Told how far recognition of the page under way has got (0..100), on the recognising
  // thread, as Tesseract moves on.
  using TOnProgress = std::function<void(int percent)>;
  void SetProgressHandler(TOnProgress onProgress) { fOnProgress = std::move(onProgress); }

 private:
  std::unique_ptr<tesseract::TessBaseAPI> fApi;
  TOnProgress fOnProgress;
};

// The recognition languages installed in TesseractDataFolder(), sorted (the orientation data
// is no language and left out).
std::vector<std::string> InstalledLanguages();

// The folder Tesseract's language data is read from: $TESSDATA_PREFIX when set, otherwise the
// first of the Debian folders that exists.
std::string TesseractDataFolder();
