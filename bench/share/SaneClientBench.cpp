// The share server as a SANE client sees it, against our scan command on the same device: the
// virtual flatbed's page (8.5 x 11.69 in) at 300 dpi in colour, as PNG, through sane-airscan
// (`scanimage -d airscan:...` over loopback, the server encoding the page as it is scanned,
// the client decoding and writing it again) and scanned directly by `scanbench-scan`. Each
// round runs every command once, in turns, so a busy moment of the machine hits all alike;
// medians are reported.
//
// Then the same client page while 20 clients poll ScannerStatus, 50 requests per second in all:
// every poll must be answered, and the page take at most 1.1 x its time without them (loaded
// and unloaded runs alternate in the same rounds).
//
// Targets: client page at most 1.3 x the direct scan; polls without a failure; the loaded page
// at most 1.1 x the unloaded one. Every run is bounded in time.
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

constexpr int kRounds = 7;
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
    const std::vector<std::string> direct{test_support::ScanProgram(), "-d", "Virtual Flatbed", "--resolution", "300",
                                          "--mode", "Color", "-o", (folder / "direct.png").string()};
    const std::vector<std::string> client{"scanimage", "-d", "airscan:e0:Shared", "--resolution", "300", "--mode",
                                          "Color", "--format=png", "-o", (folder / "client.png").string()};
    Series directRuns, clientRuns, loadedRuns;
    long answered = 0, failed = 0;
    double pollSeconds = 0;
    for (int round = 0; round < kRounds; ++round) {
      const bool directFirst = round % 2 == 0;
      if (directFirst) directRuns.Add(benchrun::RunBounded(direct, kRunLimit));
      clientRuns.Add(benchrun::RunBounded(client, kRunLimit));
      {
        StatusPollers pollers(base + "/ScannerStatus");
        const auto start = std::chrono::steady_clock::now();
        loadedRuns.Add(benchrun::RunBounded(client, kRunLimit));
        pollers.Stop();
        pollSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        answered += pollers.Answered();
        failed += pollers.Failed();
      }
      if (!directFirst) directRuns.Add(benchrun::RunBounded(direct, kRunLimit));
    }
    if (!directRuns.ok || !clientRuns.ok || !loadedRuns.ok) {
      std::printf("a run failed or hung (direct %s, client %s, client under polls %s)\n", directRuns.ok ? "ok" : "FAILED",
                  clientRuns.ok ? "ok" : "FAILED", loadedRuns.ok ? "ok" : "FAILED");
      return 1;
    }
    double load[3] = {};
    getloadavg(load, 3);
    const double d = Median(directRuns.wall), c = Median(clientRuns.wall), l = Median(loadedRuns.wall);
    std::printf("[virtual flatbed, 8.5 x 11.69 in at 300 dpi colour, PNG, median of %d rounds; load average %.1f]\n",
                kRounds, load[0]);
    std::printf("direct scan (scanbench-scan)             %8.3f s\n", d);
    std::printf("through the server (scanimage, airscan)  %8.3f s   %.2f x direct\n", c, c / d);
    std::printf("the same, 20 clients polling the status  %8.3f s   %.2f x unloaded\n", l, l / c);
    std::printf("status polls: %ld answered, %ld failed, %.1f per second\n", answered, failed,
                pollSeconds > 0 ? (answered + failed) / pollSeconds : 0);
    const auto target = [&](const char* what, bool met, const std::string& detail) {
      std::printf("target: %s %s -> %s\n", what, detail.c_str(), met ? "met" : "NOT met");
    };
    char ratio[64];
    std::snprintf(ratio, sizeof ratio, "%.2f x, at most 1.30 x", c / d);
    target("page through the server against direct", c / d <= 1.3, ratio);
    target("status polls while a job runs", failed == 0 && answered > 0, std::to_string(failed) + " failed");
    std::snprintf(ratio, sizeof ratio, "%.2f x, at most 1.10 x", l / c);
    target("page under polls against without", l / c <= 1.1, ratio);
    if (failed > 0) result = 1;
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  curl_global_cleanup();
  return result;
}
