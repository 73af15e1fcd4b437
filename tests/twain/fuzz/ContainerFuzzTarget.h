// The body of the container-reading fuzz target, shared by the libFuzzer entry point and by
// the test that runs it over deterministic mutations in every build.
#pragma once

#include <cstddef>
#include <cstdint>

struct ContainerFuzzOutcome {
  bool doublesRead = false;  // the FIX32 reader accepted the container
  int doubleCount = 0;
  bool integersRead = false;  // the UINT16 reader accepted it
  int integerCount = 0;
  bool itemRead = false;  // the one-value item reader accepted it
};

// The first two bytes choose the container type; the rest is the container, placed in a
// memory block of exactly that size as a source would return it.
ContainerFuzzOutcome RunContainerReading(const std::uint8_t* data, std::size_t size);
