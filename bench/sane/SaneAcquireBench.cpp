// The full bed of SANE's test device (200 x 200 mm) at 300 dpi in colour, the "Color pattern"
// picture: acquired through the engine (parameter set, our manager, the SANE source, memory
// strips into the container) and saved as PNG, against `scanimage --format=png` with the same
// device options writing the same page, both in this run, taking turns. Target: ours at most
// 1.1 x scanimage. Processor time is printed too, and how long our best run waited for a
// processor: on a busy machine the wall clock mostly measures that wait.
#include "BenchPages.h"

#include "bitmap/Bitmap.h"
#include "io/IOParams.h"
#include "io/OlvarnIO.h"
#include "library/Library.h"
#include "platform/FileSystem.h"
#include "platform/Module.h"
#include "settings/GlobalSettings.h"
#include "twain/engine/TwainAcquire.h"
#include "twain/params/TwainParams.h"
#include "twaindsm/DsmHooks.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/resource.h>
#include <unistd.h>
#include "support/BuildTree.h"

namespace {

constexpr double kDpi = 300;
constexpr double kBedMm = 200;
constexpr int kRuns = 7;

// Time this thread has waited for a processor so far (the kernel's run-queue delay), in
// seconds; 0 when the kernel does not say.
double RunQueueWaitSeconds() {
  std::ifstream stat("/proc/thread-self/schedstat");
  unsigned long long onCpu = 0, waiting = 0;
  if (!(stat >> onCpu >> waiting)) return 0;
  return waiting / 1e9;
}

// Processor time (user + system) of this process or of its finished children, in seconds.
double CpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::string Option(const std::string& name, const std::string& value) {
  return "option " + std::to_string(name.size()) + ":" + name + " s " + std::to_string(value.size()) + ":" + value +
         "\n";
}

}  // namespace

int main() {
  const auto dir = std::filesystem::temp_directory_path() / ("bench-sane-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "sane");
  std::filesystem::create_directories(dir / "sources");
  // Only the test backend, for this process and the scanimage it starts.
  std::ofstream(dir / "sane" / "dll.conf") << "test\n";
  std::ofstream(dir / "sane" / "test.conf") << "number_of_devices 1\nresolution 50\n";
  setenv("SANE_CONFIG_DIR", (dir / "sane").c_str(), 1);
  if (!RunCommand("command -v scanimage >/dev/null")) {
    std::printf("scanimage is not installed (sane-utils); no baseline\n");
    return 1;
  }

  TOVLibrary library;
  std::filesystem::create_symlink(std::filesystem::path(test_support::TwainSourceDir()) / "Sane.ds",
                                  dir / "sources" / "Sane.ds");
  platform::Module manager = platform::Module::Load(std::string(test_support::LibDir()) + "/libtwaindsm.so");
  manager.Entry<TwainDsmSetSourceFolderProc>(kTwainDsmSetSourceFolderName)((dir / "sources").c_str());
  platform::SetSystemLibraryFolder(test_support::LibDir());
  OVGlobalSettings().SetTwainTransferBufferSize(1048576);

  TOVTwainParams params;
  params.SetVisibleDialog(false);
  if (!params.SelectSourceByName("Noname frontend-tester")) {
    std::printf("the SANE test device is not listed; is libsane1 installed?\n");
    return 1;
  }
  const std::string settings = "sane-source-settings 1\n" + Option("test-picture", "Color pattern") +
                               Option("source", "Flatbed") + "option 10:three-pass n 0\noption 12:hand-scanner n 0\n";
  params.SourceSettings().WriteBuffer(settings.data(), settings.size());
  params.PixelType().SetCurrentValue(TWPT_RGB);
  params.BitDepth().SetCurrentValue(24);
  params.XResolution().SetCurrentValue(kDpi);
  params.YResolution().SetCurrentValue(kDpi);
  params.SetAcquireFrameEnabled(true);
  params.SetAcquireFrame(0, 0);
  params.SetAcquireFrame(1, 0);
  params.SetAcquireFrame(2, kBedMm / 25.4);
  params.SetAcquireFrame(3, kBedMm / 25.4);
  params.SetBufferedTransfer(true);

  const std::string ours = (dir / "ours.png").string();
  const std::string theirs = (dir / "scanimage.png").string();
  int width = 0, height = 0;
  bool ok = true;
  const std::string command =
      "scanimage -d test:0 --mode Color --depth 8 --resolution 300 -l 0 -t 0 -x 200 -y 200 "
      "--test-picture 'Color pattern' --source Flatbed --three-pass=no --hand-scanner=no "
      "--format=png > '" +
      theirs + "'";
  // Ours and scanimage take turns, so a busy moment of the machine hits both alike.
  double acquireTime = 1e30, saveTime = 1e30, ourTime = 1e30, theirTime = 1e30, ourCpu = 1e30, theirCpu = 1e30;
  double ourWaitInBestRun = 0;
  for (int run = 0; run < kRuns; ++run) {
    const double selfBefore = CpuSeconds(RUSAGE_SELF);
    const double waitBefore = RunQueueWaitSeconds();
    const double bestBefore = ourTime;
    ourTime = std::min(
        ourTime, BestOf(1, [&] {
          TOlvarnIO io;
          // The PNG settings scanimage gets from libpng's defaults: zlib level 6, adaptive filters.
          io.Params().PNG_Compression = 6;
          io.Params().PNG_Filter = ioPNG_FILTER_ALL;
          const auto start = std::chrono::steady_clock::now();
          ok = ok &&
               OVTW_Acquire(io.OVBitmap(), false, &params, false, 0, &params.TwainShared, nullptr, &io.Params(), {});
          const auto acquired = std::chrono::steady_clock::now();
          width = io.OVBitmap()->Width();
          height = io.OVBitmap()->Height();
          io.SaveToFile(ours, 0);
          acquireTime = std::min(acquireTime, std::chrono::duration<double>(acquired - start).count());
          saveTime =
              std::min(saveTime, std::chrono::duration<double>(std::chrono::steady_clock::now() - acquired).count());
        }));
    if (ourTime < bestBefore) ourWaitInBestRun = RunQueueWaitSeconds() - waitBefore;
    const double childrenBefore = CpuSeconds(RUSAGE_CHILDREN);
    ourCpu = std::min(ourCpu, CpuSeconds(RUSAGE_SELF) - selfBefore);
    theirTime = std::min(theirTime, BestOf(1, [&] { ok = ok && RunCommand(command).has_value(); }));
    theirCpu = std::min(theirCpu, CpuSeconds(RUSAGE_CHILDREN) - childrenBefore);
  }
  if (!ok || width == 0) {
    std::printf("an acquisition failed (ours %dx%d)\n", width, height);
    return 1;
  }
  std::printf("[SANE test device, %dx%d colour at 300 dpi, best of %d]\n", width, height, kRuns);
  PrintRatio("acquire + save PNG", ourTime, theirTime, "scanimage --format=png");
  PrintRatio("processor time (user + system)", ourCpu, theirCpu, "scanimage (with its shell)");
  std::printf(
      "of ours: acquisition %.3f s, PNG save %.3f s (best of each); the best run waited %.3f s for a "
      "processor\n",
      acquireTime, saveTime, ourWaitInBestRun);
  std::printf("PNG sizes: ours %ju bytes, scanimage %ju bytes\n",
              static_cast<std::uintmax_t>(std::filesystem::file_size(ours)),
              static_cast<std::uintmax_t>(std::filesystem::file_size(theirs)));
  std::printf("target: wall-clock ratio at most 1.10 -> %s\n", ourTime / theirTime <= 1.10 ? "met" : "NOT met");
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  platform::SetSystemLibraryFolder("");
  return 0;
}
