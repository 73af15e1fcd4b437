// PNG saving on several threads against a minimal single-threaded libpng program at the same
// level and filter, on the natural and the document page: times as ratios in the same run and
// the file sizes side by side. Also the encoder alone (into memory): on one thread (libpng),
// and on 2 and the settings' thread count with zlib and with libdeflate, so the file's flush
// to disk and rename can be told apart from the compression. Processor seconds are printed
// beside the times: on a machine shared with other work they show what the wall clock hides.
#include "BenchPages.h"

#include "formats/PngWriter.h"
#include "framework/Stream.h"
#include "io/IOParams.h"
#include "io/OlvarnIO.h"
#include "io/ProgressRec.h"
#include "library/Library.h"
#include "settings/GlobalSettings.h"

#include <png.h>

#include <ctime>
#include <filesystem>
#include <sys/resource.h>
#include <thread>

namespace {

// The baseline: what a careful C programmer writes against libpng directly.
void MinimalLibpngSave(TOVBitmap& image, const char* file, int filters) {
  FILE* out = std::fopen(file, "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(out);
    return;
  }
  png_init_io(png, out);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.Width()), static_cast<png_uint_32>(image.Height()), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, filters);
  png_set_compression_level(png, 5);
  png_write_info(png, info);
  png_set_bgr(png);
  for (int y = 0; y < image.Height(); ++y) png_write_row(png, image.ScanLine(y));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  std::fclose(out);
}

std::size_t EncodeToMemory(TOVBitmap& image, TIOParams& params, const TPngDeflateTuning& tuning) {
  TMemoryStream stream;
  TAbortFlag aborting{false};
  TProgressRec progress;
  progress.Aborting = &aborting;
  PngEncodeImage(stream, image, params, nullptr, progress, tuning);
  return stream.Bytes().size();
}

// Processor seconds (user and system, every thread) this process has used so far.
// Processor seconds of the calling thread alone: on the parallel path, the part that does not
// run in parallel (rows handed over, chunks written), besides the libpng header.
double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long long FileSize(const std::string& file) { return static_cast<long long>(std::filesystem::file_size(file)); }

}  // namespace

int main() {
  TOVLibrary library;
  const int settingsThreads = OVGlobalSettings().ImageProcMaxThreads();
  const auto dir = std::filesystem::temp_directory_path() / ("bench-png-parallel-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::printf("ImageProcMaxThreads %d, %u hardware threads\n", settingsThreads, std::thread::hardware_concurrency());
  for (const char* page : {"natural", "document"}) {
    for (TIOPNGFilter filter : {ioPNG_FILTER_NONE, ioPNG_FILTER_ALL}) {
      TOlvarnIO io;
      TOVBitmap& image = *io.OVBitmap();
      image.Allocate(kPageWidth, kPageHeight, ov24RGB);
      if (std::string(page) == "natural") FillNaturalPage(image);
      else FillDocumentPage(image);
      io.Params().PNG_Filter = filter;
      const int mask = filter == ioPNG_FILTER_NONE ? PNG_FILTER_NONE : PNG_ALL_FILTERS;
      const std::string base = (dir / "base.png").string();
      const std::string ours = (dir / "ours.png").string();
      const double baseCpuBefore = CpuSeconds();
      const double baseline = BestOf(3, [&] { MinimalLibpngSave(image, base.c_str(), mask); });
      const double baseCpu = (CpuSeconds() - baseCpuBefore) / 3;
      const double saved = BestOf(3, [&] { io.SaveToFile(ours, 0); });
      std::printf("[%s page, filter %s]\n", page, filter == ioPNG_FILTER_NONE ? "none" : "all");
      PrintRatio("SaveToFile PNG", saved, baseline, "minimal libpng program");
      std::printf("%-34s ours %10lld bytes  minimal libpng %10lld bytes  size ratio %.4f\n", "file size",
                  FileSize(ours), FileSize(base),
                  static_cast<double>(FileSize(ours)) / static_cast<double>(FileSize(base)));
      std::printf("%-34s %.3f processor s per save\n", "minimal libpng program", baseCpu);
      struct Variant {
        int threads;
        TPngDeflater deflater;
      } variants[] = {{1, TPngDeflater::Zlib},
                      {2, TPngDeflater::Zlib},
                      {2, TPngDeflater::Libdeflate},
                      {settingsThreads, TPngDeflater::Libdeflate}};
      for (const Variant& v : variants) {
        TPngDeflateTuning tuning;
        tuning.threads = v.threads;
        tuning.deflater = v.deflater;
        std::size_t bytes = 0;
        const double cpuBefore = CpuSeconds();
        const double callerBefore = ThreadCpuSeconds();
        const double t = BestOf(3, [&] { bytes = EncodeToMemory(image, io.Params(), tuning); });
        const double cpu = (CpuSeconds() - cpuBefore) / 3;
        const double caller = (ThreadCpuSeconds() - callerBefore) / 3;
        char what[64];
        std::snprintf(what, sizeof what, "encoder alone, %d thread%s%s", v.threads, v.threads == 1 ? "" : "s",
                      v.threads == 1                     ? ""
                      : v.deflater == TPngDeflater::Zlib ? ", zlib"
                                                         : ", libdeflate");
        PrintRatio(what, t, baseline, "minimal libpng program");
        std::printf(
            "%-34s %10zu bytes (size ratio %.4f), %.3f processor s per save (ratio %.2f), %.3f s of it on "
            "the calling thread\n",
            "", bytes, static_cast<double>(bytes) / static_cast<double>(FileSize(base)), cpu, cpu / baseCpu, caller);
      }
    }
  }
  std::filesystem::remove_all(dir);
  return 0;
}
