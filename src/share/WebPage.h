// The server's page for browsers: every shared source with a form (resolution, colour mode,
// input source, format) whose Scan button posts to /scan and gets the scanned document back,
// for a phone or a computer with no eSCL client. The form's answer is turned into the same
// ScanSettings document an eSCL client sends, so it is checked by the same rules.
#pragma once

#include "share/EsclDocuments.h"
#include "share/SharedSource.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

std::string SourcesPageHtml(const std::vector<const TSharedSource*>& sources, const std::vector<TFormatOffer>& formats);

// An application/x-www-form-urlencoded body; nothing when it is not well formed (a bad
// escape, a field given twice).
std::optional<std::map<std::string, std::string>> ParseFormBody(const std::string& body);

// The ScanSettings document of the form's fields (resolution, mode, source, format); the
// values go in as text and are checked when the document is read.
std::string FormScanSettingsXml(const std::map<std::string, std::string>& fields);

// A file name for the scanned document: the source's path name and the format's extension.
std::string DownloadFileName(const std::string& pathName, const std::string& mimeType);
