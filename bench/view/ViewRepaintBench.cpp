// A full repaint cycle of the view on Qt's offscreen platform: Update (geometry, scroll bars,
// invalidation) and the paint event that rebuilds the 1600 x 1200 back buffer from a letter
// page at 300 dpi at zoom 100 and copies it to the window. Reports the median against a
// memcpy of the back buffer's bytes in the same run (the goal is under 16 ms).
#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "BenchTiming.h"
#include "view/OlvarnView.h"

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  QWidget host;
  host.resize(1700, 1300);
  auto* view = new TOlvarnView(&host);
  view->SetBorderStyle(bsNone);
  view->setGeometry(0, 0, 1600, 1200);
  host.show();
  TOVBitmap& page = *view->OVBitmap();
  page.SetMinFileSize(INT64_MAX);
  page.SetLocation(ovMemory);
  if (!page.Allocate(2550, 3300, ov24RGB)) return 1;
  for (int y = 0; y < 3300; ++y) {
    std::uint8_t* row = page.ScanLine(y);
    for (std::int64_t i = 0; i < page.RowLen(); ++i) row[i] = static_cast<std::uint8_t>(i * 7 + y * 3);
  }
  view->Update();
  view->SetViewXY(400, 600);
  // Let the offscreen platform expose the window, so repaint() paints synchronously.
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  int paints = 0;
  view->OnPaint = [&paints](TObject*) { ++paints; };

  std::vector<double> cycles;
  for (int i = 0; i < 31; ++i) {
    const auto start = std::chrono::steady_clock::now();
    view->Update();
    view->repaint();
    cycles.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  if (paints < 31) {
    std::printf("the window did not paint (%d paints); no figure\n", paints);
    return 1;
  }
  std::sort(cycles.begin(), cycles.end());
  const double median = cycles[cycles.size() / 2];
  TOVBitmap& back = view->BackBuffer();
  const std::size_t bytes = static_cast<std::size_t>(back.RowLen()) * back.Height();
  std::vector<std::uint8_t> copy(bytes);
  const double memcpyTime = BestSeconds(9, [&] {
    std::memcpy(copy.data(), back.Memory(), bytes);
    KeepAlive(copy.data());
  });
  std::printf(
      "full repaint cycle at zoom 100, %dx%d back buffer (offscreen): median %.2f ms (goal < 16 ms); "
      "memcpy of the buffer %.2f ms, ratio %.1f\n",
      back.Width(), back.Height(), median * 1e3, memcpyTime * 1e3, median / memcpyTime);
  return 0;
}
