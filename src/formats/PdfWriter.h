// The page writer of PDF files: several pages in one file, each page one image filling a page
// sized from its pixels and density (points = pixels / dpi * 72). Colour and grey pages are
// JPEG-compressed by default (the options' quality) or Flate-compressed without loss; 1-bit
// pages CCITT Group 4 (libtiff's encoder) or Flate. The document information carries the
// producer and the creation date. qpdf builds the file structure from streams compressed here.
// A page given its recognised words (SetPageText) gets an invisible text layer over its image
// (formats/PdfTextLayer.h), so viewers can search and select the text.
//
// Pages are compressed as they arrive and spooled to an unnamed temporary file, so a long
// feeder batch never holds more than the page under way in memory; Close hands the spooled
// streams to qpdf one at a time as it writes the file.
#pragma once

#include "io/PageWriter.h"

std::unique_ptr<TOVPageWriter> CreatePdfWriter(TStream& out, const TOVWriterOptions& options);
