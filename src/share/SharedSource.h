// A source as the network sees it: its name, the path segment it is served under, a UUID
// that stays the same across restarts and re-plugs (derived from the name, which is what
// identifies the device to the engine), and what it can scan in eSCL terms.
#pragma once

#include <string>
#include <vector>

enum class TEsclColorMode { BlackAndWhite1, Grayscale8, Grayscale16, RGB24, RGB48 };

const char* EsclColorModeName(TEsclColorMode mode);
bool ParseEsclColorMode(const std::string& text, TEsclColorMode& mode);

struct TSourceCapabilities {
  std::vector<int> resolutions;  // dots per inch, the same on both axes, ascending
  std::vector<TEsclColorMode> colorModes;
  int maxWidth = 0, maxHeight = 0;  // in 1/300 inch
  bool feeder = false;
  bool duplex = false;
};

struct TSharedSource {
  std::string name;
  std::string pathName;  // letters, digits and '-'
  std::string uuid;      // 8-4-4-4-12 lower-case hex
  TSourceCapabilities capabilities;
};

// The path segment of each name, in order: lower case, runs of other characters as one '-',
// names that would share a segment told apart by "-2", "-3", ...
std::vector<std::string> PathNames(const std::vector<std::string>& names);
// A name-based (version 5) UUID of the source name in a namespace of this program.
std::string SourceUuid(const std::string& name);
