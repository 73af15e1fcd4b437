/*
 * Writes one page to a named file according to its format. PNG goes through the input/output
 * component with the page's own sample layout, TIFF and JPEG through their page writers, and every
 * other format as PNM through a plain file stream.
 */
#include "scan/PageWriter.h"

#include "formats/JpegWriter.h"
#include "formats/PageRows.h"
#include "formats/PnmWriter.h"
#include "formats/TiffWriter.h"
#include "framework/OVException.h"
#include "io/FileFormatIds.h"
#include "io/OlvarnIO.h"

#include <fstream>

void WritePageFile(TOVBitmap& page, int dpiX, int dpiY, TScanFormat format, int jpegQuality,
                   const std::string& fileName) {
  switch (format) {
    case TScanFormat::Png: {
      TOlvarnIO io;
      io.SetAttachedOVBitmap(&page);
      io.Params().SetDpiX(dpiX);
      io.Params().SetDpiY(dpiY);
      // The PNG writer stores the sample layout the parameters name: the page's own.
      const TPageLayout layout = PageLayoutOf(page);
      io.Params().BitsPerSample = layout.bitsPerSample;
      io.Params().SamplesPerPixel = layout.channels;
      io.SaveToFile(fileName, ovft::PNG);
      // A failed PNG save shows up as the component's abort flag, which is turned into an
      // EOVException naming the file.
      if (io.Aborting()) throw EOVException("cannot write " + fileName);
      return;
    }
    case TScanFormat::Tiff: {
      TTiffPageWriter writer(fileName);
      writer.AddPage(page, dpiX, dpiY);
      writer.Close();
      return;
    }
    case TScanFormat::Jpeg:
      WriteJpegFile(page, dpiX, dpiY, jpegQuality, fileName);
      return;
    default: {
      std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
      if (!out) throw EOVException("cannot write " + fileName);
      WritePnm(page, out);
      // The stream is closed and checked again, so an error while flushing the last bytes is
      // reported and not only an error on opening.
      out.close();
      if (!out) throw EOVException("cannot write " + fileName);
      return;
    }
  }
}
