/*
 * Default refusals for writers that have no text layer or cannot leave out a page under way.
 */
#include "io/PageWriter.h"

#include "framework/OVException.h"
#include "io/PageText.h"

void TOVPageWriter::SetPageText(TOVPageText) {
  throw EOVException("This file format has no text layer");
}

void TOVPageWriter::AbandonPage() {
  throw EOVException("This file format cannot leave out a page under way");
}
