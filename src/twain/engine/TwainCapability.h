// Capability negotiation with an open source (state 4): typed gets and sets of single
// capabilities, translating between TWAIN containers and value lists; the acquisition
// frame; and the two sequences built on them -- applying the parameter set before an
// acquisition and reading everything the parameter set shows.
//
// A container a source returns is read only within the memory block that holds it: a count
// that claims more items than the block can hold fails the reading.
#pragma once

#include "twain/engine/TwainSession.h"

#include <cstdint>
#include <string>

class TOVDoubleList;
class TOVIntegerList;
struct TOVTWSourceCaps;

// FIX32 conversion. A value outside the FIX32 range (or not a number) gives whole and
// fraction 0.
TW_FIX32 DoubleToFix32(double x);
double Fix32ToDouble(TW_FIX32 fix);

// Frees the container of a get and clears the handle, through the session's memory (or the
// memory given; platform memory when none is); nothing for an empty or foreign handle.
void OVTW_FreeContainer(tgrec& g, TW_CAPABILITY& capability);
void OVTW_FreeContainer(const TOVTwainMemory& memory, TW_CAPABILITY& capability);
void OVTW_FreeContainer(TW_CAPABILITY& capability);

// Reads a container a source returned into a list the caller cleared, by container type
// (FIX32 or UINT16 items); false for an unknown type, a missing or foreign block, or a
// count the block cannot hold (a block that cannot tell its size: a count beyond a generous
// cap). No call is made.
bool OVTW_ReadContainer(const TW_CAPABILITY& capability, TOVDoubleList& list, TW_UINT16 code,
                        const TOVTwainMemory& memory = TOVTwainMemory());
bool OVTW_ReadContainer(const TW_CAPABILITY& capability, TOVIntegerList& list, TW_UINT16 code,
                        const TOVTwainMemory& memory = TOVTwainMemory());
// The 32-bit item slot of a one-value; false for any other container or a short block.
bool OVTW_ReadOneValueItem(const TW_CAPABILITY& capability, TW_UINT32& item,
                           const TOVTwainMemory& memory = TOVTwainMemory());

// DG_CONTROL / DAT_CAPABILITY / MSG_GET; the caller owns the returned container.
bool GetCapability(tgrec& g, TW_CAPABILITY& capability, TW_UINT16 code);

bool GetFix32asDouble(tgrec& g, TOVDoubleList& list, TW_UINT16 code);
bool GetUINT16asInteger(tgrec& g, TOVIntegerList& list, TW_UINT16 code);
bool GetOneFIX32asDouble(tgrec& g, double& value, TW_UINT16 code);
bool GetOneBoolCapability(tgrec& g, bool& value, TW_UINT16 code);
bool GetOneUINT16Capability(tgrec& g, std::int32_t& value, TW_UINT16 code);
bool GetOneINT16Capability(tgrec& g, std::int32_t& value, TW_UINT16 code);
bool GetOneINT32Capability(tgrec& g, std::int32_t& value, TW_UINT16 code);
bool GetOneStringCapability(tgrec& g, std::string& value, TW_UINT16 code);

// Send what the list's change marks name: an enumeration for ovlItems, then a one-value
// for ovlCurrentValue, then (double lists) a range for ovlRange.
bool SetIntegerAsUINT16Capability(tgrec& g, TOVIntegerList& list, TW_UINT16 code);
bool SetDoubleAsFIX32Capability(tgrec& g, TOVDoubleList& list, TW_UINT16 code);
bool SetOneDoubleAsFIX32Capability(tgrec& g, TW_UINT16 code, double value);
bool SetOneUINT16Capability(tgrec& g, std::uint16_t value, TW_UINT16 code);
bool SetOneINT16Capability(tgrec& g, std::int16_t value, TW_UINT16 code);
bool SetOneINT32Capability(tgrec& g, std::int32_t value, TW_UINT16 code);
bool SetOnBoolCapability(tgrec& g, bool value, TW_UINT16 code);

// The frame in inches; the out values are left alone on failure.
bool GetAcquireFrame(tgrec& g, double& Left, double& Top, double& Right, double& Bottom);
bool SetAcquireFrame(tgrec& g, double Left, double Top, double Right, double Bottom);

// Reads ICAP_UNITS and, when it is not inches, sets it to inches.
void OVTW_ForceInches(tgrec& g);

// Applies the session's parameter set to the open source; may change the session's transfer
// mode. Always succeeds.
bool OVTW_SetCapabilities(tgrec& g);
// Reads every capability the parameter set shows from the source the session holds open
// (state 4) into `caps`; the value lists' change marks are kept or emptied.
void OVTW_ReadCapabilities(tgrec& g, TOVTWSourceCaps& caps, bool keepMarks);
// A session of its own that reads every capability of the selected source into `caps`.
bool OVTW_GetCapabilities(TOVTwainParams& params, TOVTWSourceCaps& caps, bool applyFirst, platform::HWND callwnd,
                          TOVTwainShared* shared);
