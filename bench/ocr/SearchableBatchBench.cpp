// A 10-page feeder batch of 300 dpi text pages written as a searchable PDF: pages recognised on
// the writer's worker while the next page arrives, against the same pages arriving and then
// being recognised and written one after the other. The feeder is a stand-in that hands each
// page over in strips over the time a page takes to recognise here (a scanner's transfer
// waits on the device, not on the processor), so the ideal ratio is about 0.5; the target is
// at most 0.65. Both cases run twice: with a source that waits idle, and with a busy source
// that keeps a core working through its transfer (a driver that decodes or corrects what the
// device sends), so that recognition has only the other core: both cores busy. Peak resident
// memory is printed after 3 and after 10 pages of a batch in separate child processes, so that
// growth with the page count shows.
#include "TextPages.h"

#include "formats/RegisterFormats.h"
#include "framework/Stream.h"
#include "io/FileFormatRegistry.h"
#include "io/ReplacingFile.h"
#include "ocr/RecognisingPageWriter.h"
#include "ocr/TextRecogniser.h"
#include "support/RegisteredFormats.h"

#include <QGuiApplication>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

using test_support::RegisteredFormats;

TextPage MakePage(int number) {
  std::vector<TextLine> lines;
  for (int line = 0; line < 24; ++line)
    lines.push_back({"Page " + std::to_string(number) + " line " + std::to_string(line + 1) +
                         " of the quarterly report on harbour freight and invoices",
                     11, 150, 200 + line * 60});
  return PaintTextPage(2480, 1754, 300, lines);
}

enum class Source { Idle, Busy };

// The source's part of a transfer: idle it sleeps; busy it keeps its core working over the
// page's bytes until the time is up.
void Transfer(Clock::duration time, Source source, const TextPage& page) {
  if (source == Source::Idle) {
    std::this_thread::sleep_for(time);
    return;
  }
  const auto end = Clock::now() + time;
  volatile std::uint32_t sum = 0;
  std::size_t at = 0;
  while (Clock::now() < end) {
    for (int i = 0; i < 4096; ++i, at = (at + 1) % page.pixels.size()) sum = sum * 31 + page.pixels[at];
  }
}

// The feeder stand-in: the page's rows in 32 strips over `transfer`.
void Deliver(TOVPageWriter& writer, const TextPage& page, Clock::duration transfer, Source source) {
  writer.BeginPage(page.format);
  const std::size_t rowBytes = page.format.RowBytes();
  const int strips = 32, rowsPerStrip = (page.format.height + strips - 1) / strips;
  for (int y = 0; y < page.format.height; y += rowsPerStrip) {
    Transfer(transfer / strips, source, page);
    const int rows = std::min(rowsPerStrip, page.format.height - y);
    writer.AddRows({std::span(page.pixels).subspan(static_cast<std::size_t>(y) * rowBytes), rowBytes,
                    static_cast<std::size_t>(rows)});
  }
  writer.FinishPage();
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

long PeakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The pipelined batch of `count` pages into `file`.
void PipelinedBatch(const std::vector<TextPage>& pages, int count, Clock::duration transfer, Source source,
                    const std::string& file) {
  TReplacingFile out(file);
  TOVRecognisingPageWriter writer(RegisteredFormats().FindWriterByName("pdf")->CreatePageWriter(out.Stream(), {}),
                                  std::make_unique<TOVTextRecogniser>("eng"));
  for (int i = 0; i < count; ++i) Deliver(writer, pages[static_cast<std::size_t>(i) % pages.size()], transfer, source);
  writer.Close();
  out.Commit();
}

// Each page arrives, then is recognised and written, before the next arrives.
void SequentialBatch(const std::vector<TextPage>& pages, TOVTextRecogniser& recogniser, Clock::duration transfer,
                     Source source, const std::string& file) {
  TReplacingFile out(file);
  const auto writer = RegisteredFormats().FindWriterByName("pdf")->CreatePageWriter(out.Stream(), {});
  for (const TextPage& page : pages) {
    TOVPageImage whole{page.format, {}};
    whole.pixels.reserve(page.pixels.size());
    Transfer(transfer, source, page);  // the same transfer, in one piece
    whole.pixels = page.pixels;
    TOVPageText text = recogniser.Recognise(whole);
    writer->BeginPage(page.format);
    writer->AddRows({page.pixels, page.format.RowBytes(), static_cast<std::size_t>(page.format.height)});
    writer->SetPageText(std::move(text));
    writer->FinishPage();
  }
  writer->Close();
  out.Commit();
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication application(argc, argv);
  constexpr int kPages = 10;
  std::vector<TextPage> pages;
  for (int i = 0; i < kPages; ++i) pages.push_back(MakePage(i + 1));
  if (pages[0].pixels.empty()) {
    std::fprintf(stderr, "DejaVu Sans is not installed\n");
    return 1;
  }
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("ocr-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);

  // What one page takes to recognise here sets the stand-in's transfer time.
  TOVTextRecogniser recogniser("eng");
  TOVPageImage first{pages[0].format, pages[0].pixels};
  const auto r0 = Clock::now();
  recogniser.Recognise(first);
  const Clock::duration transfer = Clock::now() - r0;

  struct Timing {
    const char* source;
    double sequential, pipelined;
  };
  std::vector<Timing> timings;
  for (const Source source : {Source::Idle, Source::Busy}) {
    const auto s0 = Clock::now();
    SequentialBatch(pages, recogniser, transfer, source, (folder / "sequential.pdf").string());
    const double sequential = Seconds(Clock::now() - s0);
    const auto p0 = Clock::now();
    PipelinedBatch(pages, kPages, transfer, source, (folder / "pipelined.pdf").string());
    timings.push_back({source == Source::Idle ? "idle source" : "busy source (both cores busy)", sequential,
                       Seconds(Clock::now() - p0)});
  }

  // Peak memory of a 3-page and a 10-page batch, each in a fresh child.
  long peaks[2] = {0, 0};
  const int counts[2] = {3, kPages};
  for (int k = 0; k < 2; ++k) {
    int channel[2];
    if (pipe(channel) != 0) break;
    const pid_t child = fork();
    if (child == 0) {
      PipelinedBatch(pages, counts[k], std::chrono::milliseconds(10), Source::Idle, (folder / "peak.pdf").string());
      const long peak = PeakKilobytes();
      (void)!write(channel[1], &peak, sizeof peak);
      _exit(0);
    }
    close(channel[1]);
    (void)!read(channel[0], &peaks[k], sizeof peaks[k]);
    close(channel[0]);
    waitpid(child, nullptr, 0);
  }
  std::filesystem::remove_all(folder);

  std::printf("page transfer (= one recognition): %.2f s\n", Seconds(transfer));
  for (const Timing& t : timings) {
    std::printf("%s: sequential %d pages %.2f s, pipelined %.2f s, ratio %.2f (target <= 0.65)\n", t.source, kPages,
                t.sequential, t.pipelined, t.pipelined / t.sequential);
  }
  std::printf("peak RSS: 3 pages %ld KiB, %d pages %ld KiB\n", peaks[0], kPages, peaks[1]);
  return 0;
}
