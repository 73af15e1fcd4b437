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
// The feeder's state as the status tells it; Absent for a device without one, or whose feeder
// cannot tell whether paper is loaded.
enum class TAdfState { Absent, Loaded, Empty, Processing };

std::string ScannerStatusXml(bool busy, TAdfState adf, const std::vector<TJobInfo>& jobs, const std::string& basePath);
// The size of the job's page a client took last, or the page being scanned.
std::string ScanImageInfoXml(const std::string& jobPath, const std::string& jobId, const TPageGeometry& page);
