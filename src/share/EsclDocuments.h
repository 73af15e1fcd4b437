// The XML documents the server answers with: a device's scanner capabilities and its status.
#pragma once

#include "share/ShareJobs.h"
#include "share/SharedSource.h"

#include <string>
#include <vector>

struct TFormatOffer {
  std::string mimeType;
  const TOVFileFormatInfo* format = nullptr;
};

// The registry's writers a client can ask for by media type (JPEG, PNG, PDF), in that order.
std::vector<TFormatOffer> OfferedFormats();

std::string ScannerCapabilitiesXml(const TSharedSource& source, const std::vector<TFormatOffer>& formats,
                                   const std::string& basePath);
std::string ScannerStatusXml(bool busy, const std::vector<TJobInfo>& jobs, const std::string& basePath);
