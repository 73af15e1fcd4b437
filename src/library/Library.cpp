/*
 * Builds the library's process-wide state in a fixed order and takes it down again in the
 * destructor. The settings are given the format registry before anything can read formats, the
 * factories are installed next, and the message boxes are swapped in last so the previous ones can
 * be restored. A file-scope flag makes a second build raise until the first object is destroyed.
 */
#include "library/Library.h"

#include "acquire/IOAcquisition.h"
#include "bitmap/ImageParams.h"
#include "formats/RegisterFormats.h"
#include "framework/MessageBox.h"
#include "framework/OVException.h"
#include "io/FileFormatRegistry.h"
#include "io/IOParams.h"
#include "io/OlvarnIO.h"
#include "library/TextRecognition.h"
#include "settings/GlobalSettings.h"
#include "twain/engine/TwainTransferFiles.h"

namespace {
bool gBuilt = false;
}  // namespace

TOVLibrary::TOVLibrary(std::unique_ptr<IMessageBoxes> messageBoxes) {
  // The check runs before anything is installed, so a refused second build leaves the first one's
  // state untouched.
  if (gBuilt) throw EOVException("The library is already built");
  fSettings = &OVGlobalSettings();
  fFileFormats = std::make_unique<TOVFileFormats>();
  RegisterFileFormats(*fFileFormats);
  fFileFormats->SetTextRecognition(&AddTextRecognitionOnDemand);
  fSettings->SetFileFormats(fFileFormats.get());
  OVInstallImageParamsFactory();
  OVSetAcquisitionPartFactory([](TOlvarnIO& io) { return std::make_unique<TOVIOAcquisition>(io); });
  // What a process killed during a TWAIN file transfer left in the temporary folder.
  OVTW_RemoveStaleTransferFiles();
  if (messageBoxes) {
    // The boxes that SetMessageBoxes returns are kept so the destructor can reinstall them.
    fPreviousMessageBoxes = SetMessageBoxes(std::move(messageBoxes));
    fInstalledMessageBoxes = true;
  }
  gBuilt = true;
}

TOVLibrary::~TOVLibrary() {
  gBuilt = false;
  if (fInstalledMessageBoxes) SetMessageBoxes(std::move(fPreviousMessageBoxes));
  OVSetAcquisitionPartFactory({});
  OVSetImageParamsFactory({});
  // The settings drop the registry before it is freed, so they never point at a destroyed
  // registry.
  fSettings->SetFileFormats(nullptr);
  fFileFormats.reset();
  TOVOlvarnGlobalSettings::DestroySingletonInstance();
}

bool TOVLibrary::IsBuilt() { return gBuilt; }
