// The share server as a SANE client sees it, against our scan command on the same device: the
// virtual flatbed's page (8.5 x 11.69 in) at 300 dpi in colour through sane-airscan
// (`scanimage -d airscan:...` over loopback, the server sending the page as PNG while it is
// scanned, the client decoding it) and scanned directly by `scanbench-scan`, each writing PNG
// and PNM. scanimage encodes its PNG again on one thread, a cost of the client, not of the
// path: the PNM pair compares the paths alone. Each round runs every command once, in turns,
// so a busy moment of the machine hits all alike; medians are reported.
//
// Then the client's page (PNM) while 20 clients, each from a loopback address of its own, poll
// ScannerStatus, 50 requests per second in all: every poll must be answered, and the page take
// at most 1.1 x its time without them (in the same rounds).
//
// Targets: the page through the server at most 1.3 x the direct scan; polls without a failure;
// the page under polls at most 1.1 x. Every run is bounded in time.
#include "../scan/BoundedRun.h"
#include "ShareServerRun.h"

#include "support/BuildTree.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kRounds = 11;
constexpr auto kRunLimit = std::chrono::seconds(60);
constexpr int kPollers = 20;
constexpr auto kPollInterval = std::chrono::milliseconds(400);  // 20 clients: 50 requests per second

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

struct Series {
  std::vector<double> wall;
  bool ok = true;
  void Add(const benchrun::RunTime& t) {
    ok = ok && t.ok && !t.hung;
    if (t.ok) wall.push_back(t.wall);
  }
};

std::size_t Discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

// Clients asking for the status at a steady rate until stopped; each counts its answers.
class StatusPollers {
 public:
  explicit StatusPollers(const std::string& url) {
    for (int i = 0; i < kPollers; ++i)
      fThreads.emplace_back([this, url, i] {
        CURL* curl = curl_easy_init();
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
        curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
        // Each client from an address of its own, as on a network: the server limits the
        // connections one address may hold.
        const std::string address = "host!127.0.0." + std::to_string(10 + i);
        curl_easy_setopt(curl, CURLOPT_INTERFACE, address.c_str());
        // Spread over the interval, as independent clients would be.
        auto next = std::chrono::steady_clock::now() + kPollInterval * i / kPollers;
        while (!fStop.load()) {
          std::this_thread::sleep_until(next);
          next += kPollInterval;
          long status = 0;
          const bool answered = curl_easy_perform(curl) == CURLE_OK &&
                                curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status == 200;
          (answered ? fAnswered : fFailed).fetch_add(1);
        }
        curl_easy_cleanup(curl);
      });
  }
  ~StatusPollers() { Stop(); }
  void Stop() {
    fStop = true;
    for (auto& thread : fThreads)
      if (thread.joinable()) thread.join();
  }
  long Answered() const { return fAnswered.load(); }
  long Failed() const { return fFailed.load(); }

 private:
  std::atomic<bool> fStop{false};
  std::atomic<long> fAnswered{0}, fFailed{0};
  std::vector<std::thread> fThreads;
};

}  // namespace

int main() {
  if (!std::filesystem::exists("/usr/lib/x86_64-linux-gnu/sane/libsane-airscan.so.1") ||
      !benchrun::RunBounded({"scanimage", "--version"}, kRunLimit).ok) {
    std::printf("sane-airscan or scanimage is not installed; no client to measure\n");
    return 1;
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);
  char pattern[] = "/tmp/share-sane-client-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::filesystem::path folder = pattern;
  std::filesystem::create_symlink(std::filesystem::path(test_support::VirtualScannerDir()) / "VirtualScanner.ds",
                                  folder / "VirtualScanner.ds");
  std::ofstream(folder / "devices.conf") << "[Virtual Flatbed]\n";
  std::filesystem::create_directories(folder / "sane");
  setenv("SCANBENCH_TWAIN_SOURCES", folder.c_str(), 1);
  setenv("SCANBENCH_VIRTUAL_DEVICES", (folder / "devices.conf").c_str(), 1);
  setenv("SANE_CONFIG_DIR", (folder / "sane").c_str(), 1);

  int result = 0;
  {
    benchshare::ShareServerRun server({"--device", "Virtual Flatbed"}, 1, std::chrono::seconds(30));
    if (server.Urls().empty()) {
      std::printf("the server did not start\n");
      return 1;
    }
    const std::string base = server.Urls().front();
    std::ofstream(folder / "sane" / "dll.conf") << "airscan\n";
    std::ofstream(folder / "sane" / "airscan.conf") << "[devices]\n\"Shared\" = " << base
                                                    << "\n[options]\ndiscovery = disable\n";
    const auto direct = [&](const char* file) {
      return std::vector<std::string>{test_support::ScanProgram(), "-d",     "Virtual Flatbed", "--resolution", "300",
                                      "--mode",                    "Color", "-o",              (folder / file).string()};
    };
    const auto client = [&](const char* format, const char* file) {
      return std::vector<std::string>{"scanimage", "-d",     "airscan:e0:Shared", "--resolution",
                                      "300",       "--mode", "Color",             std::string("--format=") + format,
                                      "-o",        (folder / file).string()};
    };
    // Direct and through the server, to PNG and to PNM (which costs next to nothing to write,
    // so the pair compares the paths alone: scanimage encodes its PNG again, on one thread).
    const std::vector<std::vector<std::string>> commands{direct("direct.png"), client("png", "client.png"),
                                                         direct("direct.pnm"), client("pnm", "client.pnm")};
    std::vector<Series> series(commands.size());
    Series loadedRuns;
    long answered = 0, failed = 0;
    double pollSeconds = 0;
    for (int round = 0; round < kRounds; ++round) {
      for (std::size_t i = 0; i < commands.size(); ++i) {
        const std::size_t k = (i + static_cast<std::size_t>(round)) % commands.size();
        series[k].Add(benchrun::RunBounded(commands[k], kRunLimit));
      }
      StatusPollers pollers(base + "/ScannerStatus");
      const auto start = std::chrono::steady_clock::now();
      loadedRuns.Add(benchrun::RunBounded(commands[3], kRunLimit));
      pollers.Stop();
      pollSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      answered += pollers.Answered();
      failed += pollers.Failed();
    }
    for (std::size_t i = 0; i < commands.size(); ++i)
      if (!series[i].ok) {
        std::printf("a run failed or hung: %s ... -o %s\n", commands[i][0].c_str(), commands[i].back().c_str());
        return 1;
      }
    if (!loadedRuns.ok) {
      std::printf("a run under status polls failed or hung\n");
      return 1;
    }
    double load[3] = {};
    getloadavg(load, 3);
    const double dPng = Median(series[0].wall), cPng = Median(series[1].wall);
    const double dPnm = Median(series[2].wall), cPnm = Median(series[3].wall), l = Median(loadedRuns.wall);
    std::printf("[virtual flatbed, 8.5 x 11.69 in at 300 dpi colour, median of %d rounds; load average %.1f]\n",
                kRounds, load[0]);
    std::printf("%-44s %9s %9s %7s\n", "", "direct", "server", "ratio");
    std::printf("%-44s %8.3fs %8.3fs %7.2f\n", "to PNG (the client encodes it again)", dPng, cPng, cPng / dPng);
    std::printf("%-44s %8.3fs %8.3fs %7.2f\n", "to PNM (the paths alone)", dPnm, cPnm, cPnm / dPnm);
    std::printf("%-44s %8s %8.3fs %7.2f\n", "to PNM, 20 clients polling the status", "", l, l / cPnm);
    std::printf("status polls: %ld answered, %ld failed, %.1f per second\n", answered, failed,
                pollSeconds > 0 ? (answered + failed) / pollSeconds : 0);
    const auto target = [&](const char* what, bool met, const std::string& detail) {
      std::printf("target: %s %s -> %s\n", what, detail.c_str(), met ? "met" : "NOT met");
    };
    char ratio[64];
    std::snprintf(ratio, sizeof ratio, "%.2f x, at most 1.30 x", cPnm / dPnm);
    target("page through the server against direct (PNM)", cPnm / dPnm <= 1.3, ratio);
    std::snprintf(ratio, sizeof ratio, "%.2f x, at most 1.30 x", cPng / dPng);
    target("page through the server against direct (PNG)", cPng / dPng <= 1.3, ratio);
    target("status polls while a job runs", failed == 0 && answered > 0, std::to_string(failed) + " failed");
    std::snprintf(ratio, sizeof ratio, "%.2f x, at most 1.10 x", l / cPnm);
    target("page under polls against without", l / cPnm <= 1.1, ratio);
    if (failed > 0) result = 1;
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  curl_global_cleanup();
  return result;
}
