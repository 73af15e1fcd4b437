// The pictures the source selection dialog shows: 16 x 16 icons for each kind of acquisition
// device and the two button glyphs, drawn in code so that no artwork file has to travel with
// the library.
#pragma once

#include <QPixmap>

#include <vector>

// A fixed-size list of equally sized pictures, addressed by index.
struct TOVImageList {
  int Width = 16;
  int Height = 16;
  std::vector<QPixmap> Images;

  int Count() const { return static_cast<int>(Images.size()); }
};

// Index 0 scanner, 1 camera, 2 drive (memory card), 3 portable device.
TOVImageList OVDeviceIcons();
// Glyphs of the OK and Cancel buttons, normal and disabled.
QPixmap OVOkGlyph();
QPixmap OVCancelGlyph();
