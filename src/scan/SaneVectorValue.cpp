/*
 * Parses the command-line text of an array option into its full list of values. ParseSaneVector
 * walks the text element by element, keeping a running index that a bracket can reset, and
 * ScalarAt reads each number in the option's integer or fixed-point form and skips an optional
 * unit. Elements joined by '-' fill the slots between them on a straight line, and slots never
 * named stay 0.
 */
#include "scan/SaneVectorValue.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// One element of a list: a number as strtol or strtod reads it (by the option's type), then the
// option's unit if given; `at` moves past it. nullopt when no number starts there.
std::optional<SANE_Word> ScalarAt(const SANE_Option_Descriptor& d, const std::string& unit, const char*& at) {
  char* end = nullptr;
  errno = 0;
  SANE_Word word = 0;
  if (d.type == SANE_TYPE_FIXED) {
    const double value = std::strtod(at, &end);
    // Values of 32768 or more in magnitude are refused, since SANE_Fixed holds only 16 integer
    // bits.
    if (end == at || !std::isfinite(value) || std::fabs(value) >= 32768.0) return std::nullopt;
    word = SANE_FIX(value);
  } else {
    const long value = std::strtol(at, &end, 10);
    if (end == at || errno == ERANGE || value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    word = static_cast<SANE_Word>(value);
  }
  at = end;
  // The unit is optional, so "10mm" and "10" both read 10.
  if (!unit.empty() && std::strncmp(at, unit.c_str(), unit.size()) == 0) at += unit.size();
  return word;
}

}  // namespace

std::optional<std::vector<double>> ParseSaneVector(const SANE_Option_Descriptor& d, const std::string& text,
                                                   const std::string& unit, std::string& error) {
  // One element per word of the option's size; a size of 1024 bytes with 4-byte words gives 256.
  const std::size_t length = static_cast<std::size_t>(d.size) / sizeof(SANE_Word);
  std::vector<SANE_Word> words(length, 0);
  const char* at = text.c_str();
  // index starts at -1, so the first element without a bracket lands at 0.
  long index = -1, previousIndex = 0;
  SANE_Word previous = 0;
  char separator = '\0';
  do {
    if (*at == '[') {
      char* end = nullptr;
      const long given = std::strtol(++at, &end, 10);
      if (end == at || *end != ']') {
        error = std::string("closing bracket missing (rest of option: ") + at + ")";
        return std::nullopt;
      }
      index = given;
      at = end + 1;
    } else {
      ++index;
    }
    if (index < 0 || static_cast<std::size_t>(index) >= length) {
      error = "index " + std::to_string(index) + " out of range [0.." + std::to_string(length - 1) + "]";
      return std::nullopt;
    }
    const auto value = ScalarAt(d, unit, at);
    if (!value) {
      error = std::string("bad option value (rest of option: ") + at + ")";
      return std::nullopt;
    }
    if (*at != '\0' && *at != '-' && *at != ',') {
      error = std::string("illegal separator (rest of option: ") + at + ")";
      return std::nullopt;
    }
    words[static_cast<std::size_t>(index)] = *value;
    if (separator == '-') {
      double v = previous;
      // "[0]0-[4]8" gives a slope of 2, filling slots 1 to 3 with 2, 4 and 6; the cast drops any
      // fraction, and fixed values are interpolated as raw words.
      const double slope = (static_cast<double>(*value) - v) / static_cast<double>(index - previousIndex);
      for (long i = previousIndex + 1; i < index; ++i) {
        v += slope;
        words[static_cast<std::size_t>(i)] = static_cast<SANE_Word>(v);
      }
    }
    previousIndex = index;
    previous = *value;
    // The separator is kept before stepping past it: ',' or '-' continues the loop and the
    // string's end stops it.
    separator = *at;
    if (*at != '\0') ++at;
  } while (separator == ',' || separator == '-');
  std::vector<double> values;
  values.reserve(length);
  // Fixed-point words are turned back into doubles, and integers are passed through as they are.
  for (const SANE_Word word : words) values.push_back(d.type == SANE_TYPE_FIXED ? SANE_UNFIX(word) : word);
  return values;
}

