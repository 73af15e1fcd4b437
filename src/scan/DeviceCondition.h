// What the user reads when a scan ends without its pages for a reason of the device: the
// source's condition code in plain words ("the paper is jammed"), or, for a code without
// words of its own, the engine's text.
#pragma once

#include <cstdint>
#include <string>

// `returnCode`, `condition` and `engineText` as the parameter set keeps them after the scan.
std::string DeviceConditionMessage(std::int32_t returnCode, std::uint16_t condition, const std::string& engineText);
