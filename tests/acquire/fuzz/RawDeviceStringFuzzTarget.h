// Raw device strings come from lists a user or a caller hands over. The target parses any
// text and checks what must hold for every input: parsing either raises the one programming
// error or gives a record that writes back to a string parsing to the same record.
#pragma once

#include <cstddef>
#include <cstdint>

struct RawDeviceStringOutcome {
  bool raised = false;       // "Invalid Raw Device String"
  bool roundTripped = true;  // false: a parsed record did not survive writing and re-reading
};

RawDeviceStringOutcome RunRawDeviceStringParsing(const std::uint8_t* data, std::size_t size);
