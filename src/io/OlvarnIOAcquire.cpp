// The acquire commands of the component. The work is done by the acquisition part; what stays
// here is what only the component can decide: an open modeless session makes Acquire a no-op,
// and AsyncMode hands the command to one of the component's worker threads.
#include "io/OlvarnIO.h"

void TOlvarnIO::SetAcquisitionPart(std::unique_ptr<IOVAcquisitionPart> part) {
  fAcquisition = std::move(part);
  if (fAcquisition) fAcquisition->SetAborting(fAborting.load());
}

bool TOlvarnIO::Acquire(bool bResetParams) {
  if (fAcquisition && fAcquisition->ModelessSessionOpen()) return true;
  if (RunAsync(ovAcquire, [this, bResetParams] { Acquire(bResetParams); })) return true;
  if (!fAcquisition) {
    // No acquisition side was installed: a failed command, finished as every command is.
    fAborting.store(false);
    DoFinishWork();
    return false;
  }
  return fAcquisition->Acquire(bResetParams);
}

bool TOlvarnIO::SelectAcquireSource(TOVAcquireApis Apis) {
  return fAcquisition && fAcquisition->SelectAcquireSource(Apis);
}

bool TOlvarnIO::SetAcquireSource(TOVAcquireApi Api, const Variant& Location) {
  return fAcquisition && fAcquisition->SetAcquireSource(Api, Location);
}

TOVAcquireSource TOlvarnIO::SelectedAcquireSource() {
  return fAcquisition ? fAcquisition->SelectedAcquireSource() : TOVAcquireSource{};
}

bool TOlvarnIO::TwainAcquireOpen() { return fAcquisition && fAcquisition->TwainAcquireOpen(); }

void TOlvarnIO::TwainAcquireClose() {
  if (fAcquisition) fAcquisition->TwainAcquireClose();
}
