// Conversions between the property values of the WIA interfaces and the library's variants.
#pragma once

#include "framework/Variant.h"
#include "wia/interface/Wia.h"

#include <optional>
#include <string>

// "{B96B3CAB-0728-11D3-9D7B-0000F81EF32E}": braces around 8-4-4-4-12 upper-case hex digits.
std::string ClassIdToText(const wia::GUID& id);
// The class id of a text that has the class-id shape: at least 38 characters, '{' at 0, '-' at
// 9, 14, 19 and 24, '}' at 37 (and hex digits between them); nullopt for any other text.
std::optional<wia::GUID> TextToClassId(const std::string& text);

// A read value as a variant: class ids as text, byte vectors as arrays of bytes, 16-bit unsigned
// vectors as arrays of 16-bit signed integers, scalars as themselves, anything else empty.
Variant PropVariantToVariant(const wia::PROPVARIANT& value);
// A value to write: text in the class-id shape as a class id, integers as 32-bit integers,
// everything else as itself.
wia::PROPVARIANT VariantToPropVariant(const Variant& value);
