// The invisible text layer of a searchable PDF page: every recognised word drawn in text
// rendering mode 3 (neither filled nor stroked) at its box and baseline over the image, its
// glyphs stretched (horizontal scaling) to the word's width, so that a viewer's search and
// selection land on the word in the picture.
//
// The font is our own Type 3 font with one empty glyph of half an em for every code; a page
// numbers its distinct characters 0..255 per font (a page with more characters gets more
// fonts) and each font's ToUnicode map gives their Unicode values back, so the text can be
// extracted and searched whatever the script.
#pragma once

#include "io/PageText.h"
#include "io/PageWriter.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <string>
#include <utility>
#include <vector>

struct TPdfTextLayer {
  std::string content;                                         // BT ... ET, appended to the page's content
  std::vector<std::pair<std::string, QPDFObjectHandle>> fonts;  // resource name ("/T0") and font
};

// `page`: the page's pixel size and density (0 taken as 72 dpi, as the image is placed).
TPdfTextLayer BuildPdfTextLayer(QPDF& pdf, const TOVPageText& text, const TOVPageFormat& page);
