/*
 * Fits a requested value to what a source offers and writes the note the command prints when it
 * changed. Both NearestOffered overloads share one search over doubles; the integer one rounds the
 * result to the nearest whole number. ChangeNote compares the two values as FormatValue prints
 * them, so it reports only changes the user can see.
 */
#include "scan/ValueNegotiation.h"

#include <cmath>
#include <cstdio>

namespace {

template <typename T>
std::optional<double> Nearest(const TOVTypedList<T>& offered, double wanted) {
  if (offered.Count() > 0) {
    double best = offered.Items(0);
    // A later item replaces the best only when strictly nearer, so on a tie the earlier-listed
    // item wins.
    for (int i = 1; i < offered.Count(); ++i) {
      const double item = offered.Items(i);
      if (std::abs(item - wanted) < std::abs(best - wanted)) best = item;
    }
    return best;
  }
  const double low = offered.RangeMin(), high = offered.RangeMax(), step = offered.RangeStep();
  // A range whose maximum is not positive, or whose maximum lies below its minimum, offers nothing
  // usable.
  if (!(high > 0) || high < low) return std::nullopt;
  double value = std::min(std::max(wanted, low), high);
  // Example: low 50, step 100, wanted 310 gives 50 + round(2.6) * 100 = 350; the min keeps a
  // rounded-up step from passing the maximum.
  if (step > 0) value = std::min(high, low + std::round((value - low) / step) * step);
  return value;
}

}  // namespace

std::optional<double> NearestOffered(const TOVDoubleList& offered, double wanted) { return Nearest(offered, wanted); }

std::optional<int> NearestOffered(const TOVIntegerList& offered, int wanted) {
  const auto value = Nearest(offered, wanted);
  if (!value) return std::nullopt;
  return static_cast<int>(std::lround(*value));
}

std::string FormatValue(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", value);
  std::string result = text;
  while (!result.empty() && result.back() == '0') result.pop_back();
  if (!result.empty() && result.back() == '.') result.pop_back();
  return result;
}

std::string ChangeNote(const std::string& what, double requested, double accepted) {
  if (FormatValue(requested) == FormatValue(accepted)) return "";
  return what + " " + FormatValue(requested) + " \u2192 " + FormatValue(accepted);
}
