/*
 * Parses arbitrary bytes as a raw device string; an EOVException is the expected failure. Any
 * record naming an API is written back and reparsed, and must compare equal; under libFuzzer a
 * mismatch aborts.
 */
#include "fuzz/RawDeviceStringFuzzTarget.h"

#include "acquire/AcquireSourceText.h"
#include "framework/OVException.h"

#include <cstdlib>
#include <string>

RawDeviceStringOutcome RunRawDeviceStringParsing(const std::uint8_t* data, std::size_t size) {
  RawDeviceStringOutcome outcome;
  const std::string text(reinterpret_cast<const char*>(data), size);
  (void)IsRawDeviceStr(text);
  TOVAcquireSource source;
  try {
    source = StrToAcquireSource(text);
  } catch (const EOVException&) {
    outcome.raised = true;
    return outcome;
  }
  // Records with no API skip the round trip.
  if (source.Api != ovaNone) outcome.roundTripped = StrToAcquireSource(AcquireSourceToStr(source)) == source;
  return outcome;
}

#ifdef SCANBENCH_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!RunRawDeviceStringParsing(data, size).roundTripped) std::abort();
  return 0;
}
#endif
