// Which source a name given on the command line means: the exact name, else the one name it
// is a prefix of (case-insensitive). An unknown or ambiguous name is an error that lists the
// candidates, so the user can correct it without running a listing first.
#pragma once

#include <string>
#include <vector>

struct TSourceChoice {
  int index = -1;
  std::string error;  // set when index is -1
};

TSourceChoice ChooseSource(const std::vector<std::string>& names, const std::string& requested);
