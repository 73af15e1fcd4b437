/*
 * Feeds arbitrary bytes to the capability-container readers. The first two bytes become ConType
 * and the rest a freshly allocated block; the outcome records whether the FIX32 list, UINT16 list
 * and one-value item readers accepted it, and how many values each list got.
 */
#include "fuzz/ContainerFuzzTarget.h"

#include "platform/GlobalMemory.h"
#include "twain/engine/TwainCapability.h"
#include "twain/params/ValueLists.h"

#include <cstring>

ContainerFuzzOutcome RunContainerReading(const std::uint8_t* data, std::size_t size) {
  ContainerFuzzOutcome outcome;
  // With fewer than two bytes there is no container type, so every outcome field stays false or
  // zero.
  if (size < 2) return outcome;
  TW_CAPABILITY capability{ICAP_XRESOLUTION, 0, nullptr};
  std::memcpy(&capability.ConType, data, 2);
  const std::size_t bytes = size - 2;
  // With no bytes after the type, hContainer stays null, so the readers also run on a missing
  // container.
  if (bytes > 0) {
    capability.hContainer = platform::GlobalAlloc(platform::GMEM_FIXED, bytes);
    std::memcpy(platform::GlobalLock(capability.hContainer), data + 2, bytes);
  }
  TOVDoubleList doubles;
  TOVIntegerList integers;
  outcome.doublesRead = OVTW_ReadContainer(capability, doubles, ICAP_XRESOLUTION);
  outcome.doubleCount = doubles.Count();
  outcome.integersRead = OVTW_ReadContainer(capability, integers, ICAP_XRESOLUTION);
  outcome.integerCount = integers.Count();
  TW_UINT32 item = 0;
  outcome.itemRead = OVTW_ReadOneValueItem(capability, item);
  // Called on every path, including the one with a null container.
  OVTW_FreeContainer(capability);
  return outcome;
}

#ifdef SCANBENCH_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  RunContainerReading(data, size);
  return 0;
}
#endif
