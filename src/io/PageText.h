// The words recognised on a page, in the page's pixels (origin top left, y down), for writers
// that lay an invisible text layer over the image.
#pragma once

#include <string>
#include <vector>

struct TOVTextWord {
  std::string text;  // UTF-8
  // The word's box: left and top inclusive, right and bottom exclusive.
  int left = 0, top = 0, right = 0, bottom = 0;
  // The baseline under the word, from (x1, y1) to (x2, y2); equal points: none known.
  int baselineX1 = 0, baselineY1 = 0, baselineX2 = 0, baselineY2 = 0;
};

struct TOVPageText {
  std::vector<TOVTextWord> words;  // in reading order
};
