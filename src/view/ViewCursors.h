// The view's 37 cursors under the identifiers 1778 to 1814, with their resource names, and
// the artwork we draw for them (our own: a magnifier with + or −, crosses, a hand, a pen, an
// eraser, move and resize arrows, rotation arcs). Each view holds its own registry, so no
// process-wide cursor table exists.
#pragma once

#include <QCursor>

#include <array>
#include <string_view>

inline constexpr int kFirstViewCursor = 1778;
inline constexpr int kLastViewCursor = 1814;
inline constexpr int kViewCursorCount = kLastViewCursor - kFirstViewCursor + 1;
static_assert(kViewCursorCount == 37);

inline constexpr int crZoomOut = 1778;
inline constexpr int crZoomIn = 1779;
inline constexpr int crHand = 1782;
inline constexpr int crViewCross = 1785;  // the view's resting cursor
inline constexpr int crMove = 1790;
inline constexpr int crCrossAdd = 1791;
inline constexpr int crCrossSubtract = 1792;
inline constexpr int crCross2Add = 1794;
inline constexpr int crNone = -1;

// The resource name registered under an identifier ("" outside 1778..1814).
std::string_view OVViewCursorName(int id);

class TOVViewCursors {
 public:
  TOVViewCursors();  // draws and registers all 37
  bool Contains(int id) const { return id >= kFirstViewCursor && id <= kLastViewCursor; }
  // The registered cursor; Qt's arrow for identifiers outside the range, a blank cursor for -1.
  QCursor Cursor(int id) const;

 private:
  std::array<QCursor, kViewCursorCount> fCursors;
};
