#include "app/MainForm.h"

#include "framework/qt/QtTopLevelWindows.h"

#include <QFont>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>

TForm1::TForm1(TComponent* owner) : QWidget(nullptr), TComponent(owner) {
  SetName("Form1");
  setWindowTitle(QString::fromStdString(Caption()));
  // The form's designed font; where Tahoma is not installed, Qt picks the closest face.
  setFont(QFont(QStringLiteral("Tahoma"), 8));
  // Face colour of buttons as background.
  QPalette colours = palette();
  colours.setColor(QPalette::Window, colours.color(QPalette::Button));
  setPalette(colours);
  setAutoFillBackground(true);
  resize(kClientWidth, kClientHeight);  // a widget's size is its client area
}

TForm1::~TForm1() = default;

std::string TForm1::Caption() { return std::string("Scan Bench  - ") + kScanBenchWebAddress; }

platform::HWND TForm1::Handle() { return PlatformHandleOf(this); }

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!fCentred) {
    fCentred = true;
    CentreOnScreen();
  }
}

void TForm1::CentreOnScreen() {
  const QScreen* target = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
  if (target == nullptr) return;
  // Centre the whole window, frame included, on the screen's usable area.
  const QRect area = target->availableGeometry();
  QRect frame = frameGeometry();
  frame.moveCenter(area.center());
  move(frame.topLeft());
}
