// Numbers to text and back in the user's format: the general float form (shortest text that
// keeps up to 15 significant digits, the locale's decimal separator, no thousands separator,
// an exponent only for very large or very small values), and strict parsing that raises
// EConvertError naming the text.
#pragma once

#include "framework/ConvertError.h"
#include "framework/FormatSettings.h"

#include <cstdint>
#include <string>
#include <string_view>

std::string IntToStr(std::int64_t value);
// 300 -> "300", 8.5 -> "8.5" (or "8,5"), 1e15 -> "1E15", 0.00001 -> "1E-5", NaN -> "NAN".
std::string FloatToStr(double value, const TFormatSettings& format = FormatSettings());

// Whole numbers: optional blanks, a sign, decimal digits, or hexadecimal after "$" or "0x".
// Raises EConvertError "'<text>' is not a valid integer value".
int StrToInt(std::string_view text);
std::int64_t StrToInt64(std::string_view text);
bool TryStrToInt(std::string_view text, int& value);
bool TryStrToInt64(std::string_view text, std::int64_t& value);

// Real numbers with the given decimal separator and an optional exponent, blanks around.
// Raises EConvertError "'<text>' is not a valid floating point value".
double StrToFloat(std::string_view text, const TFormatSettings& format = FormatSettings());
bool TryStrToFloat(std::string_view text, double& value, const TFormatSettings& format = FormatSettings());
