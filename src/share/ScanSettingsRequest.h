// A client's ScanSettings document read into a scan request, checked against what the source
// offers. Element names are matched by their local part, whatever prefix the client bound to
// the namespaces. A request that cannot be honoured is refused with the HTTP status and the
// reason the client is told; nothing is corrected silently except a region that runs a
// little past the scan area (paper sizes are nominal), which is trimmed to it.
#pragma once

#include "share/EsclDocuments.h"
#include "share/ScanRequest.h"

#include <optional>
#include <string>
#include <vector>

struct TScanSettingsResult {
  std::optional<TScanRequest> request;
  int status = 200;    // 400 for a malformed request, 409 for one the source cannot honour
  std::string reason;  // set when request is empty
};

// How far a region may run past the scan area and be trimmed rather than refused (1/300 in).
constexpr int kRegionSlack = 75;

TScanSettingsResult ParseScanSettings(const std::string& body, const TSourceCapabilities& caps,
                                      const std::vector<TFormatOffer>& formats);
