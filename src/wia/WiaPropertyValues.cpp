/*
 * Converts property values between the device's PROPVARIANT form and Variant, and converts class
 * ids to and from their 38-character braced text. Reading turns a class id into that text, and
 * writing turns text of that shape back into a class id, so such a property can be read, kept as a
 * string and written back. Vectors convert only as bytes or 16-bit words when read, and only as
 * bytes when written.
 */
#include "wia/WiaPropertyValues.h"

#include <cstdio>

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// `digits` hex digits of text from `pos`; nullopt when one is not a hex digit.
std::optional<std::uint32_t> HexAt(const std::string& text, std::size_t pos, int digits) {
  std::uint32_t value = 0;
  for (int i = 0; i < digits; ++i) {
    // There is no bounds check here: callers must make sure pos+digits lies within text, as
    // TextToClassId's length test does.
    const int d = HexDigit(text[pos + static_cast<std::size_t>(i)]);
    if (d < 0) return std::nullopt;
    value = value << 4 | static_cast<std::uint32_t>(d);
  }
  return value;
}

}  // namespace

std::string ClassIdToText(const wia::GUID& id) {
  // 38 characters plus the terminator; hex digits come out in upper case.
  char text[39];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", id.Data1, id.Data2, id.Data3,
                id.Data4[0], id.Data4[1], id.Data4[2], id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6], id.Data4[7]);
  return text;
}

std::optional<wia::GUID> TextToClassId(const std::string& text) {
  // Only the first 38 characters are examined, and anything after the closing brace is ignored.
  if (text.size() < 38 || text[0] != '{' || text[9] != '-' || text[14] != '-' || text[19] != '-' || text[24] != '-' ||
      text[37] != '}')
    return std::nullopt;
  // The shape alone decides that the text is meant as a class id; digits that are not hex
  // cannot become one, so such a text stays text.
  wia::GUID id;
  const auto d1 = HexAt(text, 1, 8), d2 = HexAt(text, 10, 4), d3 = HexAt(text, 15, 4);
  if (!d1 || !d2 || !d3) return std::nullopt;
  id.Data1 = *d1;
  id.Data2 = static_cast<std::uint16_t>(*d2);
  id.Data3 = static_cast<std::uint16_t>(*d3);
  // The fourth group holds two bytes at 20 and 22; after the hyphen at 24, six bytes follow at 25
  // to 35.
  constexpr std::size_t kBytePositions[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (std::size_t i = 0; i < 8; ++i) {
    const auto b = HexAt(text, kBytePositions[i], 2);
    if (!b) return std::nullopt;
    id.Data4[i] = static_cast<std::uint8_t>(*b);
  }
  return id;
}

Variant PropVariantToVariant(const wia::PROPVARIANT& value) {
  if (value.vt == wia::VT_CLSID) {
    if (const wia::GUID* id = value.AsClsid()) return Variant(ClassIdToText(*id));
    return {};
  }
  if (value.vt == (wia::VT_VECTOR | wia::VT_UI1)) {
    const auto* bytes = value.AsBytes();
    if (bytes == nullptr) return {};
    Variant::Array array;
    array.reserve(bytes->size());
    // Each byte becomes an int from 0 to 255.
    for (std::uint8_t b : *bytes) array.emplace_back(static_cast<int>(b));
    return Variant(std::move(array));
  }
  if (value.vt == (wia::VT_VECTOR | wia::VT_UI2)) {
    const auto* words = value.AsIntegers();
    if (words == nullptr) return {};
    Variant::Array array;
    array.reserve(words->size());
    // Each word is read as signed 16-bit, so 65535 comes out as -1.
    for (std::int64_t w : *words) array.emplace_back(static_cast<int>(static_cast<std::int16_t>(w)));
    return Variant(std::move(array));
  }
  if (value.IsVector()) return {};  // no ordinary variant holds other vectors
  if (value.vt == wia::VT_BOOL) {
    if (const std::int64_t* i = value.AsInteger()) return Variant(*i != 0);
    return {};
  }
  if (wia::IsIntegerKind(value.vt)) {
    if (const std::int64_t* i = value.AsInteger()) return Variant(*i);
    return {};
  }
  if (wia::IsRealKind(value.vt)) {
    if (const double* d = value.AsReal()) return Variant(*d);
    return {};
  }
  if (wia::IsTextKind(value.vt)) {
    if (const std::string* s = value.AsText()) return Variant(*s);
    return {};
  }
  return {};
}

wia::PROPVARIANT VariantToPropVariant(const Variant& value) {
  if (value.IsString()) {
    const std::string text = value.ToString();
    if (const auto id = TextToClassId(text)) return wia::PROPVARIANT::Clsid(*id);
    return wia::PROPVARIANT::Text(text);
  }
  if (value.IsInteger()) return wia::PROPVARIANT::Integer(value.ToInteger(), wia::VT_I4);
  // True is written as -1, with all bits set.
  if (value.IsBool()) return wia::PROPVARIANT::Integer(value.ToBool() ? -1 : 0, wia::VT_BOOL);
  if (value.IsFloat()) return wia::PROPVARIANT::Real(value.ToFloat(), wia::VT_R8);
  if (const Variant::Array* array = value.AsArray()) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(array->size());
    // Each element keeps its low 8 bits, so 300 becomes 44.
    for (const Variant& element : *array) bytes.push_back(static_cast<std::uint8_t>(element.ToInteger()));
    return wia::PROPVARIANT::Bytes(std::move(bytes));
  }
  // Any other variant gives a default PROPVARIANT.
  return {};
}
