// Painting one entry of a device list: an icon for the kind of device and the device's name,
// for the owner-drawn list and combo boxes that hold raw device strings.
#pragma once

#include "acquire/DeviceIcons.h"

#include <QPoint>
#include <QRect>

#include <string>

class QPainter;
class QWidget;

// The icon index for each kind of device, in the order scanner, camera, drive, portable
// device, unknown.
struct TOVAcquireSourceIcons {
  int Scanner = 0, Camera = 1, Drive = 2, Device = 3, Unknown = 0;
};

// Where an entry's parts go: the icon (index -1: none) and the name's top-left corner.
struct TOVAcquireSourceItemLayout {
  int IconIndex = -1;
  QPoint IconPos;
  std::string Name;
  QPoint TextPos;
};

// An entry that is not a valid raw device string is laid out as the none record: no icon, no name.
// `shownName`, when given, replaces the device's name (a list that names the interface of
// devices whose names collide).
TOVAcquireSourceItemLayout LayoutAcquireSourceItem(const QRect& Rect, const std::string& rawText,
                                                   const TOVImageList* images, const TOVAcquireSourceIcons& icons,
                                                   int textHeight, const std::string* shownName = nullptr);

// Paints with `painter` on `Control`, which must be a list or combo box (else EOVException
// "Unsupported Control Type"). The rectangle is filled with the painter's current brush; a
// disabled control draws a disabled icon and grey text.
void DrawAcquireSourceItem(QWidget* Control, QPainter& painter, const QRect& Rect, const std::string& rawText,
                           const TOVImageList* images, const TOVAcquireSourceIcons& icons,
                           const std::string* shownName = nullptr);
