// Saving one image as a searchable PDF in the background, for a window that must stay
// responsive: the image is copied when the save starts (the window may scan the next page
// meanwhile), recognised and written on a thread of its own, with how far it has got to show
// and a cancel that stops recognition at once. The file takes its name only when complete:
// a failed or cancelled save leaves nothing under it and the file it was to replace intact.
#pragma once

#include "ocr/PageImage.h"
#include "ocr/RecognisingPageWriter.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

class TOVBitmap;

struct TOVSearchablePdfRequest {
  std::string fileName;
  std::string languages;  // Tesseract's names joined by '+'
  TOVPagePreparation preparation;
};

// The image as one page in the page writers' layout, with its density; a pixel format they
// do not take (a palette, CMYK) is written as colour.
TOVPageImage PageImageOf(TOVBitmap& image, double dpiX, double dpiY);

class TOVSearchablePdfSave {
 public:
  // Starts at once.
  TOVSearchablePdfSave(TOVPageImage page, TOVSearchablePdfRequest request);
  // Cancels a save still under way and waits for its thread.
  ~TOVSearchablePdfSave();
  TOVSearchablePdfSave(const TOVSearchablePdfSave&) = delete;
  TOVSearchablePdfSave& operator=(const TOVSearchablePdfSave&) = delete;

  // From any thread; the save ends soon after, with nothing written.
  void Cancel();
  bool Finished() const { return fFinished.load(); }
  int Percent() const { return fPercent.load(); }  // 0..100
  // Once finished: empty when the file was written, otherwise why not (a missing language
  // names its package).
  std::string Failure() const;
  bool Cancelled() const { return fCancel.load(); }

 private:
  void Run(const TOVPageImage& page);

  TOVSearchablePdfRequest fRequest;
  std::atomic<int> fPercent{0};
  std::atomic<bool> fCancel{false};
  std::atomic<bool> fFinished{false};
  mutable std::mutex fLock;
  TOVRecognisingPageWriter* fWriter = nullptr;  // while the page is being written
  std::string fFailure;
  std::thread fThread;  // last: it starts once everything above is there
};
