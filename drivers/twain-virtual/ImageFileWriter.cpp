/*
 * Routes the virtual scanner's file transfers through the shared transfer-file writer, rendering
 * its chart page.
 */
#include "ImageFileWriter.h"

#include "DibImage.h"

namespace virtualscanner {

std::string DefaultTransferFileName() { return TransferFileInTempFolder("virtual-scanner-transfer.bmp"); }

std::string WriteImageFile(const std::string& path, TW_UINT16 format, const ChartPage& page) {
  return WriteTransferFile(path, format, AsSourcePage(page));
}

}  // namespace virtualscanner
