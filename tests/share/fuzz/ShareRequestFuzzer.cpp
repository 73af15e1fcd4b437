/*
 * Checks one fuzz input against the parsers: the first byte picks the eSCL ScanSettings document
 * or the web form, and the rest is the body. A form is first parsed into fields and turned into a
 * settings document, and a form that does not parse counts as a proper refusal. The settings are
 * then parsed against fixed capabilities and offers. A refusal must come with a 4xx status and a
 * reason, and an accepted request must pass Honourable. With SCANBENCH_LIBFUZZER defined, the
 * check becomes the fuzzer's entry point and aborts on a failing input.
 */
#include "fuzz/ShareRequestFuzzTarget.h"

#include "share/ScanSettingsRequest.h"
#include "share/WebPage.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

// Resolutions 75 to 600, grayscale and colour, a 2550 by 3300 area, a feeder but no duplex.
const TSourceCapabilities& Capabilities() {
  static const TSourceCapabilities caps{{75, 150, 300, 600},
                                        {TEsclColorMode::Grayscale8, TEsclColorMode::RGB24},
                                        2550, 3300, true, false};
  return caps;
}

// Writers are not needed to read a request: the offers are matched by media type only.
const std::vector<TFormatOffer>& Offers() {
  static const std::vector<TFormatOffer> offers{{"image/jpeg", nullptr}, {"image/png", nullptr}};
  return offers;
}

bool Honourable(const TScanRequest& request) {
  const TSourceCapabilities& caps = Capabilities();
  const auto has = [](const auto& list, const auto& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
  };
  const bool formatOffered = std::any_of(Offers().begin(), Offers().end(),
                                         [&](const TFormatOffer& offer) { return offer.mimeType == request.mimeType; });
  // The region must lie wholly inside the area: x 2500 with width 50 ends at 2550 and passes,
  // while width 51 fails.
  return has(caps.resolutions, request.resolution) && has(caps.colorModes, request.colorMode) && formatOffered &&
         (!request.feeder || caps.feeder) && (!request.duplex || caps.duplex) && request.x >= 0 && request.y >= 0 &&
         request.width > 0 && request.height > 0 && request.x + request.width <= caps.maxWidth &&
         request.y + request.height <= caps.maxHeight;
}

}  // namespace

bool ShareRequestParsingHolds(const std::uint8_t* data, std::size_t size) {
  // An empty input has no byte to choose a parser, so it holds trivially.
  if (size == 0) return true;
  const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string settings = body;
  if (data[0] % 2 == 1) {
    const auto fields = ParseFormBody(body);
    if (!fields) return true;
    settings = FormScanSettingsXml(*fields);
  }
  const TScanSettingsResult result = ParseScanSettings(settings, Capabilities(), Offers());
  if (!result.request) return result.status >= 400 && result.status < 500 && !result.reason.empty();
  return Honourable(*result.request);
}

#ifdef SCANBENCH_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!ShareRequestParsingHolds(data, size)) std::abort();
  return 0;
}
#endif
