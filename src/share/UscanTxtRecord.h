// The TXT record a shared source is advertised with as an eSCL scanner (_uscan._tcp): the keys
// clients read to show it and to find its base path, in the order they are published.
#pragma once

#include "share/EsclDocuments.h"
#include "share/SharedSource.h"

#include <string>
#include <utility>
#include <vector>

using TTxtRecord = std::vector<std::pair<std::string, std::string>>;

// `basePath` as served ("/eSCL/<name>"); `adminUrl` the page that describes the server.
TTxtRecord UscanTxtRecord(const TSharedSource& source, const std::string& basePath,
                          const std::vector<TFormatOffer>& formats, const std::string& adminUrl);
