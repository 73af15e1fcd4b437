// The backgrounds a library dialog may wear, chosen by the library setting
// DialogBackgroundStyle: none, a paper or brushed-metal texture, or a picture tiled from the
// top-left corner.
#pragma once

#include "settings/SettingsRecords.h"

#include <QImage>

#include <memory>

// A background picture for the library's dialogs: the settings hold it through their
// image-neutral base, the dialogs tile it.
class TOVDialogBackgroundPicture : public TOVSettingsImage {
 public:
  explicit TOVDialogBackgroundPicture(QImage image) : fImage(std::move(image)) {}
  int Width() const override { return fImage.width(); }
  int Height() const override { return fImage.height(); }
  const QImage& Image() const { return fImage; }

 private:
  QImage fImage;
};

// Textures are 24 bits per pixel and the same for every call of a size.
QImage OVPaperTexture(int width, int height);
QImage OVMetalTexture(int width, int height);
QImage OVTiled(const QImage& tile, int width, int height);
// The background for the current settings; a null image for the default style (nothing is
// painted) and for a custom picture the dialogs cannot read.
QImage OVDialogBackground(int width, int height);
