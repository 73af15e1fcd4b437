// Which source a name given on the command line means: the exact name, else the one name it
// is a prefix of (case-insensitive). An unknown or ambiguous name is an error that lists the
// candidates, so the user can correct it without running a listing first. SANE's devices are
// also known by SANE's names, which the command maps to their sources' names first.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct TSourceChoice {
  int index = -1;
  std::string error;  // set when index is -1
};

TSourceChoice ChooseSource(const std::vector<std::string>& names, const std::string& requested);

// Which SANE device SANE's own way of naming it means: the device name exactly ("test:1"), or a
// backend's name alone ("test") for the first device of that backend. -1 when none fits.
int ChooseSaneDevice(const std::vector<std::string>& saneNames, const std::string& requested);

// The name of the source the SANE source lists for the device SANE's name `requested` means, as
// ChooseSaneDevice finds it among the devices known in this process. A "backend:device" name no
// search found is opened by that name (SANE loads a backend its configuration leaves out when a
// device of it is named) and joins the list; nullopt when no SANE device fits or it does not open.
std::optional<std::string> SaneSourceNameOf(const std::string& requested);
