// The bodies of the fuzz targets, shared by the libFuzzer entry points and by the test that
// runs them over deterministic mutations in every build.
#pragma once

#include <cstddef>
#include <cstdint>

struct BmpFuzzOutcome {
  bool aborted = false;
  bool readError = false;
  int imageWidth = 0, imageHeight = 0;
  int paramsWidth = 0, paramsHeight = 0;
  bool alphaMatchesImage = true;
};

BmpFuzzOutcome RunBmpDecode(const std::uint8_t* data, std::size_t size, bool noFileHeader, bool native);
// Returns the format found; `positionAfter` receives the stream position after the call.
int RunFindStreamFormat(const std::uint8_t* data, std::size_t size, std::int64_t startPosition,
                        std::int64_t* positionAfter);

// One read through a registry read function (PNG, JPEG or TIFF) into a fresh image.
struct ReaderFuzzOutcome {
  bool aborted = false;
  bool raised = false;  // a stream or framework error left the reader
  int imageWidth = 0, imageHeight = 0;
  int paramsWidth = 0, paramsHeight = 0;
  bool alphaMatchesImage = true;
};
ReaderFuzzOutcome RunPngRead(const std::uint8_t* data, std::size_t size, bool native);
ReaderFuzzOutcome RunJpegRead(const std::uint8_t* data, std::size_t size, bool native);
ReaderFuzzOutcome RunTiffRead(const std::uint8_t* data, std::size_t size, bool native);

// The bytes as a file loaded through the component with format 0: content detection, then
// the dispatch to the format's reader.
struct LoadFuzzOutcome {
  bool loaded = false;
  bool aborting = false;
  bool raised = false;
  int imageWidth = 0, imageHeight = 0;
  int paramsWidth = 0, paramsHeight = 0;
};
LoadFuzzOutcome RunLoadFromFile(const std::uint8_t* data, std::size_t size);
