// The two test pages of the input/output benchmarks (2550 x 3300, 24-bit, as a 300 dpi letter
// scan): a noisy natural image and a document-like page, plus timing and peer helpers.
#pragma once

#include "bitmap/Bitmap.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

inline constexpr int kPageWidth = 2550;
inline constexpr int kPageHeight = 3300;

// Every pixel is a gradient plus noise from a linear congruential generator seeded with 12345, so
// each call fills the same page and runs can be compared.
inline void FillNaturalPage(TOVBitmap& b) {
  std::uint32_t state = 12345;
  for (int y = 0; y < b.Height(); ++y) {
    std::uint8_t* row = b.ScanLine(y);
    for (int x = 0; x < b.Width(); ++x) {
      state = state * 1664525u + 1013904223u;
      // The top 5 bits of the state give 0 to 31, so the noise runs from -16 to 15 and is added
      // equally to all three channels.
      const int noise = static_cast<int>(state >> 27) - 16;
      // The first channel goes from 0 to 254 across a 2550-pixel row (2549 * 255 / 2550 = 254) and
      // the second from top to bottom; the third stays between 64 and 190.
      const int base[3] = {(x * 255) / b.Width(), (y * 255) / b.Height(),
                           ((x + y) * 127) / (b.Width() + b.Height()) + 64};
      // The clamp keeps base plus noise from wrapping past 0 or 255 in the byte.
      for (int c = 0; c < 3; ++c) row[3 * x + c] = static_cast<std::uint8_t>(std::clamp(base[c] + noise, 0, 255));
    }
  }
}

inline void FillDocumentPage(TOVBitmap& b) {
  for (int y = 0; y < b.Height(); ++y) {
    std::uint8_t* row = b.ScanLine(y);
    // Rows come in bands of 40, and every odd band is a text line, except within 300 rows of the
    // top and bottom edges.
    const bool textLine = (y / 40) % 2 == 1 && y > 300 && y < b.Height() - 300;
    for (int x = 0; x < b.Width(); ++x) {
      // Ink only falls inside 250-column side margins, on a diagonal pattern that marks one in
      // five cells of 7 columns by 5 rows.
      const bool ink = textLine && x > 250 && x < b.Width() - 250 && ((x / 7 + y / 5) % 5 == 0);
      const std::uint8_t v = ink ? 20 : 250;
      // All three channels get the same value, so the page is grey: 20 for ink and 250 for paper.
      row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = v;
    }
  }
}

// Best of `runs` wall-clock times, in seconds.
inline double BestOf(int runs, const std::function<void()>& work) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    work();
    // Only the fastest run is kept, and with zero runs the result stays 1e30.
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

// Runs a command and returns its standard output (nullopt when it failed).
inline std::optional<std::string> RunCommand(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  // Any non-zero exit status gives nullopt, even if the command printed something. RunCommand's
  // callers use this as a yes or no test.
  return pclose(pipe) == 0 ? std::optional<std::string>(out) : std::nullopt;
}

inline std::optional<std::string> PythonWithImaging() {
  // The absolute path is tried before whatever PATH resolves, and the first interpreter that can
  // import PIL is used.
  for (const char* python : {"/usr/bin/python3", "python3"})
    if (RunCommand(std::string(python) + " -c 'import PIL' 2>/dev/null")) return std::string(python);
  return std::nullopt;
}

inline void PrintRatio(const char* what, double ours, double baseline, const char* baselineName) {
  // A ratio above 1 means our code took longer than the baseline.
  std::printf("%-34s ours %8.3f s  %-28s %8.3f s  ratio %.2f\n", what, ours, baselineName, baseline, ours / baseline);
}
