// Writing pages into a TIFF file over libtiff, one directory per page, so a feeder batch
// becomes one multi-page file. Samples are stored as the image has them (1, 8 or 16 bits, grey
// or RGB), LZW-compressed, with the resolution tags set.
#pragma once

#include <memory>
#include <string>

class TOVBitmap;
struct tiff;

class TTiffPageWriter {
 public:
  // Creates (truncates) `fileName`; raises EOVException when it cannot be created.
  explicit TTiffPageWriter(const std::string& fileName);
  // Closes the file; pages added so far are in it.
  ~TTiffPageWriter();
  TTiffPageWriter(const TTiffPageWriter&) = delete;
  TTiffPageWriter& operator=(const TTiffPageWriter&) = delete;

  // Appends one page; raises EOVException for a pixel format TIFF cannot hold here or a
  // failed write.
  void AddPage(TOVBitmap& bitmap, int dpiX, int dpiY);
  int PageCount() const { return fPages; }
  // Finishes the file; raises EOVException when the last write fails.
  void Close();

 private:
  struct Closer {
    void operator()(tiff* file) const;
  };
  std::unique_ptr<tiff, Closer> fFile;
  int fPages = 0;
};
