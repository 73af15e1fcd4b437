/*
 * Converts source records to and from the raw device string. Writing joins the fields with "||"
 * and three-letter codes. Reading takes the two codes from fixed positions at the end, splits the
 * rest at its first "||" into name and location, and parses the location as a 32-bit decimal.
 * Codes are compared without regard to case. An unknown type code becomes ovadUnknown, while an
 * unknown interface code yields the default record.
 */
#include "acquire/AcquireSourceText.h"

#include "framework/OVException.h"

#include <cctype>
#include <charconv>
#include <cstdint>

namespace {

constexpr char kInvalidRawDeviceString[] = "Invalid Raw Device String";
constexpr char kSeparator[] = "||";
// "||" + 3-letter interface code + "||" + 3-letter type code.
constexpr std::size_t kCodesLength = 10;

const char* ApiCode(TOVAcquireApi api) {
  switch (api) {
    case ovaTwain:
      return "TWN";
    case ovaWIA:
      return "WIA";
    case ovaDCIM:
      return "DCM";
    default:
      // ApiFromCode rejects "---", so such a string reads back as the default record.
      return "---";
  }
}

const char* TypeCode(TOVAcquireDeviceType type) {
  switch (type) {
    case ovadScanner:
      return "SCN";
    case ovadCamera:
      return "CAM";
    case ovadDrive:
      return "DRV";
    case ovadDevice:
      return "DEV";
    default:
      // "---" reads back as ovadUnknown through TypeFromCode's fallthrough.
      return "---";
  }
}

std::string Upper(std::string text) {
  // Goes through unsigned char because std::toupper is undefined for negative values other than
  // EOF.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

TOVAcquireDeviceType TypeFromCode(const std::string& code) {
  const std::string upper = Upper(code);
  if (upper == "SCN") return ovadScanner;
  if (upper == "CAM") return ovadCamera;
  if (upper == "DRV") return ovadDrive;
  if (upper == "DEV") return ovadDevice;
  return ovadUnknown;
}

bool ApiFromCode(const std::string& code, TOVAcquireApi& api) {
  const std::string upper = Upper(code);
  if (upper == "TWN") api = ovaTwain;
  else if (upper == "WIA") api = ovaWIA;
  else if (upper == "DCM") api = ovaDCIM;
  else return false;
  return true;
}

// A decimal whole number that fits 32 bits, with an optional sign and nothing else.
bool ParseLocation(const std::string& text, std::int32_t& value) {
  const char* first = text.data();
  const char* last = text.data() + text.size();
  // std::from_chars accepts a leading '-' but not '+', so a plus sign is skipped here. For
  // example, "+12" gives 12.
  if (first != last && *first == '+') ++first;
  const auto [end, error] = std::from_chars(first, last, value);
  // A value beyond 32 bits makes from_chars report out of range. Trailing text such as "12a" stops
  // end short of last; both fail.
  return error == std::errc{} && end == last && first != last;
}

}  // namespace

TOVAcquireSource MakeAcquireSource(TOVAcquireApi Api, int Location, const std::string& Name,
                                   TOVAcquireDeviceType DeviceType) {
  return TOVAcquireSource{Api, Location, Name, DeviceType};
}

std::string AcquireSourceToStr(const TOVAcquireSource& source) {
  // Name "Scan", location 2, a TWAIN scanner gives "Scan||2||TWN||SCN".
  return source.Name + kSeparator + std::to_string(source.Location) + kSeparator + ApiCode(source.Api) + kSeparator +
         TypeCode(source.DeviceType);
}

bool IsRawDeviceStr(const std::string& text) {
  const std::size_t n = text.size();
  // Checks only the two separators around the interface code. In "Scan||2||TWN||SCN" (n 17) they
  // sit at 7 and 12.
  if (n < 12) return false;
  return text.compare(n - 5, 2, kSeparator) == 0 && text.compare(n - 10, 2, kSeparator) == 0;
}

TOVAcquireSource StrToAcquireSource(const std::string& text) {
  TOVAcquireSource result;
  // Empty text is not an error: it yields the default record.
  if (text.empty()) return result;
  // A text too short to hold the codes has no separator before them: the same failure.
  if (text.size() < kCodesLength) throw EOVException(kInvalidRawDeviceString);
  const std::size_t n = text.size();
  const std::string typeCode = text.substr(n - 3);
  const std::string apiCode = text.substr(n - 8, 3);
  // Drops the codes and the separator before them, so "Scan||2||TWN||SCN" leaves "Scan||2".
  const std::string head = text.substr(0, n - kCodesLength);
  // The first "||" splits the name from the location: "Scan" and "2".
  const std::size_t separator = head.find(kSeparator);
  if (separator == std::string::npos) throw EOVException(kInvalidRawDeviceString);
  const std::string name = head.substr(0, separator);
  const std::string locationText = head.substr(separator + 2);
  const TOVAcquireDeviceType type = TypeFromCode(typeCode);
  TOVAcquireApi api;
  // The interface is tested before the location, so "Scan||x||ABC||SCN" yields the default record
  // rather than an exception.
  if (!ApiFromCode(apiCode, api)) return result;
  std::int32_t location = 0;
  if (!ParseLocation(locationText, location)) throw EOVException(kInvalidRawDeviceString);
  return MakeAcquireSource(api, location, name, type);
}
