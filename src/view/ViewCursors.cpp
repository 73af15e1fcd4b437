/*
 * Builds the view's cursor set by drawing each figure in code. DesignOf maps an identifier to a
 * figure, an optional plus or minus sign and a variant; Draw paints that design on a transparent
 * 32×32 pixmap and chooses its hot spot. The registry's constructor draws every identifier in
 * range once, and Cursor and OVViewCursorName index their arrays by identifier minus
 * kFirstViewCursor.
 */
#include "view/ViewCursors.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

// Indexed by identifier minus 1778; the names are handed out as they stand.
constexpr std::array<std::string_view, kViewCursorCount> kNames = {
    "ZOOMMENO", "ZOOMPIU", "CROCE", "GOMMA",   "MANO",    "PENNA",  "CROCE1",  "CROCE3",  "MOVE2",   "MOVEY",
    "MOVE1",    "MOVEX",   "MOVE",  "CROCE3+", "CROCE3-", "CROCE2", "CROCE2+", "CROCE2-", "CROCE2-", "1795",
    "1796",     "1797",    "1798",  "1799",    "1800",    "1801",   "1802",    "1803",    "1803",    "1805",
    "1806",     "1807",    "1808",  "ROT1",    "ROT2",    "ROT3",   "ROT4"};

enum class Art { Magnifier, Cross, Eraser, Hand, Pen, MoveAll, ResizeH, ResizeV, ResizeD1, ResizeD2, Rotate };

struct Design {
  Art art;
  // 0 draws no sign.
  int sign = 0;     // +1 or -1: a small plus or minus beside the figure
  int variant = 0;  // cross thickness, rotation quarter
};

Design DesignOf(int id) {
  switch (id) {
    // Identifiers with their own design; 1795 and 1796 share one.
    case 1778:
      return {Art::Magnifier, -1};
    case 1779:
      return {Art::Magnifier, +1};
    case 1781:
      return {Art::Eraser};
    case 1782:
      return {Art::Hand};
    case 1783:
      return {Art::Pen};
    case 1786:
      return {Art::ResizeD1};
    case 1787:
      return {Art::ResizeV};
    case 1788:
      return {Art::ResizeD2};
    case 1789:
      return {Art::ResizeH};
    case 1790:
      return {Art::MoveAll};
    case 1791:
      return {Art::Cross, +1, 3};
    case 1792:
      return {Art::Cross, -1, 3};
    case 1793:
      return {Art::Cross, 0, 2};
    case 1794:
      return {Art::Cross, +1, 2};
    case 1795:
    case 1796:
      return {Art::Cross, -1, 2};
    case 1811:
      return {Art::Rotate, 0, 0};
    case 1812:
      return {Art::Rotate, 0, 1};
    case 1813:
      return {Art::Rotate, 0, 2};
    case 1814:
      return {Art::Rotate, 0, 3};
    case 1784:
      return {Art::Cross, 0, 1};
    case 1785:
      return {Art::Cross, 0, 3};
    default:
      // Unlisted identifiers (1780 and 1797 to 1810) get a cross whose arm length follows the
      // remainder, e.g. 1780 gives variant 2.
      return {Art::Cross, 0, (id % 3) + 1};  // the numbered crosses
  }
}

void Arrow(QPainter& p, QPointF from, QPointF to) {
  p.drawLine(from, to);
  // Unit direction; the max with 1 keeps a zero-length arrow from dividing by 0.
  const QPointF d = (to - from) / std::max(1.0, std::hypot(to.x() - from.x(), to.y() - from.y()));
  const QPointF n(-d.y(), d.x());
  QPolygonF head;
  // The head has its tip at the end and its base 5 pixels back, 4 to each side.
  head << to << to - d * 5 + n * 4 << to - d * 5 - n * 4;
  p.drawPolygon(head);
}

void Sign(QPainter& p, int sign, QPointF at) {
  if (sign == 0) return;
  // A 6-pixel bar; a positive sign adds the upright bar of a plus.
  p.drawLine(at + QPointF(-3, 0), at + QPointF(3, 0));
  if (sign > 0) p.drawLine(at + QPointF(0, -3), at + QPointF(0, 3));
}

QCursor Draw(const Design& d) {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  // Crosses are drawn without antialiasing so their one-pixel lines stay sharp.
  p.setRenderHint(QPainter::Antialiasing, d.art != Art::Cross);
  // Black strokes with a white halo stay visible on any image.
  for (int pass = 0; pass < 2; ++pass) {
    // The white pass goes first and thicker, so the black pass lies on top with a white rim.
    QPen pen(pass == 0 ? Qt::white : Qt::black, pass == 0 ? 3.0 : 1.0);
    p.setPen(pen);
    p.setBrush(pass == 0 ? QBrush(Qt::white) : QBrush(Qt::black));
    switch (d.art) {
      case Art::Magnifier:
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(12, 12), 8, 8);
        p.drawLine(QPointF(18, 18), QPointF(28, 28));
        Sign(p, d.sign, QPointF(12, 12));
        break;
      case Art::Cross: {
        // Arms are 6 + 3·variant long (9, 12 or 15) and leave a 2-pixel gap around the centre.
        const int arm = 6 + 3 * d.variant;
        p.drawLine(16 - arm, 16, 16 - 2, 16);
        p.drawLine(16 + 2, 16, 16 + arm, 16);
        p.drawLine(16, 16 - arm, 16, 16 - 2);
        p.drawLine(16, 16 + 2, 16, 16 + arm);
        Sign(p, d.sign, QPointF(25, 25));
        break;
      }
      case Art::Eraser:
        p.setBrush(Qt::NoBrush);
        p.drawPolygon(QPolygonF({QPointF(6, 20), QPointF(18, 8), QPointF(26, 16), QPointF(14, 28)}));
        break;
      case Art::Hand: {
        // Only the white pass fills the hand; the black pass draws outlines.
        p.setBrush(pass == 0 ? QBrush(Qt::white) : QBrush(Qt::NoBrush));
        p.drawRoundedRect(QRectF(9, 14, 14, 12), 4, 4);
        for (int f = 0; f < 4; ++f)
          p.drawRoundedRect(QRectF(9.5 + f * 3.5, 6 + (f == 0 || f == 3 ? 3 : 0), 3, 10), 1.5, 1.5);
        p.drawRoundedRect(QRectF(4, 16, 6, 3), 1.5, 1.5);
        break;
      }
      case Art::Pen:
        p.drawLine(QPointF(4, 28), QPointF(24, 8));
        p.drawLine(QPointF(24, 8), QPointF(27, 5));
        break;
      case Art::MoveAll:
        Arrow(p, {16, 16}, {16, 3});
        Arrow(p, {16, 16}, {16, 29});
        Arrow(p, {16, 16}, {3, 16});
        Arrow(p, {16, 16}, {29, 16});
        break;
      case Art::ResizeH:
        Arrow(p, {16, 16}, {3, 16});
        Arrow(p, {16, 16}, {29, 16});
        break;
      case Art::ResizeV:
        Arrow(p, {16, 16}, {16, 3});
        Arrow(p, {16, 16}, {16, 29});
        break;
      case Art::ResizeD1:
        Arrow(p, {16, 16}, {5, 5});
        Arrow(p, {16, 16}, {27, 27});
        break;
      case Art::ResizeD2:
        Arrow(p, {16, 16}, {27, 5});
        Arrow(p, {16, 16}, {5, 27});
        break;
      case Art::Rotate: {
        p.setBrush(Qt::NoBrush);
        // Qt measures arcs in sixteenths of a degree; the 90° gap of the 270° arc turns a quarter
        // per variant.
        const int start = 90 * 16 * d.variant;
        p.drawArc(QRectF(6, 6, 20, 20), start, 270 * 16);
        break;
      }
    }
  }
  p.end();
  // The hot spot is the pen tip (4, 28), the lens centre (12, 12) for the magnifier, and the
  // pixmap centre for the rest.
  const bool centred = d.art != Art::Pen && d.art != Art::Magnifier;
  return QCursor(pixmap, centred ? 16 : (d.art == Art::Pen ? 4 : 12), centred ? 16 : (d.art == Art::Pen ? 28 : 12));
}

}  // namespace

std::string_view OVViewCursorName(int id) {
  // Out-of-range identifiers give an empty view.
  if (id < kFirstViewCursor || id > kLastViewCursor) return {};
  return kNames[static_cast<std::size_t>(id - kFirstViewCursor)];
}

TOVViewCursors::TOVViewCursors() {
  // Every cursor is drawn once here, so Cursor only copies.
  for (int id = kFirstViewCursor; id <= kLastViewCursor; ++id)
    fCursors[static_cast<std::size_t>(id - kFirstViewCursor)] = Draw(DesignOf(id));
}

QCursor TOVViewCursors::Cursor(int id) const {
  // -1 gives a blank cursor, other out-of-range identifiers Qt's arrow.
  if (id == crNone) return QCursor(Qt::BlankCursor);
  if (!Contains(id)) return QCursor(Qt::ArrowCursor);
  return fCursors[static_cast<std::size_t>(id - kFirstViewCursor)];
}
