#include "framework/qt/QtDisplayMetrics.h"

#include <QApplication>
#include <QScreen>
#include <QStyle>

#include <cstdlib>

bool IsRemoteDisplay(const QString& platformName, const QString& display) {
  if (platformName == QLatin1String("vnc")) return true;
  if (platformName != QLatin1String("xcb")) return false;
  const qsizetype colon = display.indexOf(QLatin1Char(':'));
  if (colon <= 0) return false;  // ":0" is the local server
  const QString host = display.left(colon);
  // "unix:0" is a local socket too.
  return host != QLatin1String("unix");
}

platform::DisplayMetrics MeasureDisplayMetrics() {
  platform::DisplayMetrics metrics = platform::GetDisplayMetrics();
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    if (screen->depth() > 0) metrics.colorBits = screen->depth();
    if (screen->logicalDotsPerInchX() > 0) metrics.dpiX = qRound(screen->logicalDotsPerInchX());
    if (screen->logicalDotsPerInchY() > 0) metrics.dpiY = qRound(screen->logicalDotsPerInchY());
  }
  if (const QStyle* style = QApplication::style()) {
    // Qt has one extent for both bars: the height of a horizontal bar and the width of a
    // vertical one are the same number.
    const int scrollBar = style->pixelMetric(QStyle::PM_ScrollBarExtent);
    if (scrollBar > 0) {
      metrics.verticalScrollBarWidth = scrollBar;
      metrics.horizontalScrollBarHeight = scrollBar;
    }
    const int frame = style->pixelMetric(QStyle::PM_DefaultFrameWidth);
    if (frame > 0) metrics.edgeX = metrics.edgeY = frame;
  }
  const char* display = std::getenv("DISPLAY");
  metrics.remoteSession =
      IsRemoteDisplay(QGuiApplication::platformName(), QString::fromLocal8Bit(display ? display : ""));
  return metrics;
}

void FeedDisplayMetricsToPlatform() { platform::SetDisplayMetrics(MeasureDisplayMetrics()); }
