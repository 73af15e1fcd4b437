// Property values and property names of the WIA property storage.
//
// PROPVARIANT keeps the kind tag (`vt`) of the published interface, and a C++ value for it so
// that nothing has to be freed by hand: integers of every width (and VT_BOOL as 0 / -1) are held
// as 64-bit integers, reals as double, text (VT_BSTR, VT_LPWSTR, VT_LPSTR) as UTF-8, a class id
// as a GUID, and the vectors (VT_VECTOR | element kind) as std::vector of those, with bytes
// (VT_VECTOR | VT_UI1, thumbnails) kept as bytes.
#pragma once

#include "wia/interface/WiaCom.h"

#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace wia {

using VARTYPE = std::uint16_t;
inline constexpr VARTYPE VT_EMPTY = 0;
inline constexpr VARTYPE VT_I2 = 2;
inline constexpr VARTYPE VT_I4 = 3;
inline constexpr VARTYPE VT_R4 = 4;
inline constexpr VARTYPE VT_R8 = 5;
inline constexpr VARTYPE VT_BSTR = 8;
inline constexpr VARTYPE VT_BOOL = 11;
inline constexpr VARTYPE VT_I1 = 16;
inline constexpr VARTYPE VT_UI1 = 17;
inline constexpr VARTYPE VT_UI2 = 18;
inline constexpr VARTYPE VT_UI4 = 19;
inline constexpr VARTYPE VT_I8 = 20;
inline constexpr VARTYPE VT_UI8 = 21;
inline constexpr VARTYPE VT_INT = 22;
inline constexpr VARTYPE VT_UINT = 23;
inline constexpr VARTYPE VT_LPSTR = 30;
inline constexpr VARTYPE VT_LPWSTR = 31;
inline constexpr VARTYPE VT_CLSID = 72;
inline constexpr VARTYPE VT_VECTOR = 0x1000;

constexpr bool IsIntegerKind(VARTYPE vt) {
  switch (vt) {
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_I8:
    case VT_INT:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UI8:
    case VT_UINT:
    case VT_BOOL:
      return true;
    default:
      return false;
  }
}
constexpr bool IsRealKind(VARTYPE vt) { return vt == VT_R4 || vt == VT_R8; }
constexpr bool IsTextKind(VARTYPE vt) { return vt == VT_BSTR || vt == VT_LPWSTR || vt == VT_LPSTR; }

struct PROPVARIANT {
  using Value =
      std::variant<std::monostate, std::int64_t, double, std::string, GUID, std::vector<std::uint8_t>,
                   std::vector<std::int64_t>, std::vector<double>, std::vector<std::string>, std::vector<GUID>>;

  VARTYPE vt = VT_EMPTY;
  Value value;

  static PROPVARIANT Integer(std::int64_t v, VARTYPE kind = VT_I4) { return {kind, v}; }
  static PROPVARIANT Real(double v, VARTYPE kind = VT_R8) { return {kind, v}; }
  static PROPVARIANT Text(std::string v, VARTYPE kind = VT_BSTR) { return {kind, std::move(v)}; }
  static PROPVARIANT Clsid(const GUID& v) { return {VT_CLSID, v}; }
  static PROPVARIANT Bytes(std::vector<std::uint8_t> v) { return {VT_VECTOR | VT_UI1, std::move(v)}; }
  static PROPVARIANT Integers(std::vector<std::int64_t> v, VARTYPE element = VT_I4) {
    return {static_cast<VARTYPE>(VT_VECTOR | element), std::move(v)};
  }
  static PROPVARIANT Reals(std::vector<double> v, VARTYPE element = VT_R8) {
    return {static_cast<VARTYPE>(VT_VECTOR | element), std::move(v)};
  }
  static PROPVARIANT Texts(std::vector<std::string> v, VARTYPE element = VT_BSTR) {
    return {static_cast<VARTYPE>(VT_VECTOR | element), std::move(v)};
  }
  static PROPVARIANT Clsids(std::vector<GUID> v) { return {VT_VECTOR | VT_CLSID, std::move(v)}; }

  bool IsVector() const { return (vt & VT_VECTOR) != 0; }
  VARTYPE ElementKind() const { return static_cast<VARTYPE>(vt & ~VT_VECTOR); }

  // Typed access; nullptr when the value holds another kind.
  const std::int64_t* AsInteger() const { return std::get_if<std::int64_t>(&value); }
  const double* AsReal() const { return std::get_if<double>(&value); }
  const std::string* AsText() const { return std::get_if<std::string>(&value); }
  const GUID* AsClsid() const { return std::get_if<GUID>(&value); }
  const std::vector<std::uint8_t>* AsBytes() const { return std::get_if<std::vector<std::uint8_t>>(&value); }
  const std::vector<std::int64_t>* AsIntegers() const { return std::get_if<std::vector<std::int64_t>>(&value); }
  const std::vector<double>* AsReals() const { return std::get_if<std::vector<double>>(&value); }
  const std::vector<std::string>* AsTexts() const { return std::get_if<std::vector<std::string>>(&value); }
  const std::vector<GUID>* AsClsids() const { return std::get_if<std::vector<GUID>>(&value); }

  friend bool operator==(const PROPVARIANT&, const PROPVARIANT&) = default;
};

// Names a property: by id (the only kind the engine uses) or by name.
inline constexpr std::uint32_t PRSPEC_LPWSTR = 0;
inline constexpr std::uint32_t PRSPEC_PROPID = 1;

struct PROPSPEC {
  std::uint32_t ulKind = PRSPEC_PROPID;
  PROPID propid = 0;
  std::string lpwstr;  // the name, for PRSPEC_LPWSTR

  static PROPSPEC Id(PROPID id) { return {PRSPEC_PROPID, id, {}}; }
};

}  // namespace wia
