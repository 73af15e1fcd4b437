/*
 * Draws the device icons and button glyphs in code on transparent 16 x 16 pixmaps. Each picture is
 * a lambda run by one helper that prepares the pixmap and painter. Device icons are drawn without
 * antialiasing, so their rectangles land on whole pixels; the two glyphs turn it on for their
 * diagonal strokes. OVDeviceIcons lists the pictures in the index order that TOVAcquireSourceIcons
 * defaults to.
 */
#include "acquire/DeviceIcons.h"

#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int kIconSize = 16;

// Runs the drawing lambda on a fresh pixmap that is transparent, so uncovered pixels stay
// see-through in lists.
template <typename Draw>
QPixmap Icon(Draw draw) {
  QPixmap pixmap(kIconSize, kIconSize);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  // Set explicitly so the device icons keep crisp one-pixel edges; a lambda may switch it back on.
  painter.setRenderHint(QPainter::Antialiasing, false);
  draw(painter);
  return pixmap;
}

// A flatbed: grey body, darker lid edge, a green light.
QPixmap Scanner() {
  return Icon([](QPainter& p) {
    p.setPen(QColor(64, 64, 64));
    p.setBrush(QColor(200, 200, 205));
    p.drawRect(1, 6, 13, 6);
    p.setBrush(QColor(120, 130, 150));
    p.drawRect(1, 4, 13, 2);
    p.fillRect(3, 9, 8, 1, QColor(80, 160, 230));
    p.fillRect(12, 10, 1, 1, QColor(40, 200, 60));
  });
}

// A compact camera: dark body, round lens, flash.
QPixmap Camera() {
  return Icon([](QPainter& p) {
    p.setPen(QColor(30, 30, 30));
    p.setBrush(QColor(70, 70, 80));
    p.drawRect(1, 4, 13, 9);
    p.fillRect(3, 2, 4, 2, QColor(70, 70, 80));
    p.setBrush(QColor(150, 190, 230));
    p.drawEllipse(5, 6, 5, 5);
    p.fillRect(11, 5, 2, 1, QColor(250, 240, 120));
  });
}

// A memory card: blue card with a cut corner and gold contacts.
QPixmap Drive() {
  return Icon([](QPainter& p) {
    QPainterPath card;
    card.moveTo(3, 1);
    card.lineTo(10, 1);
    card.lineTo(13, 4);
    card.lineTo(13, 14);
    card.lineTo(3, 14);
    card.closeSubpath();
    p.setPen(QColor(20, 40, 90));
    p.setBrush(QColor(40, 90, 180));
    p.drawPath(card);
    // Draws four one-pixel contacts at x 5, 7, 9 and 11.
    for (int x = 5; x <= 11; x += 2) p.fillRect(x, 2, 1, 3, QColor(230, 190, 60));
    p.fillRect(5, 8, 6, 4, QColor(235, 235, 235));
  });
}

// A handheld device: upright body with a screen and a button.
QPixmap PortableDevice() {
  return Icon([](QPainter& p) {
    p.setPen(QColor(30, 30, 30));
    p.setBrush(QColor(90, 90, 90));
    p.drawRoundedRect(4, 0, 8, 15, 2, 2);
    p.fillRect(5, 2, 6, 9, QColor(120, 220, 140));
    p.fillRect(7, 12, 2, 2, QColor(200, 200, 200));
  });
}

}  // namespace

TOVImageList OVDeviceIcons() {
  TOVImageList list;
  // The order fixes the indexes: scanner 0, camera 1, drive 2, portable device 3.
  list.Images = {Scanner(), Camera(), Drive(), PortableDevice()};
  return list;
}

QPixmap OVOkGlyph() {
  return Icon([](QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing, true);
    // The 2.5-pixel pen with round caps and joins keeps the antialiased tick thick and smooth at
    // 16 pixels.
    p.setPen(QPen(QColor(20, 140, 40), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({QPointF(3, 8.5), QPointF(6.5, 12), QPointF(13, 4)}));
  });
}

QPixmap OVCancelGlyph() {
  return Icon([](QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(QColor(190, 30, 30), 2.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(4, 4), QPointF(12, 12));
    p.drawLine(QPointF(12, 4), QPointF(4, 12));
  });
}
