#include "share/JobPageEncoder.h"

#include "bitmap/Bitmap.h"
#include "framework/OVException.h"
#include "io/FileFormatInfo.h"
#include "io/PageRows.h"
#include "share/ShareJobs.h"
#include "twain/params/StripReceivedEvent.h"

#include <exception>

namespace {

// The writer of a streamed page, begun with the resolution the job asked for: a document on
// its way cannot go back to its header, and the streamed page tells its density only when it
// ends. A source that scanned at another resolution makes the writer go back, which fails the
// page rather than sending it with a wrong density.
class TAnnouncedDensityWriter final : public TOVPageWriter {
 public:
  TAnnouncedDensityWriter(TOVPageWriter& writer, double dpi) : fWriter(writer), fDpi(dpi) {}

  void BeginPage(const TOVPageFormat& page) override {
    TOVPageFormat announced = page;
    announced.dpiX = announced.dpiY = fDpi;
    fWriter.BeginPage(announced);
  }
  void AddRows(const TOVRowSpan& rows) override { fWriter.AddRows(rows); }
  void SetDensity(double dpiX, double dpiY) override { fWriter.SetDensity(dpiX, dpiY); }
  void FinishPage() override { fWriter.FinishPage(); }
  void Close() override { fWriter.Close(); }
  int PagesWritten() const override { return fWriter.PagesWritten(); }

 private:
  TOVPageWriter& fWriter;
  double fDpi;
};

}  // namespace

TJobPageEncoder::TJobPageEncoder(TShareJob& job, const TOVFileFormatInfo& format, const TOVWriterOptions& options,
                                 std::chrono::milliseconds stallWait)
    : fJob(job),
      fFormat(format),
      fOptions(options),
      fStallWait(stallWait),
      // The engine keeps grey pages grey: the server asks for its pages in the source's layout.
      fStreamed([this]() -> TOVPageWriter& { return ClaimWriter(); }, true) {}

TJobPageEncoder::~TJobPageEncoder() = default;

void TJobPageEncoder::OnStrip(const TOVReceivedStrip& strip) noexcept {
  if (strip.firstOfPage) fArriving = strip.page;
  fStreamed.OnStrip(strip);
  CancelWhenStalled();
}

void TJobPageEncoder::CancelWhenStalled() {
  // Nobody takes the page: as with a client gone mid-page, the job ends and frees the device.
  if (fOutput && fOutput->Stalled()) fJob.Cancel();
}

TOVPageWriter& TJobPageEncoder::ClaimWriter() {
  // Without its height a page's header could only be written at its end.
  if (fArriving.height <= 0) throw EOVException("the page's height is not known at its start");
  OpenDocument(fArriving);
  fAnnouncing = std::make_unique<TAnnouncedDensityWriter>(*fWriter, fJob.Request().resolution);
  return *fAnnouncing;
}

void TJobPageEncoder::OpenDocument(const TOVPageFormat& page) {
  if (fOutput) throw EOVException("a page was left unfinished");
  const TPageGeometry geometry{page.width, page.height, static_cast<int>(page.RowBytes())};
  fOutput = std::make_unique<TPageStreamOutput>(fJob.BeginPage(geometry), [this] { return fJob.CancelRequested(); },
                                                fStallWait);
  fWriter = fFormat.CreatePageWriter(*fOutput, fOptions);
}

bool TJobPageEncoder::Complete(TOVBitmap& page, int dpiX, int dpiY) {
  const bool claimed = fStreamed.ClaimedWriter();
  try {
    if (fStreamed.Complete(page, dpiX, dpiY)) return Finished();
    if (fJob.CancelRequested()) return false;
    if (claimed && fOutput && fOutput->Written() > 0)
      throw EOVException("the page's rows came otherwise than its start announced, after part of it was sent");
    if (claimed && fOutput) {
      // Nothing of the abandoned writer went out: the page starts afresh on the same document.
      fAnnouncing.reset();
      fWriter = fFormat.CreatePageWriter(*fOutput, fOptions);
    } else {
      const TPageLayout layout = PageLayoutOf(page);
      TOVPageFormat whole;
      whole.width = layout.width;
      whole.height = layout.height;
      whole.channels = layout.channels;
      whole.bitsPerSample = layout.bitsPerSample;
      OpenDocument(whole);
    }
    WriteBitmapPage(*fWriter, page, dpiX, dpiY);
    return Finished();
  } catch (const std::exception&) {
    CancelWhenStalled();
    if (fJob.CancelRequested()) return false;
    throw;
  }
}

bool TJobPageEncoder::Finished() {
  fWriter->Close();
  const bool cancelled = fJob.CancelRequested();
  fAnnouncing.reset();
  fWriter.reset();
  fOutput.reset();
  if (cancelled) return false;
  fJob.PageScanned();
  return true;
}
