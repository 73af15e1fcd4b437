// Takes a screenshot of the main window on a real X server after an acquisition from the
// virtual flatbed and keeps it as a test artefact (argv[1]). Run under xvfb-run by CTest: the
// offscreen platform of the other tests never shows how the window really looks.
#include "app/MainForm.h"
#include "app/ScanBenchProgram.h"
#include "bitmap/Bitmap.h"
#include "io/OlvarnIO.h"
#include "view/OlvarnView.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>

#include <cstdio>

namespace {

void ProcessEventsFor(int milliseconds) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < milliseconds) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s SCREENSHOT.png\n", argv[0]);
    return 2;
  }
  QApplication application(argc, argv);
  TScanBenchProgram program;
  TForm1& form = program.MainForm();
  form.show();
  ProcessEventsFor(500);
  form.FormActivate();
  if (form.ComboBox1->count() == 0) {
    std::fprintf(stderr, "no source listed\n");
    return 1;
  }
  form.edtDpiX->setText("50");
  form.edtDpiY->setText("50");
  form.Button1->click();
  ProcessEventsFor(500);

  const TOVBitmap& image = *form.OlvarnView1->IO().OVBitmap();
  const QImage shot = form.screen()->grabWindow(form.winId()).toImage();
  if (shot.isNull() || !shot.save(QString::fromLocal8Bit(argv[1]))) {
    std::fprintf(stderr, "no screenshot taken\n");
    return 1;
  }
  // The acquired page must be on screen, not an empty view: the view's area holds more than
  // one colour.
  const QImage viewArea = shot.copy(form.OlvarnView1->geometry());
  const QRgb first = viewArea.pixel(viewArea.width() / 2, viewArea.height() / 4);
  int differing = 0;
  for (int y = 0; y < viewArea.height(); y += 7)
    for (int x = 0; x < viewArea.width(); x += 7) differing += viewArea.pixel(x, y) != first ? 1 : 0;
  std::printf("acquired %d x %d; screenshot %d x %d in %s; %d sampled view pixels differ\n", image.Width(),
              image.Height(), shot.width(), shot.height(), argv[1], differing);
  return image.Width() > 0 && differing > 100 ? 0 : 1;
}
