// A feeder batch to one PDF, the scan command against scanimage, program against program:
// SANE's test device, 10 pages from its feeder (which is empty after 10), 200 x 200 mm at
// 300 dpi grey, "Color pattern", written by ours with -o (JPEG pages, the default quality and
// quality 75) and by scanimage with --format=pdf --batch. Runs take turns in every round, so a
// busy moment hits all alike; medians of the rounds. Then both files' sizes, page counts and
// qpdf's verdict.
//
// Peak memory against the page count: ours on our virtual feeder (the test device's feeder
// holds only 10 sheets), the same 300 dpi grey pages, 10 and 50 of them into one PDF. A writer
// that holds only the page under way keeps the two within 10 %.
//
// Targets: wall-clock ratio at most 1.0, our file no larger than theirs, peak memory of 50
// pages at most 1.10 x that of 10. Every run (scans and the checking tools) has a time limit.
#include "BoundedRun.h"

#include "support/BuildTree.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

constexpr int kRounds = 5;
// Ten pages take about a second, fifty a few; a run still going after this has hung.
constexpr auto kRunLimit = std::chrono::seconds(120);

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

struct Series {
  Series(std::string what, std::vector<std::string> run) : name(std::move(what)), command(std::move(run)) {}
  std::string name;
  std::vector<std::string> command;
  std::vector<double> wall;
  std::vector<double> peak;
  int hangs = 0;
  bool ok = true;
  void Add(const benchrun::RunTime& t) {
    if (t.hung) {
      ++hangs;
      return;
    }
    ok = ok && t.ok;
    wall.push_back(t.wall);
    peak.push_back(static_cast<double>(t.peakKilobytes));
  }
};

// A checking tool's output, bounded like the scans.
std::string Output(const std::string& command) {
  std::string output;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> pipe(popen(("timeout 60 " + command + " 2>&1").c_str(), "r"),
                                                       pclose);
  if (!pipe) return output;
  std::array<char, 4096> buffer{};
  while (std::fgets(buffer.data(), buffer.size(), pipe.get()) != nullptr) output += buffer.data();
  return output;
}

int PageCount(const std::filesystem::path& file) {
  const std::string info = Output("pdfinfo '" + file.string() + "'");
  const std::size_t at = info.find("Pages:");
  return at == std::string::npos ? 0 : std::atoi(info.c_str() + at + 6);
}

std::string QpdfVerdict(const std::filesystem::path& file) {
  const std::string check = Output("qpdf --check '" + file.string() + "'");
  if (check.find("No syntax or stream encoding errors found") != std::string::npos) return "clean";
  if (check.find("damaged") != std::string::npos) return "damaged (qpdf reconstructs it)";
  return "errors";
}

// The batch files scanimage wrote: one multi-page file, or one per page.
std::vector<std::filesystem::path> TheirFiles(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().filename().string().rfind("theirs", 0) == 0) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

int main() {
  char pattern[] = "/tmp/pdf-batch-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::filesystem::path folder = pattern;
  struct Cleanup {
    std::filesystem::path folder;
    ~Cleanup() {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    }
  } cleanup{folder};
  std::filesystem::create_directories(folder / "sane");
  std::filesystem::create_directories(folder / "sources");
  std::filesystem::create_directories(folder / "theirs");
  // Only the test backend, grey at 300 dpi with its pattern, for this process and its children.
  std::ofstream(folder / "sane" / "dll.conf") << "test\n";
  std::ofstream(folder / "sane" / "test.conf") << "number_of_devices 1\nmode Gray\ndepth 8\nresolution 300\n"
                                                  "hand-scanner false\nthree-pass false\n"
                                                  "test-picture \"Color pattern\"\n";
  std::ofstream(folder / "devices.conf") << "[Feeder 10]\nfeeder = yes\npages = 10\n[Feeder 50]\nfeeder = yes\npages = 50\n";
  std::filesystem::create_symlink(std::filesystem::path(test_support::TwainSourceDir()) / "Sane.ds",
                                  folder / "sources" / "Sane.ds");
  std::filesystem::create_symlink(std::filesystem::path(test_support::VirtualScannerDir()) / "VirtualScanner.ds",
                                  folder / "sources" / "VirtualScanner.ds");
  setenv("SANE_CONFIG_DIR", (folder / "sane").c_str(), 1);
  setenv("SCANBENCH_TWAIN_SOURCES", (folder / "sources").c_str(), 1);
  setenv("SCANBENCH_VIRTUAL_DEVICES", (folder / "devices.conf").c_str(), 1);

  if (!benchrun::RunBounded({"scanimage", "--version"}, kRunLimit).ok) {
    std::printf("scanimage is not installed (sane-utils); no baseline\n");
    return 1;
  }
  const std::vector<std::string> options{"--mode", "Gray", "--resolution", "300", "-l", "0",
                                         "-t",     "0",    "-x",           "200", "-y", "200"};
  auto ours = [&](const std::string& device, const char* source, const std::string& file,
                  std::vector<std::string> extra) {
    std::vector<std::string> a{test_support::ScanProgram(), "-d", device, "--source", source};
    a.insert(a.end(), options.begin(), options.end());
    a.insert(a.end(), extra.begin(), extra.end());
    a.insert(a.end(), {"-o", (folder / file).string()});
    return a;
  };
  std::vector<std::string> theirs{"scanimage", "-d", "test:0", "--source", "Automatic Document Feeder"};
  theirs.insert(theirs.end(), options.begin(), options.end());
  theirs.insert(theirs.end(), {"--format=pdf", "--batch=" + (folder / "theirs" / "theirs%d.pdf").string()});

  std::vector<Series> series{
      {"ours, JPEG quality 90 (default)", ours("Noname frontend-tester", "ADF", "ours.pdf", {})},
      {"ours, JPEG quality 75", ours("Noname frontend-tester", "ADF", "ours-q75.pdf", {"--jpeg-quality", "75"})},
      {"scanimage --format=pdf --batch", theirs},
      {"ours, virtual feeder, 10 pages", ours("Feeder 10", "ADF", "virtual-10.pdf", {})},
      {"ours, virtual feeder, 50 pages", ours("Feeder 50", "ADF", "virtual-50.pdf", {})},
  };
  for (int round = 0; round < kRounds; ++round)
    for (std::size_t i = 0; i < series.size(); ++i) {
      Series& s = series[(i + static_cast<std::size_t>(round)) % series.size()];
      if (s.command[0] == "scanimage")
        for (const auto& file : TheirFiles(folder / "theirs")) std::filesystem::remove(file);
      s.Add(benchrun::RunBounded(s.command, kRunLimit));
    }
  bool failed = false;
  for (const Series& s : series) {
    if (s.hangs > 0)
      std::printf("HANG: %s did not end within %d s in %d of %d rounds (killed; left out of the medians)\n",
                  s.name.c_str(), static_cast<int>(kRunLimit.count()), s.hangs, kRounds);
    if (!s.ok || s.wall.empty()) {
      std::printf("a run failed: %s\n", s.name.c_str());
      failed = true;
    }
    failed = failed || (s.hangs > 0 && s.command[0] != "scanimage");
  }
  if (failed) return 1;

  double load[3] = {};
  getloadavg(load, 3);
  std::printf("[SANE test device feeder, 10 pages 200 x 200 mm at 300 dpi grey to one PDF, median of %d rounds; "
              "load average %.1f]\n",
              kRounds, load[0]);
  const double theirWall = Median(series[2].wall);
  const auto theirFiles = TheirFiles(folder / "theirs");
  std::uintmax_t theirBytes = 0;
  int theirPages = 0;
  for (const auto& file : theirFiles) {
    theirBytes += std::filesystem::file_size(file);
    theirPages += PageCount(file);
  }
  std::printf("%-34s %9s %7s %12s %6s %5s  %s\n", "", "wall", "ratio", "bytes", "ratio", "pages", "qpdf --check");
  for (std::size_t i = 0; i < 2; ++i) {
    const auto file = folder / series[i].command.back();
    const std::uintmax_t bytes = std::filesystem::file_size(file);
    std::printf("%-34s %8.3fs %7.2f %12ju %6.2f %5d  %s\n", series[i].name.c_str(), Median(series[i].wall),
                Median(series[i].wall) / theirWall, bytes, static_cast<double>(bytes) / static_cast<double>(theirBytes),
                PageCount(file), QpdfVerdict(file).c_str());
  }
  std::printf("%-34s %8.3fs %7.2f %12ju %6.2f %5d  %s\n", series[2].name.c_str(), theirWall, 1.0, theirBytes, 1.0,
              theirPages,
              theirFiles.size() == 1 ? QpdfVerdict(theirFiles[0]).c_str()
                                     : (std::to_string(theirFiles.size()) + " files, one per page").c_str());
  std::printf("peak resident, SANE 10 pages: ours %.1f MB, scanimage %.1f MB\n", Median(series[0].peak) / 1024,
              Median(series[2].peak) / 1024);
  const double peak10 = Median(series[3].peak), peak50 = Median(series[4].peak);
  std::printf("peak resident, ours on the virtual feeder: 10 pages %.1f MB (%.3f s), 50 pages %.1f MB (%.3f s), "
              "ratio %.3f\n",
              peak10 / 1024, Median(series[3].wall), peak50 / 1024, Median(series[4].wall), peak50 / peak10);
  const double timeRatio = Median(series[0].wall) / theirWall;
  const std::uintmax_t ourBytes = std::filesystem::file_size(folder / "ours.pdf");
  std::printf("targets: time ratio <= 1.0 -> %s; file size <= theirs (default quality) -> %s; "
              "peak 50/10 pages <= 1.10 -> %s\n",
              timeRatio <= 1.0 ? "met" : "NOT met", ourBytes <= theirBytes ? "met" : "NOT met",
              peak50 / peak10 <= 1.10 ? "met" : "NOT met");
  return 0;
}
