// A page writer that lays recognised text over each page: it takes a page's rows, hands the
// whole page to a worker thread that recognises it and then writes it, image and words, through
// the format's writer, while the caller goes on with the next page. So a feeder batch takes
// about the longer of scanning and recognising per page, not their sum. At most one finished
// page waits for the worker, so memory holds three pages at most, whatever the batch's length.
//
// FinishPage accepts the page; it is written when the worker gets to it, and a failure there
// is raised by the next call (FinishPage, BeginPage or Close). Destroyed without Close, or
// cancelled, the writer stops recognition at once and abandons the file.
#pragma once

#include "io/PageWriter.h"
#include "ocr/PageOrientation.h"
#include "ocr/PagePreparation.h"
#include "ocr/TextRecogniser.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

class TOVRecognisingPageWriter final : public TOVPageWriter {
 public:
  // Called on the worker thread as recognition of a page (numbered from 1) begins.
  using TOnRecognising = std::function<void(int page)>;

  // Raises EOVException when `format` has no text layer.
  TOVRecognisingPageWriter(std::unique_ptr<TOVPageWriter> format, std::unique_ptr<TOVTextRecogniser> recogniser,
                           TOnRecognising onRecognising = {}, TOVPagePreparation preparation = {});
  ~TOVRecognisingPageWriter() override;

  void BeginPage(const TOVPageFormat& page) override;
  void AddRows(const TOVRowSpan& rows) override;
  void SetDensity(double dpiX, double dpiY) override;
  void FinishPage() override;
  // Waits for the pages still being recognised, then ends the file.
  void Close() override;
  // Stops recognition at once, from any thread; the file is abandoned: Close then raises
  // EOVException and writes nothing more.
  void Cancel();
  bool Cancelled() const { return fCancel.load(); }
  // The pages accepted so far.
  int PagesWritten() const override { return fPagesAccepted; }

 private:
  void Work();
  TOVPageImage Prepared(TOVPageImage page);
  void WritePage(const TOVPageImage& page, TOVPageText text);
  void RaiseWorkerFailure();
  [[noreturn]] static void Fail(const std::string& detail);

  std::unique_ptr<TOVPageWriter> fFormat;
  std::unique_ptr<TOVTextRecogniser> fRecogniser;
  TOnRecognising fOnRecognising;
  TOVPagePreparation fPreparation;
  std::unique_ptr<TOVPageOrientation> fOrientation;  // with `upright` and the data installed

  TOVPageImage fPage;  // the page the caller is filling
  bool fInPage = false;
  bool fClosed = false;
  int fRows = 0;
  int fPagesAccepted = 0;

  std::mutex fLock;
  std::condition_variable fChanged;
  std::deque<TOVPageImage> fWaiting;  // at most one
  bool fNoMorePages = false;
  std::exception_ptr fWorkerFailure;
  std::atomic<bool> fCancel{false};
  std::thread fWorker;
};

// `writer` recognising its pages' text in `languages`: what the library installs in the
// format registry for saves asked for searchable text.
std::unique_ptr<TOVPageWriter> AddTextRecognition(std::unique_ptr<TOVPageWriter> writer, const std::string& languages);
