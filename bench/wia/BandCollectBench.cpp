// The data callback collecting a letter page at 300 dpi (24-bit, 25 MB) that arrives in bands,
// against the baseline of copying the same bands into a buffer allocated at the page's size.
// Both sides get fresh memory from the system every round (the C library is told not to keep
// freed page-sized blocks warm for the next round), and both sides' free is timed. Then the
// peak resident memory of one page collected and decoded into its image, as the engine's page
// handler does, against the image's own size.
#include "wia/WiaDataCallback.h"
#include "wia/WiaPageStream.h"

#include "bitmap/Bitmap.h"
#include "formats/BmpReader.h"
#include "io/IOParams.h"
#include "io/ProgressRec.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr std::size_t kPageBytes = std::size_t{2550} * 3 * 3300;
constexpr int kRounds = 3;

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double Collect(std::vector<std::uint8_t>& band) {
  std::size_t delivered = 0;
  const auto start = std::chrono::steady_clock::now();
  {
    auto callback = wia::MakeWia<TWiaDataCallBack>();
    callback->OnGetPage = [&](const wia::WIA_DATA_CALLBACK_HEADER*, TWiaPageBuffer& page) {
      delivered += page.Size() + (page.Data()[0] & 1);
      return true;
    };
    for (std::size_t done = 0; done < kPageBytes; done += band.size()) {
      const auto length = static_cast<wia::LONG>(std::min(band.size(), kPageBytes - done));
      callback->BandedDataCallback(wia::IT_MSG_DATA, 0, 0, 0, length, 0, 0, band.data());
    }
    callback->BandedDataCallback(wia::IT_MSG_TERMINATION, 0, 100, 0, 0, 0, 0, nullptr);
  }
  const double seconds = Seconds(start);
  if (delivered < kPageBytes) std::printf("page lost\n");
  return seconds;
}

double Baseline(std::vector<std::uint8_t>& band) {
  bool lost = false;
  const auto start = std::chrono::steady_clock::now();
  {
    // Not zeroed first: the baseline is the copy alone.
    const auto page = std::make_unique_for_overwrite<std::uint8_t[]>(kPageBytes);
    for (std::size_t done = 0; done < kPageBytes; done += band.size())
      std::memcpy(page.get() + done, band.data(), std::min(band.size(), kPageBytes - done));
    lost = page[kPageBytes - 1] != band[0];
  }
  const double seconds = Seconds(start);
  if (lost) std::printf("copy lost\n");
  return seconds;
}

// A device-independent bitmap of a 24-bit page: the information header, then bottom-up rows.
std::vector<std::uint8_t> DibHeader(int width, int height) {
  std::vector<std::uint8_t> header(40, 0);
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) header[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  put32(0, 40);
  put32(4, static_cast<std::uint32_t>(width));
  put32(8, static_cast<std::uint32_t>(height));
  header[12] = 1;
  header[14] = 24;
  return header;
}

std::int64_t StatusBytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::size_t length = std::strlen(field);
  while (std::getline(status, line))
    if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':')
      return std::stoll(line.substr(length + 1)) * 1024;
  return -1;
}

// In a child, so the high-water mark is this page's alone: collect a page of width × height in
// 64 KiB bands and decode it into an image; the peak resident growth in bytes.
std::int64_t PeakOfOnePage(int width, int height) {
  int ends[2];
  if (::pipe(ends) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ends[0]);
    if (FILE* clear = std::fopen("/proc/self/clear_refs", "w")) {
      std::fputs("5", clear);
      std::fclose(clear);
    }
    const std::int64_t before = StatusBytes("VmRSS");
    TOVBitmap image;
    auto callback = wia::MakeWia<TWiaDataCallBack>();
    callback->OnGetPage = [&](const wia::WIA_DATA_CALLBACK_HEADER* header, TWiaPageBuffer& page) {
      TWiaPageStream stream(page, TWiaPageStream::ReleaseRead(header->guidFormatID));
      TIOParams params;
      TAbortFlag aborting{false};
      TProgressRec progress;
      progress.Aborting = &aborting;
      std::unique_ptr<TOVBitmap> alpha;
      BmpDecodeStream(stream, image, static_cast<std::int32_t>(page.Size()), true, alpha, true, false, progress,
                      params);
      return true;
    };
    wia::WIA_DATA_CALLBACK_HEADER header;
    header.guidFormatID = wia::WiaImgFmt_MEMORYBMP;
    callback->BandedDataCallback(wia::IT_MSG_DATA_HEADER, 0, 0, 0, sizeof header, 0, 0,
                                 reinterpret_cast<wia::BYTE*>(&header));
    std::vector<std::uint8_t> dib = DibHeader(width, height);
    callback->BandedDataCallback(wia::IT_MSG_DATA, 0, 0, 0, static_cast<wia::LONG>(dib.size()), 0, 0, dib.data());
    const std::size_t rowLen = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
    std::vector<std::uint8_t> band(65536, 0x77);
    const std::size_t total = rowLen * static_cast<std::size_t>(height);
    for (std::size_t done = 0; done < total; done += band.size()) {
      const auto length = static_cast<wia::LONG>(std::min(band.size(), total - done));
      callback->BandedDataCallback(wia::IT_MSG_DATA, 0, 0, 0, length, 0, 0, band.data());
    }
    callback->BandedDataCallback(wia::IT_MSG_TERMINATION, 0, 100, 0, 0, 0, 0, nullptr);
    const std::int64_t growth = image.Width() == width ? StatusBytes("VmHWM") - before : -1;
    [[maybe_unused]] const ssize_t n = ::write(ends[1], &growth, sizeof growth);
    ::_exit(0);
  }
  ::close(ends[1]);
  std::int64_t growth = -1;
  if (child > 0 && ::read(ends[0], &growth, sizeof growth) != static_cast<ssize_t>(sizeof growth)) growth = -1;
  ::close(ends[0]);
  if (child > 0) ::waitpid(child, nullptr, 0);
  return growth;
}

}  // namespace

int main() {
  // A fixed threshold: page-sized blocks are mapped from the system and unmapped when freed on
  // both sides, instead of the baseline's coming back warm from the heap after its first round.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  std::printf("band collection of a %zu-byte page: best of %d, callback vs one buffer of the page's size\n",
              kPageBytes, kRounds);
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
  // A letter page at 600 dpi, 24-bit: what one transfer holds at its peak against the image.
  const int width = 5100, height = 6600;
  const double image = static_cast<double>((width * 3 + 3) / 4 * 4) * height;
  const std::int64_t peak = PeakOfOnePage(width, height);
  if (peak < 0) {
    std::printf("peak of one page: not measured\n");
    return 1;
  }
  std::printf("peak of one %.0f MB page collected and decoded: %.0f MB, %.2f x the image\n", image / 1e6, peak / 1e6,
              peak / image);
}
