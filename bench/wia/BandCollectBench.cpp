// The data callback collecting a letter page at 300 dpi (24-bit, 25 MB) that arrives in bands,
// against the baseline of copying the same bands into a buffer allocated once at the page's
// size. Band sizes from a small buffer to a large one; the figure is the ratio per size.
#include "wia/WiaDataCallback.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t kPageBytes = std::size_t{2550} * 3 * 3300;
constexpr int kRounds = 3;

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double Collect(std::vector<std::uint8_t>& band) {
  auto callback = wia::MakeWia<TWiaDataCallBack>();
  std::size_t delivered = 0;
  callback->OnGetPage = [&](const wia::WIA_DATA_CALLBACK_HEADER*, const std::uint8_t* data, std::int32_t datalen) {
    delivered += static_cast<std::size_t>(datalen) + (data[0] & 1);
    return true;
  };
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t done = 0; done < kPageBytes; done += band.size()) {
    const auto length = static_cast<wia::LONG>(std::min(band.size(), kPageBytes - done));
    callback->BandedDataCallback(wia::IT_MSG_DATA, 0, 0, 0, length, 0, 0, band.data());
  }
  callback->BandedDataCallback(wia::IT_MSG_TERMINATION, 0, 100, 0, 0, 0, 0, nullptr);
  const double seconds = Seconds(start);
  if (delivered < kPageBytes) std::printf("page lost\n");
  return seconds;
}

double Baseline(std::vector<std::uint8_t>& band) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::uint8_t> page(kPageBytes);
  for (std::size_t done = 0; done < kPageBytes; done += band.size())
    std::memcpy(page.data() + done, band.data(), std::min(band.size(), kPageBytes - done));
  const double seconds = Seconds(start);
  if (page[kPageBytes - 1] != band[0]) std::printf("copy lost\n");
  return seconds;
}

}  // namespace

int main() {
  std::printf("band collection of a %zu-byte page: best of %d, callback vs one preallocated buffer\n", kPageBytes,
              kRounds);
  for (std::size_t bandSize : {std::size_t{4096}, std::size_t{65536}, std::size_t{1} << 20}) {
    std::vector<std::uint8_t> band(bandSize, 0x5a);
    double best = 1e9, baseline = 1e9;
    for (int r = 0; r < kRounds; ++r) {
      best = std::min(best, Collect(band));
      baseline = std::min(baseline, Baseline(band));
    }
    std::printf("bands of %7zu bytes: %7.1f ms vs %7.1f ms, ratio %.2f\n", bandSize, best * 1e3, baseline * 1e3,
                best / baseline);
  }
}
