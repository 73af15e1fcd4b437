/*
 * Builds a device list's display names, adding an interface label where a device of another
 * interface has the same name, ignoring case.
 */
#include "acquire/AcquireSourceNames.h"

#include <QString>

namespace {

bool SameName(const std::string& a, const std::string& b) {
  return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

}  // namespace

std::string AcquireApiLabel(TOVAcquireApi api) {
  switch (api) {
    case ovaTwain:
      return "TWAIN";
    case ovaWIA:
      return "WIA";
    case ovaDCIM:
      return "camera card";
    default:
      return "";
  }
}

std::vector<std::string> DistinctSourceNames(const std::vector<TOVAcquireSource>& sources) {
  std::vector<std::string> names;
  names.reserve(sources.size());
  for (const TOVAcquireSource& source : sources) {
    // Only a source of a different, real interface counts. Two entries of one interface sharing a
    // name stay unmarked.
    bool shared = false;
    for (const TOVAcquireSource& other : sources)
      if (other.Api != source.Api && other.Api != ovaNone && SameName(other.Name, source.Name)) shared = true;
    const std::string label = AcquireApiLabel(source.Api);
    // "Scan" under both TWAIN and WIA becomes "Scan (TWAIN)" and "Scan (WIA)". An unlabelled
    // interface keeps the bare name.
    names.push_back(shared && !label.empty() ? source.Name + " (" + label + ")" : source.Name);
  }
  return names;
}
