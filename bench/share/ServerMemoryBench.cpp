// The share server's peak resident memory while it sends a 1200 dpi colour page: SANE's test
// device (through our SANE source) over its whole bed, 200 x 200 mm, its "Color pattern"
// picture, as PNG to a client over loopback that reads the page as it comes. The page is
// 9448 x 9448 pixels, 255 MiB of samples; the server encodes its rows as they arrive, keeps
// the page in the container's disk store and never holds it whole.
//
// Baselines of the same run: the server's resident memory once started, and its peak after a
// 300 dpi page of the same bed (which it keeps in memory). Target: peak under 64 MiB.
#include "ShareServerRun.h"

#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

struct Page {
  long status = 0;
  std::size_t bytes = 0;
  std::string tail;  // the last bytes: a whole PNG ends with its IEND chunk
  double seconds = 0;
};

std::size_t Collect(char* data, std::size_t size, std::size_t count, void* out) {
  auto& page = *static_cast<Page*>(out);
  page.bytes += size * count;
  page.tail.append(data, size * count);
  if (page.tail.size() > 64) page.tail.erase(0, page.tail.size() - 64);
  return size * count;
}

std::size_t CollectLocation(char* data, std::size_t size, std::size_t count, void* out) {
  const std::string line(data, size * count);
  if (line.rfind("Location: ", 0) == 0 || line.rfind("location: ", 0) == 0)
    *static_cast<std::string*>(out) = line.substr(10, line.find_last_not_of("\r\n") - 9);
  return size * count;
}

// One job of the whole bed at `dpi`, its page read to the end.
Page ScanPage(const std::string& base, int dpi) {
  const std::string origin = base.substr(0, base.find('/', 7));
  const std::string settings =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><scan:ScanSettings "
      "xmlns:scan=\"http://schemas.hp.com/imaging/escl/2011/05/03\" xmlns:pwg=\"http://www.pwg.org/schemas/2010/12/sm\">"
      "<pwg:Version>2.0</pwg:Version><pwg:InputSource>Platen</pwg:InputSource><scan:XResolution>" +
      std::to_string(dpi) + "</scan:XResolution><scan:YResolution>" + std::to_string(dpi) +
      "</scan:YResolution><scan:ColorMode>RGB24</scan:ColorMode>"
      "<scan:DocumentFormatExt>image/png</scan:DocumentFormatExt></scan:ScanSettings>";
  Page page;
  std::string location;
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 120L);
  curl_easy_setopt(curl, CURLOPT_URL, (base + "/ScanJobs").c_str());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, settings.c_str());
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, CollectLocation);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &location);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char*, std::size_t s, std::size_t n, void*) { return s * n; });
  // The device stays busy until the previous job's scan has ended: asked again as 503 says.
  for (int attempt = 0; attempt < 100 && location.empty(); ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (curl_easy_perform(curl) != CURLE_OK) break;
  }
  if (location.empty()) {
    curl_easy_cleanup(curl);
    return page;
  }
  curl_easy_reset(curl);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 120L);
  curl_easy_setopt(curl, CURLOPT_URL, (origin + location + "/NextDocument").c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &page);
  const auto start = std::chrono::steady_clock::now();
  if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &page.status);
  page.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  curl_easy_cleanup(curl);
  return page;
}

bool Whole(const Page& page) { return page.status == 200 && page.tail.find("IEND") != std::string::npos; }

}  // namespace

int main() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  char pattern[] = "/tmp/share-memory-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::filesystem::path folder = pattern;
  std::filesystem::create_directories(folder / "sane");
  std::ofstream(folder / "sane" / "dll.conf") << "test\n";
  std::ofstream(folder / "sane" / "test.conf") << "number_of_devices 1\nmode Color\ndepth 8\nresolution 300\n"
                                                  "hand-scanner false\nthree-pass false\n"
                                                  "test-picture \"Color pattern\"\n";
  std::filesystem::create_symlink(std::filesystem::path(test_support::TwainSourceDir()) / "Sane.ds", folder / "Sane.ds");
  setenv("SANE_CONFIG_DIR", (folder / "sane").c_str(), 1);
  setenv("SCANBENCH_TWAIN_SOURCES", folder.c_str(), 1);

  // Each page in a server of its own, so that one peak does not hide the other.
  struct Measured {
    long started = 0, peak = 0;
    Page page;
  };
  const auto measure = [](int dpi) {
    Measured m;
    benchshare::ShareServerRun server({}, 1, std::chrono::seconds(30));
    if (server.Urls().empty()) return m;
    m.started = server.ResidentKilobytes();
    m.page = ScanPage(server.Urls().front(), dpi);
    m.peak = server.PeakKilobytes();
    return m;
  };
  const Measured small = measure(300);
  const Measured large = measure(1200);
  if (!Whole(small.page) || !Whole(large.page)) {
    std::printf("a page did not come whole (300 dpi: status %ld, 1200 dpi: status %ld)\n", small.page.status,
                large.page.status);
    return 1;
  }
  const double samples = 9448.0 * 9448.0 * 3 / 1024;
  std::printf("[SANE test device, 200 x 200 mm, Color pattern, PNG over loopback]\n");
  std::printf("server started                    %7.1f MiB resident\n", large.started / 1024.0);
  std::printf("peak with a 300 dpi page          %7.1f MiB (%zu bytes sent in %.2f s)\n", small.peak / 1024.0,
              small.page.bytes, small.page.seconds);
  std::printf("peak with a 1200 dpi page         %7.1f MiB (%zu bytes sent in %.2f s; the page's samples %.0f MiB, "
              "%.2f x the peak)\n",
              large.peak / 1024.0, large.page.bytes, large.page.seconds, samples / 1024, samples / large.peak);
  const bool met = large.peak < 64 * 1024;
  std::printf("target: peak at 1200 dpi %.1f MiB, under 64 MiB -> %s\n", large.peak / 1024.0, met ? "met" : "NOT met");
  const int result = met ? 0 : 1;
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  curl_global_cleanup();
  return result;
}
