// The variant the library passes where a value may be of several kinds (capability values,
// device properties): empty, Boolean, whole, real, text, or a zero-based array of variants (a
// device's byte vectors), with the conversions those places need. Conversions of text use the
// framework's number parsing, so they raise EConvertError; an array converts to nothing and
// raises EConvertError too.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

class Variant {
 public:
  Variant() = default;
  Variant(bool value) : value_(value) {}
  Variant(int value) : value_(static_cast<std::int64_t>(value)) {}
  Variant(std::uint32_t value) : value_(static_cast<std::int64_t>(value)) {}
  Variant(std::int64_t value) : value_(value) {}
  Variant(double value) : value_(value) {}
  Variant(std::string value) : value_(std::move(value)) {}
  Variant(const char* value) : value_(std::string(value)) {}
  using Array = std::vector<Variant>;
  Variant(Array value) : value_(std::move(value)) {}

  bool IsEmpty() const { return std::holds_alternative<std::monostate>(value_); }
  bool IsBool() const { return std::holds_alternative<bool>(value_); }
  bool IsInteger() const { return std::holds_alternative<std::int64_t>(value_); }
  bool IsFloat() const { return std::holds_alternative<double>(value_); }
  bool IsString() const { return std::holds_alternative<std::string>(value_); }
  bool IsArray() const { return std::holds_alternative<Array>(value_); }
  // The elements of an array; nullptr for any other kind.
  const Array* AsArray() const { return std::get_if<Array>(&value_); }

  // Empty converts to 0, false or "". Reals convert to whole numbers by rounding half away
  // from zero; text is parsed.
  std::int64_t ToInteger() const;
  double ToFloat() const;
  bool ToBool() const;
  std::string ToString() const;

  bool operator==(const Variant&) const = default;

 private:
  std::variant<std::monostate, bool, std::int64_t, double, std::string, Array> value_;
};
