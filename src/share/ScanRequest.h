// One scan a client asked for, checked against what the source offers.
#pragma once

#include "share/SharedSource.h"

#include <string>

struct TOVFileFormatInfo;

struct TScanRequest {
  bool feeder = false;
  bool duplex = false;
  int resolution = 300;
  TEsclColorMode colorMode = TEsclColorMode::RGB24;
  // In 1/300 inch from the top left corner of the source's area.
  int x = 0, y = 0, width = 0, height = 0;
  // The region is the source's whole area: scanned without a frame, as the source's own page
  // (whose size in pixels the source rounds, where a frame would cut it).
  bool wholeArea = true;
  std::string mimeType;
  const TOVFileFormatInfo* format = nullptr;  // the registry's writer for mimeType
};
