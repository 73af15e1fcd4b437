/*
 * Builds the eSCL XML replies with pugixml. Each document starts from Root, which writes the XML
 * declaration and both namespace prefixes; its elements are then added through Text, and
 * Serialised turns it into indented UTF-8. The capabilities document repeats one input description
 * for the platen and, when the source has a feeder, for simplex and duplex feeding, each listing
 * the offered formats, colour modes and resolutions. The status document lists every job with its
 * state and the images still waiting to be fetched.
 */
#include "share/EsclDocuments.h"

#include "io/FileFormatInfo.h"
#include "io/FileFormatRegistry.h"

#include <pugixml.hpp>

#include <sstream>

namespace {

constexpr const char* kScanNamespace = "http://schemas.hp.com/imaging/escl/2011/05/03";
constexpr const char* kPwgNamespace = "http://www.pwg.org/schemas/2010/12/sm";
constexpr const char* kVersion = "2.63";

// Every root declares both the scan and pwg prefixes, so any child may use either one.
pugi::xml_node Root(pugi::xml_document& document, const char* name) {
  auto declaration = document.append_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  declaration.append_attribute("encoding") = "UTF-8";
  auto root = document.append_child(name);
  root.append_attribute("xmlns:scan") = kScanNamespace;
  root.append_attribute("xmlns:pwg") = kPwgNamespace;
  return root;
}

// Returns the new element so that callers can nest further elements under it.
pugi::xml_node Text(pugi::xml_node parent, const char* name, const std::string& value) {
  auto node = parent.append_child(name);
  node.text().set(value.c_str());
  return node;
}

std::string Serialised(const pugi::xml_document& document) {
  std::ostringstream out;
  // Two spaces per level. The output is UTF-8 whatever encoding the document would use by default.
  document.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
  return out.str();
}

// Writes one input source description. All sources share the same caps, so platen and feeder
// descriptions differ only in their element name. Minimum sizes and a single scan region are fixed
// values.
void InputCaps(pugi::xml_node parent, const char* name, const TSourceCapabilities& caps,
               const std::vector<TFormatOffer>& formats) {
  auto input = parent.append_child(name);
  Text(input, "scan:MinWidth", "16");
  Text(input, "scan:MaxWidth", std::to_string(caps.maxWidth));
  Text(input, "scan:MinHeight", "16");
  Text(input, "scan:MaxHeight", std::to_string(caps.maxHeight));
  Text(input, "scan:MaxScanRegions", "1");
  auto profile = input.append_child("scan:SettingProfiles").append_child("scan:SettingProfile");
  auto modes = profile.append_child("scan:ColorModes");
  for (const auto mode : caps.colorModes) Text(modes, "scan:ColorMode", EsclColorModeName(mode));
  auto documentFormats = profile.append_child("scan:DocumentFormats");
  // Each media type is listed twice, under the pwg and the scan element names, both times in the
  // order of formats.
  for (const auto& format : formats) Text(documentFormats, "pwg:DocumentFormat", format.mimeType);
  for (const auto& format : formats) Text(documentFormats, "scan:DocumentFormatExt", format.mimeType);
  auto discrete = profile.append_child("scan:SupportedResolutions").append_child("scan:DiscreteResolutions");
  for (const int resolution : caps.resolutions) {
    auto entry = discrete.append_child("scan:DiscreteResolution");
    Text(entry, "scan:XResolution", std::to_string(resolution));
    Text(entry, "scan:YResolution", std::to_string(resolution));
  }
  auto spaces = profile.append_child("scan:ColorSpaces");
  Text(spaces, "scan:ColorSpace", "RGB");
  auto intents = input.append_child("scan:SupportedIntents");
  for (const char* intent : {"Document", "TextAndGraphic", "Photo", "Preview"}) Text(intents, "scan:Intent", intent);
  // caps.resolutions must not be empty. Its last entry is reported as the maximum, which holds
  // only when the list ascends.
  Text(input, "scan:MaxOpticalXResolution", std::to_string(caps.resolutions.back()));
  Text(input, "scan:MaxOpticalYResolution", std::to_string(caps.resolutions.back()));
}

}  // namespace

std::vector<TFormatOffer> OfferedFormats() {
  std::vector<TFormatOffer> offers;
  // Each writer is looked up by name in the format registry. A writer the registry lacks is left
  // out, so the list may hold fewer than three offers, or none.
  for (const auto& [writer, mime] : {std::pair<const char*, const char*>{"jpeg", "image/jpeg"},
                                     {"png", "image/png"},
                                     {"pdf", "application/pdf"}})
    if (const TOVFileFormatInfo* format = OVFileFormats().FindWriterByName(writer)) offers.push_back({mime, format});
  return offers;
}

// basePath is the device's path on the server, for example "/eSCL/<name>". The admin URI points at
// its capabilities, and the UUID also serves as the serial number.
std::string ScannerCapabilitiesXml(const TSharedSource& source, const std::vector<TFormatOffer>& formats,
                                   const std::string& basePath) {
  pugi::xml_document document;
  auto root = Root(document, "scan:ScannerCapabilities");
  Text(root, "pwg:Version", kVersion);
  Text(root, "pwg:MakeAndModel", source.name);
  Text(root, "pwg:SerialNumber", source.uuid);
  Text(root, "scan:UUID", source.uuid);
  Text(root, "scan:AdminURI", basePath + "/ScannerCapabilities");
  const TSourceCapabilities& caps = source.capabilities;
  InputCaps(root.append_child("scan:Platen"), "scan:PlatenInputCaps", caps, formats);
  if (caps.feeder) {
    auto adf = root.append_child("scan:Adf");
    InputCaps(adf, "scan:AdfSimplexInputCaps", caps, formats);
    // Duplex is described only inside the feeder section, so duplex without a feeder adds nothing.
    if (caps.duplex) InputCaps(adf, "scan:AdfDuplexInputCaps", caps, formats);
    Text(adf.append_child("scan:AdfOptions"), "scan:AdfOption", "DetectPaperLoaded");
  }
  return Serialised(document);
}

std::string ScannerStatusXml(bool busy, TAdfState adf, const std::vector<TJobInfo>& jobs, const std::string& basePath) {
  pugi::xml_document document;
  auto root = Root(document, "scan:ScannerStatus");
  Text(root, "pwg:Version", kVersion);
  Text(root, "pwg:State", busy ? "Processing" : "Idle");
  // Absent writes no AdfState element.
  switch (adf) {
    case TAdfState::Loaded:
      Text(root, "scan:AdfState", "ScannerAdfLoaded");
      break;
    case TAdfState::Empty:
      Text(root, "scan:AdfState", "ScannerAdfEmpty");
      break;
    case TAdfState::Processing:
      Text(root, "scan:AdfState", "ScannerAdfProcessing");
      break;
    default:
      break;
  }
  auto list = root.append_child("scan:Jobs");
  for (const auto& job : jobs) {
    auto info = list.append_child("scan:JobInfo");
    Text(info, "pwg:JobUri", basePath + "/ScanJobs/" + job.id);
    Text(info, "pwg:JobUuid", job.id);
    Text(info, "scan:Age", std::to_string(job.ageSeconds));
    Text(info, "pwg:ImagesCompleted", std::to_string(job.imagesCompleted));
    // Pages done but not yet fetched: for example, 3 completed and 1 fetched gives 2.
    Text(info, "pwg:ImagesToTransfer", std::to_string(job.imagesCompleted - job.imagesFetched));
    Text(info, "pwg:JobState", JobStateName(job.state));
    // Any state other than completed, cancelled or aborted is reported as still scanning.
    const char* reason = job.state == TJobState::Completed  ? "JobCompletedSuccessfully"
                         : job.state == TJobState::Canceled ? "JobCanceledByUser"
                         : job.state == TJobState::Aborted  ? "AbortedBySystem"
                                                            : "JobScanning";
    Text(info.append_child("pwg:JobStateReasons"), "pwg:JobStateReason", reason);
  }
  return Serialised(document);
}

// jobPath is the job's full path, which HandleDevice builds from the base path and the id.
std::string ScanImageInfoXml(const std::string& jobPath, const std::string& jobId, const TPageGeometry& page) {
  pugi::xml_document document;
  auto root = Root(document, "scan:ScanImageInfo");
  Text(root, "pwg:JobUri", jobPath);
  Text(root, "pwg:JobUuid", jobId);
  Text(root, "scan:ActualWidth", std::to_string(page.width));
  Text(root, "scan:ActualHeight", std::to_string(page.height));
  Text(root, "scan:ActualBytesPerLine", std::to_string(page.bytesPerLine));
  return Serialised(document);
}
