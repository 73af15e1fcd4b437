/*
 * Converts numbers to text and back without the C locale, through std::to_chars and
 * std::from_chars, taking the decimal separator only from the passed TFormatSettings. FloatToStr
 * rounds to 15 significant digits, then places the separator or an E exponent by the decimal
 * exponent. Both integer widths share one range-checked parser, and float text is rewritten into C
 * form before parsing. The throwing variants name the untrimmed text.
 */
#include "framework/NumberConversion.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace {

constexpr int kGeneralPrecision = 15;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

[[noreturn]] void RaiseInvalidInteger(std::string_view text) {
  throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
}

[[noreturn]] void RaiseInvalidFloat(std::string_view text) {
  throw EConvertError("'" + std::string(text) + "' is not a valid floating point value");
}

// Takes a sign, an optional hex prefix and digits, then checks the range for that sign; on failure
// it returns false and leaves value alone.
bool ParseInteger(std::string_view text, std::int64_t minimum, std::int64_t maximum, std::int64_t& value) {
  text = TrimBlanks(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  // The prefix comes after the sign, so "-$1F" is -31, but "$-1F" fails because from_chars on an
  // unsigned type takes no sign.
  if (!text.empty() && text.front() == '$') {
    base = 16;
    text.remove_prefix(1);
  } else if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return false;
  // Accumulate the magnitude unsigned so the most negative value parses too.
  std::uint64_t magnitude = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  if (error != std::errc() || end != text.data() + text.size()) return false;
  // The negative bound is built without overflow: for int, minimum is -2147483648, -(minimum + 1)
  // is 2147483647, and plus one gives 2147483648, so "-2147483648" passes while "2147483648" fails
  // against maximum.
  const std::uint64_t limit =
      negative ? static_cast<std::uint64_t>(-(minimum + 1)) + 1 : static_cast<std::uint64_t>(maximum);
  if (magnitude > limit) return false;
  // Unsigned subtraction wraps and the signed conversion is modular, so magnitude 5 becomes -5 and
  // 2^63 becomes the int64 minimum.
  value = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
  return true;
}

// The digits and decimal exponent of `value` rounded to 15 significant digits, trailing
// zeros dropped: 8.5 -> ("85", 0), 0.00012 -> ("12", -4).
void DecimalDigits(double value, std::string& digits, int& exponent) {
  // to_chars, unlike printf, ignores the C locale: Qt sets it from the environment.
  char buffer[64];
  // Scientific form with 14 digits after the point gives 15 significant digits, always with a
  // point, since the precision is above zero.
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, kGeneralPrecision - 1);
  const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  const auto ePos = text.find('e');  // d.dddddddddddddde[+-]xx
  digits = std::string(text.substr(0, 1)) + std::string(text.substr(2, ePos - 2));
  std::from_chars(text.data() + ePos + 1 + (text[ePos + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
}

}  // namespace

std::string IntToStr(std::int64_t value) { return std::to_string(value); }

std::string FloatToStr(double value, const TFormatSettings& format) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  if (value == 0) return "0";  // also -0: the general form has no negative zero

  std::string sign;
  if (value < 0) {
    sign = "-";
    value = -value;
  }
  std::string digits;
  int exponent = 0;
  DecimalDigits(value, digits, exponent);

  std::string out = sign;
  const int count = static_cast<int>(digits.size());
  // Exponent form at 10^15 and above or below 10^-4: 1e15 gives digits "1" and exponent 15, so
  // "1E15".
  if (exponent >= kGeneralPrecision || exponent < -4) {
    out += digits[0];
    if (count > 1) {
      out += format.DecimalSeparator;
      out.append(digits, 1, std::string::npos);
    }
    out += 'E';
    out += std::to_string(exponent);
    return out;
  }
  // Exponents -4 to -1 pad with zeros after the separator: 0.00012 has digits "12" and exponent
  // -4, so it becomes "0", the separator, three zeros, then "12".
  if (exponent < 0) {
    out += '0';
    out += format.DecimalSeparator;
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
    return out;
  }
  const int integerDigits = exponent + 1;
  // When every digit is integral, zeros fill up to the exponent: 300 gives "3", exponent 2, so
  // "300". Otherwise 8.5 gives "85", exponent 0, so "8", the separator, "5".
  if (count <= integerDigits) {
    out += digits;
    out.append(static_cast<std::size_t>(integerDigits - count), '0');
  } else {
    out.append(digits, 0, static_cast<std::size_t>(integerDigits));
    out += format.DecimalSeparator;
    out.append(digits, static_cast<std::size_t>(integerDigits), std::string::npos);
  }
  return out;
}

bool TryStrToInt64(std::string_view text, std::int64_t& value) {
  return ParseInteger(text, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(), value);
}

bool TryStrToInt(std::string_view text, int& value) {
  std::int64_t wide = 0;
  if (!ParseInteger(text, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), wide)) return false;
  value = static_cast<int>(wide);
  return true;
}

int StrToInt(std::string_view text) {
  int value = 0;
  if (!TryStrToInt(text, value)) RaiseInvalidInteger(text);
  return value;
}

std::int64_t StrToInt64(std::string_view text) {
  std::int64_t value = 0;
  if (!TryStrToInt64(text, value)) RaiseInvalidInteger(text);
  return value;
}

bool TryStrToFloat(std::string_view text, double& value, const TFormatSettings& format) {
  const std::string_view trimmed = TrimBlanks(text);
  // Rebuild the number in the C form, accepting only: sign, digits, one separator, digits,
  // and an exponent "E[sign]digits". A '.' is a separator only when the format says so.
  std::string normal;
  std::size_t i = 0;
  if (i < trimmed.size() && (trimmed[i] == '+' || trimmed[i] == '-')) normal += trimmed[i++];
  int mantissaDigits = 0;
  while (i < trimmed.size() && trimmed[i] >= '0' && trimmed[i] <= '9') {
    normal += trimmed[i++];
    ++mantissaDigits;
  }
  // Only the configured separator is taken and rewritten as '.', so with ',' the text "1.5" stops
  // here and then fails the end check.
  if (i < trimmed.size() && trimmed[i] == format.DecimalSeparator) {
    normal += '.';
    ++i;
    while (i < trimmed.size() && trimmed[i] >= '0' && trimmed[i] <= '9') {
      normal += trimmed[i++];
      ++mantissaDigits;
    }
  }
  // Digits on either side suffice (".5", "5."), but a lone sign or separator fails.
  if (mantissaDigits == 0) return false;
  if (i < trimmed.size() && (trimmed[i] == 'e' || trimmed[i] == 'E')) {
    normal += 'e';
    ++i;
    if (i < trimmed.size() && (trimmed[i] == '+' || trimmed[i] == '-')) normal += trimmed[i++];
    int exponentDigits = 0;
    while (i < trimmed.size() && trimmed[i] >= '0' && trimmed[i] <= '9') {
      normal += trimmed[i++];
      ++exponentDigits;
    }
    if (exponentDigits == 0) return false;
  }
  // Anything left over, such as a second separator or letters, rejects the whole text.
  if (i != trimmed.size()) return false;

  const char* begin = normal.data();
  if (*begin == '+') ++begin;  // from_chars takes no leading plus
  double parsed = 0;
  auto [end, error] = std::from_chars(begin, normal.data() + normal.size(), parsed);
  // A value too large for a double gives result_out_of_range, and so false rather than an
  // infinity.
  if (error != std::errc() || end != normal.data() + normal.size()) return false;
  value = parsed;
  return true;
}

double StrToFloat(std::string_view text, const TFormatSettings& format) {
  double value = 0;
  if (!TryStrToFloat(text, value, format)) RaiseInvalidFloat(text);
  return value;
}
