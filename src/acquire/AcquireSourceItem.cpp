/*
 * Lays out and paints one entry of a device list from its raw device string. The string is parsed,
 * and a malformed one becomes the default record. The device type picks an icon index, and the
 * layout places the icon and the vertically centred name inside the item rectangle. Layout needs
 * only a text height, not a painter. Drawing works out the layout from the painter font's height,
 * then fills the background and draws the icon (greyed when the control is disabled) and the name.
 */
#include "acquire/AcquireSourceItem.h"

#include "acquire/AcquireSourceText.h"
#include "framework/OVException.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QIcon>
#include <QListWidget>
#include <QPainter>

namespace {

// Catches only EOVException from the parser, so a malformed string yields the default-constructed
// record, the same one the parser returns for empty text.
TOVAcquireSource ParsedOrNone(const std::string& rawText) {
  try {
    return StrToAcquireSource(rawText);
  } catch (const EOVException&) {
    return {};
  }
}

int IconFor(const TOVAcquireSource& source, const TOVAcquireSourceIcons& icons) {
  // A source without an interface gets -1, meaning no icon, whatever its device type. A type
  // outside the four known ones falls to icons.Unknown, which defaults to 0, the scanner icon.
  if (source.Api == ovaNone) return -1;
  switch (source.DeviceType) {
    case ovadScanner:
      return icons.Scanner;
    case ovadCamera:
      return icons.Camera;
    case ovadDrive:
      return icons.Drive;
    case ovadDevice:
      return icons.Device;
    default:
      return icons.Unknown;
  }
}

bool IsListOrCombo(QWidget* control) {
  return qobject_cast<QListWidget*>(control) != nullptr || qobject_cast<QComboBox*>(control) != nullptr ||
         qobject_cast<QAbstractItemView*>(control) != nullptr;
}

}  // namespace

TOVAcquireSourceItemLayout LayoutAcquireSourceItem(const QRect& Rect, const std::string& rawText,
                                                   const TOVImageList* images, const TOVAcquireSourceIcons& icons,
                                                   int textHeight, const std::string* shownName) {
  const TOVAcquireSource source = ParsedOrNone(rawText);
  TOVAcquireSourceItemLayout layout;
  // The shown name replaces the record's name only for a parsed source with an interface.
  layout.Name = source.Api != ovaNone && shownName != nullptr ? *shownName : source.Name;
  const int iconIndex = IconFor(source, icons);
  // Centres the text vertically. For example, a 20-pixel row at top 100 with 14-pixel text gives
  // textTop 103.
  const int textTop = Rect.top() + (Rect.height() - textHeight) / 2;
  // The icon is used only when an image list is given and the index lies within its count.
  // Otherwise IconIndex stays -1 and the text starts 4 pixels in.
  if (images != nullptr && iconIndex >= 0 && iconIndex < images->Count()) {
    layout.IconIndex = iconIndex;
    layout.IconPos = QPoint(Rect.left() + 2, Rect.top() + (Rect.height() - images->Height) / 2);
    // The icon starts at left + 2, so left + Width + 5 leaves a 3-pixel gap. With a 16-wide icon
    // and left 0, the icon covers 2..17 and the text starts at 21.
    layout.TextPos = QPoint(Rect.left() + images->Width + 5, textTop);
  } else {
    layout.TextPos = QPoint(Rect.left() + 4, textTop);
  }
  return layout;
}

void DrawAcquireSourceItem(QWidget* Control, QPainter& painter, const QRect& Rect, const std::string& rawText,
                           const TOVImageList* images, const TOVAcquireSourceIcons& icons,
                           const std::string* shownName) {
  // Throws before anything is painted, so an unsupported control leaves the rectangle untouched.
  if (!IsListOrCombo(Control)) throw EOVException("Unsupported Control Type");
  const bool enabled = Control->isEnabled();
  // Fills with whatever brush the caller set, so the selected or normal colour must be chosen
  // before the call.
  painter.fillRect(Rect, painter.brush());
  // The painter keeps this pen after the call returns.
  if (!enabled) painter.setPen(Control->palette().color(QPalette::Disabled, QPalette::Text));
  const QFontMetrics metrics(painter.font());
  const TOVAcquireSourceItemLayout layout = LayoutAcquireSourceItem(Rect, rawText, images, icons, metrics.height(), shownName);
  if (layout.IconIndex >= 0) {
    // IconIndex is non-negative only when the layout found a non-null list and an index below
    // Count(), so this lookup stays in range.
    const QPixmap& icon = images->Images[static_cast<std::size_t>(layout.IconIndex)];
    if (enabled) painter.drawPixmap(layout.IconPos, icon);
    else painter.drawPixmap(layout.IconPos, QIcon(icon).pixmap(icon.size(), QIcon::Disabled));
  }
  // drawText takes a baseline, so the font ascent is added to the top edge the layout gives.
  painter.drawText(layout.TextPos.x(), layout.TextPos.y() + metrics.ascent(), QString::fromStdString(layout.Name));
}
