// Measures the screen and the widget style through Qt and hands the values to the platform
// layer, which cannot reach the display itself.
#pragma once

#include "platform/SystemInfo.h"

class QString;

// Needs a QApplication. Returns what it measured.
platform::DisplayMetrics MeasureDisplayMetrics();
void FeedDisplayMetricsToPlatform();

// Whether the pixels travel over a network: a VNC platform, or an X display on another host
// (ssh X forwarding names one, e.g. "localhost:10.0"). `display` is the X display name.
bool IsRemoteDisplay(const QString& platformName, const QString& display);
