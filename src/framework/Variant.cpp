/*
 * Converts the held value to whole, real, Boolean or text form by visiting the std::variant with
 * one lambda per alternative. The lambdas are combined through the Overloaded helper. Text goes
 * through the framework's StrTo* parsers, and reals become whole numbers through RoundToInteger.
 * In every conversion the array alternative raises EConvertError, naming the requested type.
 */
#include "framework/Variant.h"

#include "framework/NumberConversion.h"

#include <cmath>
#include <limits>

namespace {

// Merges several lambdas into one callable whose overloaded call operators std::visit chooses
// between per alternative; the deduction guide below lets it be built from a braced list without
// naming the lambda types.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

std::int64_t RoundToInteger(double value) {
  // std::round takes halves away from zero: 2.5 becomes 3 and -2.5 becomes -3; NaN fails both
  // comparisons below and throws.
  const double rounded = std::round(value);
  // Out of range (or NaN) cannot become a whole number; say so instead of wrapping.
  if (!(rounded >= -9.2233720368547758e18 && rounded < 9.2233720368547758e18))
    throw EConvertError("'" + FloatToStr(value) + "' is not a valid integer value");
  // Only finite values inside the checked bounds reach this cast, so it does not wrap.
  return static_cast<std::int64_t>(rounded);
}

// Being noreturn lets the Array lambdas declare a return type they never reach; e.g. kind "Int64"
// gives "...into type (Int64)".
[[noreturn]] void ArrayIsNoScalar(const char* kind) {
  throw EConvertError(std::string("Could not convert variant of type (Array) into type (") + kind + ")");
}

}  // namespace

// Empty gives 0 and true gives 1; text is handed unchanged to StrToInt64, whose errors propagate.
std::int64_t Variant::ToInteger() const {
  return std::visit(Overloaded{
                        [](std::monostate) -> std::int64_t { return 0; },
                        [](bool b) -> std::int64_t { return b ? 1 : 0; },
                        [](std::int64_t i) { return i; },
                        [](double d) { return RoundToInteger(d); },
                        [](const std::string& s) { return StrToInt64(s); },
                        [](const Array&) -> std::int64_t { ArrayIsNoScalar("Int64"); },
                    },
                    value_);
}

double Variant::ToFloat() const {
  return std::visit(Overloaded{
                        [](std::monostate) { return 0.0; },
                        [](bool b) { return b ? 1.0 : 0.0; },
                        [](std::int64_t i) { return static_cast<double>(i); },
                        [](double d) { return d; },
                        [](const std::string& s) { return StrToFloat(s); },
                        [](const Array&) -> double { ArrayIsNoScalar("Double"); },
                    },
                    value_);
}

bool Variant::ToBool() const {
  return std::visit(Overloaded{
                        [](std::monostate) { return false; },
                        [](bool b) { return b; },
                        [](std::int64_t i) { return i != 0; },
                        [](double d) { return d != 0.0; },
                        [](const std::string& s) {
                          // Only these four spellings count as words; "TRUE" falls through to the
                          // numeric parse.
                          if (s == "True" || s == "true") return true;
                          if (s == "False" || s == "false") return false;
                          // Other text is true when it parses to a nonzero number: "2" gives true,
                          // "0.0" false.
                          return StrToFloat(s) != 0.0;
                        },
                        [](const Array&) -> bool { ArrayIsNoScalar("Boolean"); },
                    },
                    value_);
}

// Booleans become "True" or "False", spellings ToBool reads back to the same value.
std::string Variant::ToString() const {
  return std::visit(Overloaded{
                        [](std::monostate) { return std::string(); },
                        [](bool b) { return std::string(b ? "True" : "False"); },
                        [](std::int64_t i) { return IntToStr(i); },
                        [](double d) { return FloatToStr(d); },
                        [](const std::string& s) { return s; },
                        [](const Array&) -> std::string { ArrayIsNoScalar("String"); },
                    },
                    value_);
}
