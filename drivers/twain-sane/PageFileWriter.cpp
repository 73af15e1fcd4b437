/*
 * Hands the SANE source's scanned pages to the shared transfer-file writer, and names its default
 * file in the temporary folder.
 */
#include "PageFileWriter.h"

namespace sanesource {

std::string DefaultTransferFileName() { return virtualscanner::TransferFileInTempFolder("sane-source-transfer.bmp"); }

std::string WriteImageFile(const std::string& path, TW_UINT16 format, const ScannedPage& page) {
  return virtualscanner::WriteTransferFile(path, format, AsSourcePage(page));
}

}  // namespace sanesource
