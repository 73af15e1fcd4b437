// Pages with known text for recognition tests: words painted with DejaVu Sans by Qt into a
// grey page, with the box of every word's ink in pixels, and the words poppler finds in a PDF.
#pragma once

#include "io/PageWriter.h"

#include <string>
#include <vector>

struct DrawnWord {
  std::string text;
  int left = 0, top = 0, right = 0, bottom = 0;  // the ink, in pixels
};

struct TextLine {
  std::string text;  // words separated by single spaces
  double points;     // the type size
  int x, baseline;   // in pixels
};

struct TextPage {
  TOVPageFormat format;  // 8-bit grey
  std::vector<std::uint8_t> pixels;
  std::vector<DrawnWord> words;
};

// Empty pixels when the font is not installed. `degrees`: the whole page turned about its
// centre (clockwise), as a sheet lying crooked; the words' boxes are then those before turning.
TextPage PaintTextPage(int width, int height, double dpi, const std::vector<TextLine>& lines, double degrees = 0);

// The page as fed sideways or upside down: turned clockwise by `degrees` (a multiple of 90) by
// Qt; the words' boxes stay those of the upright page.
TextPage TurnedTextPage(const TextPage& page, int degrees);

// A word of `pdftotext -bbox`, in points from the page's top left.
struct FoundWord {
  std::string text;
  double xMin, yMin, xMax, yMax;
};
// Every page's words, in order; empty when poppler's tool is missing or fails.
std::vector<std::vector<FoundWord>> PdfWords(const std::string& pdfFile);
