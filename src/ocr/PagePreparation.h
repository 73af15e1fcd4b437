// What is done to each page before recognition; the page written is the prepared one.
#pragma once

struct TOVPagePreparation {
  bool upright = false;  // turned upright when fed sideways or upside down (needs the
                         // orientation data; without it pages stay as they lie)
  bool deskew = false;   // straightened when it lies crooked
};
