// The scan command against scanimage, program against program: the full bed of SANE's test
// device (200 x 200 mm) at 300 dpi in colour, its "Color pattern" picture, to PNG, PNM and
// PDF, with the same options on both command lines. Each program also writes the same page as PNM, which
// costs next to nothing to encode: that run is the program's acquisition (start-up, device
// session, transfer, file), and the PNG run's excess over it is what PNG costs on top. Ours
// encodes while the rows arrive, scanimage after.
//
// The six runs take turns in every round, so a busy moment of the machine hits all alike;
// medians of the rounds are reported, wall clock and processor time (user + system) of the
// child. Targets, wall-clock medians against scanimage's: PNM at most 1.0 x, PNG at most
// 0.5 x, PDF at most 1.0 x.
//
// Every run has a time limit: a program that hangs (scanimage now and then at exit, in SANE's
// loader) is killed, reported as a hang and left out of the medians. A hang of ours fails the
// benchmark.
#include "BoundedRun.h"

#include "bitmap/Bitmap.h"
#include "io/PageRows.h"
#include "io/OlvarnIO.h"
#include "library/Library.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>
#include "support/BuildTree.h"

namespace {

constexpr int kRounds = 9;
// One page takes well under a second; a run still going after this has hung.
constexpr auto kRunLimit = std::chrono::seconds(30);

using benchrun::RunTime;
RunTime Run(const std::vector<std::string>& arguments) { return benchrun::RunBounded(arguments, kRunLimit); }

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

struct Series {
  std::vector<double> wall, cpu;
  bool ok = true;
  int hangs = 0;
  void Add(const RunTime& t) {
    if (t.hung) {
      ++hangs;
      return;
    }
    wall.push_back(t.wall);
    cpu.push_back(t.cpu);
    ok = ok && t.ok;
  }
};

// Both files decoded: the same pixels, or how they differ.
std::string ComparePixels(const std::filesystem::path& a, const std::filesystem::path& b) {
  TOlvarnIO first, second;
  if (!first.LoadFromFilePNG(a.string()) || !second.LoadFromFilePNG(b.string())) return "cannot decode";
  TOVBitmap& x = *first.OVBitmap();
  TOVBitmap& y = *second.OVBitmap();
  if (x.Width() != y.Width() || x.Height() != y.Height()) return "different sizes";
  const TPageLayout lx = PageLayoutOf(x), ly = PageLayoutOf(y);
  std::vector<std::uint8_t> rx, ry;
  for (int row = 0; row < x.Height(); ++row) {
    ReadPageRow(x, lx, row, rx);
    ReadPageRow(y, ly, row, ry);
    if (rx != ry) return "different pixels from row " + std::to_string(row);
  }
  return "the same pixels";
}

}  // namespace

int main() {
  char pattern[] = "/tmp/scan-command-sane-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::filesystem::path folder = pattern;
  std::filesystem::create_directories(folder / "sane");
  std::filesystem::create_directories(folder / "sources");
  // Only the test backend, with the page's picture as its initial value (no command-line
  // option of ours names it), for this process and the programs it starts.
  std::ofstream(folder / "sane" / "dll.conf") << "test\n";
  std::ofstream(folder / "sane" / "test.conf") << "number_of_devices 1\nmode Color\ndepth 8\nresolution 300\n"
                                                  "hand-scanner false\nthree-pass false\n"
                                                  "test-picture \"Color pattern\"\n";
  std::filesystem::create_symlink(std::filesystem::path(test_support::TwainSourceDir()) / "Sane.ds",
                                  folder / "sources" / "Sane.ds");
  setenv("SANE_CONFIG_DIR", (folder / "sane").c_str(), 1);
  setenv("SCANBENCH_TWAIN_SOURCES", (folder / "sources").c_str(), 1);

  const std::vector<std::string> options{"--mode", "Color", "--resolution", "300", "-l", "0",
                                         "-t",     "0",     "-x",           "200", "-y", "200"};
  auto ours = [&](const char* file) {
    std::vector<std::string> a{test_support::ScanProgram(), "-d", "Noname frontend-tester"};
    a.insert(a.end(), options.begin(), options.end());
    a.insert(a.end(), {"-o", (folder / file).string()});
    return a;
  };
  auto theirs = [&](const char* format, const char* file) {
    std::vector<std::string> a{"scanimage", "-d", "test:0"};
    a.insert(a.end(), options.begin(), options.end());
    a.insert(a.end(), {std::string("--format=") + format, "-o", (folder / file).string()});
    return a;
  };
  const std::vector<std::vector<std::string>> commands{ours("ours.png"), theirs("png", "theirs.png"),
                                                       ours("ours.pnm"), theirs("pnm", "theirs.pnm"),
                                                       ours("ours.pdf"), theirs("pdf", "theirs.pdf")};
  if (!Run({"scanimage", "--version"}).ok) {
    std::printf("scanimage is not installed (sane-utils); no baseline\n");
    return 1;
  }
  std::vector<Series> series(commands.size());
  for (int round = 0; round < kRounds; ++round)
    for (std::size_t i = 0; i < commands.size(); ++i) {
      // A different program starts each round.
      const std::size_t k = (i + static_cast<std::size_t>(round)) % commands.size();
      series[k].Add(Run(commands[k]));
    }
  bool oursHung = false;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    if (series[i].hangs > 0) {
      std::printf("HANG: %s ... -o %s did not end within %d s in %d of %d rounds (killed; left out of the medians)\n",
                  commands[i][0].c_str(), commands[i].back().c_str(), static_cast<int>(kRunLimit.count()),
                  series[i].hangs, kRounds);
      oursHung = oursHung || commands[i][0] != "scanimage";
    }
    if (!series[i].ok || series[i].wall.empty()) {
      std::printf("a run failed: %s ... -o %s\n", commands[i][0].c_str(), commands[i].back().c_str());
      return 1;
    }
  }
  if (oursHung) return 1;
  double load[3] = {};
  getloadavg(load, 3);
  const double ourPng = Median(series[0].wall), theirPng = Median(series[1].wall);
  const double ourPnm = Median(series[2].wall), theirPnm = Median(series[3].wall);
  const double ourPdf = Median(series[4].wall), theirPdf = Median(series[5].wall);
  std::printf("[SANE test device, full bed 200 x 200 mm at 300 dpi colour, median of %d rounds; load average %.1f]\n",
              kRounds, load[0]);
  std::printf("%-34s %9s %9s %7s\n", "", "ours", "scanimage", "ratio");
  auto line = [](const char* what, double a, double b) {
    std::printf("%-34s %8.3fs %8.3fs %7.2f\n", what, a, b, b > 0 ? a / b : 0);
  };
  line("to PNG, wall clock", ourPng, theirPng);
  line("to PNG, processor (user + system)", Median(series[0].cpu), Median(series[1].cpu));
  line("to PNM (acquisition), wall clock", ourPnm, theirPnm);
  line("to PNM, processor", Median(series[2].cpu), Median(series[3].cpu));
  line("to PDF, wall clock", ourPdf, theirPdf);
  line("to PDF, processor", Median(series[4].cpu), Median(series[5].cpu));
  line("PNG on top of PNM, wall clock", ourPng - ourPnm, theirPng - theirPnm);
  line("PNG on top of PNM, processor", Median(series[0].cpu) - Median(series[2].cpu),
       Median(series[1].cpu) - Median(series[3].cpu));
  std::printf("fastest PNG runs: ours %.3f s, scanimage %.3f s\n",
              *std::min_element(series[0].wall.begin(), series[0].wall.end()),
              *std::min_element(series[1].wall.begin(), series[1].wall.end()));
  {
    TOVLibrary library;
    std::printf("PNG files: ours %ju bytes, scanimage %ju bytes, %s\n",
                static_cast<std::uintmax_t>(std::filesystem::file_size(folder / "ours.png")),
                static_cast<std::uintmax_t>(std::filesystem::file_size(folder / "theirs.png")),
                ComparePixels(folder / "ours.png", folder / "theirs.png").c_str());
  }
  std::printf("PDF files: ours %ju bytes, scanimage %ju bytes\n",
              static_cast<std::uintmax_t>(std::filesystem::file_size(folder / "ours.pdf")),
              static_cast<std::uintmax_t>(std::filesystem::file_size(folder / "theirs.pdf")));
  auto target = [](const char* format, double ratio, double most) {
    std::printf("target: %s wall-clock ratio %.2f, at most %.2f -> %s\n", format, ratio, most,
                ratio <= most ? "met" : "NOT met");
  };
  target("PNM", ourPnm / theirPnm, 1.0);
  target("PNG", ourPng / theirPng, 0.5);
  target("PDF", ourPdf / theirPdf, 1.0);
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return 0;
}
