/*
 * Runs format detection on bytes in a memory stream from a chosen start position, returning the
 * detected format and, when asked, where detection left the stream.
 */
#include "FuzzTargets.h"

#include "formats/FormatDetection.h"
#include "framework/Stream.h"

int RunFindStreamFormat(const std::uint8_t* data, std::size_t size, std::int64_t startPosition,
                        std::int64_t* positionAfter) {
  TReadOnlyMemoryStream stream(data, size);
  stream.SetPosition(startPosition);
  const int format = FindStreamFormat(stream);
  if (positionAfter != nullptr) *positionAfter = stream.Position();
  return format;
}

#ifdef SCANBENCH_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  RunFindStreamFormat(data, size, 0, nullptr);
  return 0;
}
#endif
