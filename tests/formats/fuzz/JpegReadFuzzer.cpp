#include "ReaderFuzzers.h"

#include "formats/JpegReader.h"

ReaderFuzzOutcome RunJpegRead(const std::uint8_t* data, std::size_t size, bool native) {
  return RunReader(JpegReadStream, data, size, native);
}

#ifdef SCANBENCH_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first byte chooses the destination kind, so one corpus covers both.
  if (size == 0) return 0;
  RunJpegRead(data + 1, size - 1, (data[0] & 1) != 0);
  return 0;
}
#endif
