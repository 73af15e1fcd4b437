// The raw device string: the text form of a source record, Name||Location||API||TYPE, with
// three-letter codes for the interface (TWN, WIA, DCM, ---) and the device type (SCN, CAM,
// DRV, DEV, ---). Lists of devices carry these strings, so one list can name devices of every
// interface and a choice can be turned back into a device.
#pragma once

#include "io/AcquireSource.h"

#include <string>

TOVAcquireSource MakeAcquireSource(TOVAcquireApi Api, int Location, const std::string& Name,
                                   TOVAcquireDeviceType DeviceType);
std::string AcquireSourceToStr(const TOVAcquireSource& source);
// An unknown interface code gives the none record. A text that has no "||" before its codes,
// or whose location is not a whole number, raises EOVException "Invalid Raw Device String".
TOVAcquireSource StrToAcquireSource(const std::string& text);
// Whether the text has the separators of a raw device string where its codes must be.
bool IsRawDeviceStr(const std::string& text);
