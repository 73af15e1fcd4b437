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
