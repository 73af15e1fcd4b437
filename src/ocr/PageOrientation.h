// Which way up a page lies, from Tesseract's orientation and script detection (its `osd`
// language data, Debian's tesseract-ocr-osd): pages fed sideways or upside down are turned
// upright before recognition, so that the image written and the words laid over it read
// upright and select where they are seen. The data is optional: without it pages are
// recognised as they lie.
#pragma once

#include "ocr/PageImage.h"

#include <memory>
#include <string>

namespace tesseract {
class TessBaseAPI;
}

// Empty when orientation detection can run; otherwise a note for the user that names the
// package and says the pages stay as they lie.
std::string OrientationDetectionMissing();

class TOVPageOrientation {
 public:
  // Raises EOVException when the data is missing (OrientationDetectionMissing says so first)
  // or cannot be loaded.
  TOVPageOrientation();
  ~TOVPageOrientation();
  TOVPageOrientation(const TOVPageOrientation&) = delete;
  TOVPageOrientation& operator=(const TOVPageOrientation&) = delete;

  // Clockwise quarter turns (0..3) that bring the page's text upright; 0 when it is upright
  // already or the detection is unsure (too little text, a picture).
  int UprightTurns(const TOVPageImage& page);

 private:
  std::unique_ptr<tesseract::TessBaseAPI> fApi;
};
