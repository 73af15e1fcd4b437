#include "ReaderFuzzers.h"

#include "formats/TiffReader.h"

ReaderFuzzOutcome RunTiffRead(const std::uint8_t* data, std::size_t size, bool native) {
  return RunReader(TiffReadStream, data, size, native);
}

#ifdef SCANBENCH_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first byte chooses the destination kind, so one corpus covers both.
  if (size == 0) return 0;
  RunTiffRead(data + 1, size - 1, (data[0] & 1) != 0);
  return 0;
}
#endif
