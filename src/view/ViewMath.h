// The two integer conversions the view's arithmetic is written in: rounding half to even (the
// platform's Round) and truncation toward zero (Trunc). Kept in one place so that the
// geometry, the renderer and the mouse handling round alike.
#pragma once

#include <cmath>
#include <limits>

namespace ovview {

inline int Trunc(double v) {
  if (!(v == v)) return 0;  // NaN: a zero-sized content gives 0/0 in some formulas
  constexpr double hi = static_cast<double>(std::numeric_limits<int>::max());
  constexpr double lo = static_cast<double>(std::numeric_limits<int>::min());
  return v >= hi ? std::numeric_limits<int>::max() : v <= lo ? std::numeric_limits<int>::min() : static_cast<int>(v);
}

// Half to even under the default rounding mode, which nothing in the program changes.
inline int Round(double v) { return Trunc(std::nearbyint(v)); }

}  // namespace ovview
