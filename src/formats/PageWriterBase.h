// What every page writer checks the same way: a page begun only when none is under way and the
// file is open, a layout the writers take (grey or colour, 1-bit grey only, 8 or 16 bits), no
// more rows than the page's height, a page finished with all its rows. A format implements the
// steps; the checks and the counting stay here.
#pragma once

#include "io/PageWriter.h"

#include <string>

class TPageWriterBase : public TOVPageWriter {
 public:
  void BeginPage(const TOVPageFormat& page) final;
  void AddRows(const TOVRowSpan& rows) final;
  void SetDensity(double dpiX, double dpiY) final;
  void FinishPage() final;
  void Close() final;
  int PagesWritten() const final { return fPages; }
  bool CanAbandonPage() const final { return DropsPages(); }
  void AbandonPage() final;

 protected:
  // `streamsRows`: the format takes a page whose height is not known at its beginning.
  TPageWriterBase(std::string formatName, bool streamsRows, bool multiPage = false)
      : fFormatName(std::move(formatName)), fStreamsRows(streamsRows), fMultiPage(multiPage) {}

  const TOVPageFormat& Page() const { return fPage; }
  int RowsTaken() const { return fRows; }
  // Raises EOVException "Cannot write the <format> image" with `detail` when given.
  [[noreturn]] void Fail(const std::string& detail = {}) const;

  // The layout check beyond the common one (a format that holds fewer layouts); empty: taken.
  virtual std::string Refuses(const TOVPageFormat&) const { return {}; }
  virtual void StartPage(const TOVPageFormat& page) = 0;
  virtual void TakeRow(const std::uint8_t* row) = 0;
  // Rows in one piece, for a format that stores them as they are; false: row by row instead.
  virtual bool TakeRows(const TOVRowSpan&) { return false; }
  // The page's height is Page().height (set to the rows taken when it was 0).
  virtual void EndPage() = 0;
  // `pageUnderWay`: a page was begun and not finished; the writer leaves it out where it can.
  virtual void EndFile(bool pageUnderWay) = 0;
  // A format that keeps the page under way apart from the file says so, and forgets it on
  // DropPage; the file then goes on as if the page had never begun.
  virtual bool DropsPages() const { return false; }
  virtual void DropPage() {}

 private:
  std::string fFormatName;
  bool fStreamsRows;
  bool fMultiPage;
  TOVPageFormat fPage;
  bool fInPage = false;
  bool fClosed = false;
  int fRows = 0;
  int fPages = 0;
};
