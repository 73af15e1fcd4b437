/*
 * Turns a bitmap into one page image and saves it as a searchable PDF on a thread of its own. Run
 * builds a recogniser and a recognising PDF page writer over a replacing file, publishes the
 * writer so Cancel can reach it, writes the single page and commits only when nothing failed and
 * no cancel came. Percent and Finished are atomics; the failure text and the published writer are
 * guarded by fLock.
 */
#include "ocr/SearchablePdfSave.h"

#include "bitmap/Bitmap.h"
#include "framework/OVException.h"
#include "framework/Stream.h"
#include "io/FileFormatRegistry.h"
#include "io/PageRows.h"
#include "io/ReplacingFile.h"

namespace {

// Loading the language data comes before the first word: a small share of the bar.
constexpr int kLoadedPercent = 5;
constexpr int kRecognisedPercent = 95;

}  // namespace

TOVPageImage PageImageOf(TOVBitmap& image, double dpiX, double dpiY) {
  TPageLayout layout;
  TOVBitmap colour;
  TOVBitmap* source = &image;
  // A pixel format PageLayoutOf refuses raises EOVException; a copy converted to ov24RGB is then
  // laid out and read instead.
  try {
    layout = PageLayoutOf(image);
  } catch (const EOVException&) {
    colour.Assign(&image);
    colour.SetPixelFormat(ov24RGB);
    source = &colour;
    layout = PageLayoutOf(colour);
  }
  TOVPageImage page;
  page.format.width = layout.width;
  page.format.height = layout.height;
  page.format.channels = layout.channels;
  page.format.bitsPerSample = layout.bitsPerSample;
  page.format.dpiX = dpiX;
  page.format.dpiY = dpiY;
  const std::size_t rowBytes = page.format.RowBytes();
  page.pixels.resize(rowBytes * static_cast<std::size_t>(layout.height));
  std::vector<std::uint8_t> row;
  for (int y = 0; y < layout.height; ++y) {
    ReadPageRow(*source, layout, y, row);
    // Only rowBytes of each row read are copied, into row y's slot starting at y * rowBytes.
    std::copy(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(rowBytes),
              page.pixels.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(y) * rowBytes));
  }
  return page;
}

TOVSearchablePdfSave::TOVSearchablePdfSave(TOVPageImage page, TOVSearchablePdfRequest request)
    : fRequest(std::move(request)), fThread([this, page = std::move(page)] { Run(page); }) {}

TOVSearchablePdfSave::~TOVSearchablePdfSave() {
  // Cancelling before join makes a save under way stop soon instead of finishing recognition.
  Cancel();
  fThread.join();
}

void TOVSearchablePdfSave::Cancel() {
  fCancel = true;
  std::lock_guard lock(fLock);
  if (fWriter != nullptr) fWriter->Cancel();
}

std::string TOVSearchablePdfSave::Failure() const {
  std::lock_guard lock(fLock);
  return fFailure;
}

void TOVSearchablePdfSave::Run(const TOVPageImage& page) {
  std::string failure;
  try {
    const TOVFileFormatInfo* pdf = OVFileFormats().FindWriterByName("pdf");
    if (pdf == nullptr || pdf->CreatePageWriter == nullptr) throw EOVException("The PDF writer is not available");
    auto recogniser = std::make_unique<TOVTextRecogniser>(fRequest.languages);
    recogniser->SetProgressHandler(
        [this](int percent) { fPercent = kLoadedPercent + percent * (kRecognisedPercent - kLoadedPercent) / 100; });
    fPercent = kLoadedPercent;
    TReplacingFile out(fRequest.fileName);
    TOVRecognisingPageWriter writer(pdf->CreatePageWriter(out.Stream(), {}), std::move(recogniser), {},
                                    fRequest.preparation);
    {
      std::lock_guard lock(fLock);
      // Checked under the lock that publishes: a Cancel before this is caught here, one after
      // finds fWriter and cancels it.
      if (fCancel) throw EOVException("cancelled");
      fWriter = &writer;
    }
    // Cancel no longer reaches the writer once it goes.
    struct Unpublish {
      // Declared after writer, so it is destroyed first, on return and on throw, clearing fWriter
      // while the writer still exists.
      TOVSearchablePdfSave& save;
      ~Unpublish() {
        std::lock_guard lock(save.fLock);
        save.fWriter = nullptr;
      }
    } unpublish{*this};
    writer.BeginPage(page.format);
    writer.AddRows({page.pixels, page.format.RowBytes(), static_cast<std::size_t>(page.format.height)});
    writer.FinishPage();
    writer.Close();
    // A cancel that arrives after Close returns still keeps the file from being committed.
    if (fCancel) throw EOVException("cancelled");
    out.Commit();
    fPercent = 100;
  } catch (const std::exception& e) {
    // After a cancel, any failure reads as the cancel message.
    failure = fCancel ? "Saving \"" + fRequest.fileName + "\" was cancelled; nothing was written" : e.what();
  }
  {
    std::lock_guard lock(fLock);
    // Stored before fFinished turns true, so a caller that sees Finished reads the final text;
    // empty means written.
    fFailure = std::move(failure);
  }
  fFinished = true;
}
