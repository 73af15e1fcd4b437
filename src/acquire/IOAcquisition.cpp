#include "acquire/IOAcquisition.h"

#include "bitmap/Bitmap.h"
#include "devices/DcimAcquire.h"
#include "framework/OVException.h"
#include "io/OlvarnIO.h"
#include "twain/engine/TwainModeless.h"
#include "twain/params/TwainParams.h"
#include "wia/Wia.h"

TOVIOAcquisition::TOVIOAcquisition(TOlvarnIO& io) : TComponent(&io), fIO(io) {
  fAcquireParams = std::make_unique<TOVAcquireParams>(&io);
  fTwainParams = std::make_unique<TOVTwainParams>(this);
  fDcimParams = std::make_unique<TOVDcimAcquire>(this);
  fAcquireParams->SetAttachedTwainParams(fTwainParams.get());
  fAcquireParams->SetAttachedDCIMParams(fDcimParams.get());
}

TOVIOAcquisition::~TOVIOAcquisition() { TwainAcquireClose(); }

TOVWia* TOVIOAcquisition::WIAParams() {
  if (!fWiaParams) {
    fWiaParams = std::make_unique<TOVWia>(&fIO);
    fWiaParams->OnProgress = [this](int per) {
      fIO.DoIntProgress(&fIO, per);
      return !fIO.Aborting();
    };
  }
  return fWiaParams.get();
}

void TOVIOAcquisition::SelectTwainInterface() {
  if (fAcquireParams) fAcquireParams->NoteTwainSelected();
}

void TOVIOAcquisition::SelectDcimInterface() {
  if (fAcquireParams) fAcquireParams->NoteDcimSelected();
}

void TOVIOAcquisition::SelectWiaInterface() {
  if (fAcquireParams) fAcquireParams->NoteWiaSelected();
}

TObject* TOVIOAcquisition::ProgressSender() { return &fIO; }

void TOVIOAcquisition::SetAborting(bool value) { fAcquireParams->SetAborting(value); }

bool TOVIOAcquisition::SelectAcquireSource(TOVAcquireApis Apis) { return fAcquireParams->SelectSource(Apis); }

bool TOVIOAcquisition::SetAcquireSource(TOVAcquireApi Api, const Variant& Location) {
  return fAcquireParams->SetSource(Api, Location);
}

TOVAcquireSource TOVIOAcquisition::SelectedAcquireSource() { return fAcquireParams->SelectedSource(); }

// ---- the blocking acquisition ------------------------------------------------------------------

bool TOVIOAcquisition::Acquire(bool bResetParams) {
  fIO.SetAborting(false);
  bool result = false;
  try {
    result = AcquireSteps(bResetParams);
  } catch (...) {
    fIO.DoFinishWork();
    throw;
  }
  fIO.DoFinishWork();
  return result;
}

bool TOVIOAcquisition::AcquireSteps(bool bResetParams) {
  if (!fIO.PrepareBitmap()) return false;
  TIOParams& params = fIO.Params();
  if (bResetParams) params.SetDefaultParams();
  TOVBitmap* bitmap = fIO.OVBitmap();
  // The published handler, reached through the component's own relay: on the user-interface
  // thread that calls it directly; on a worker it posts the percentage to the view's window
  // instead of running window code on the worker (and lets a suspension request stop it).
  TOVProgressEvent onProgress;
  if (fIO.OnProgress) onProgress = [this](TObject* sender, int per) { fIO.DoIntProgress(sender, per); };
  const bool result = fAcquireParams->Acquire(bitmap, &params, onProgress, fIO.NativePixelFormat());
  if (result) {
    // The handler may look at or change the image; its Handled answer means nothing here.
    bool handled = false;
    fIO.DoAcquireBitmap(bitmap, params.DpiX(), params.DpiY(), handled);
  }
  if (result && fAcquireParams->SelectedSourceApi() == ovaTwain && fIO.AutoAdjustDPI()) fIO.AdjustDPI();
  fIO.Update();
  return result;
}

// ---- the modeless session ----------------------------------------------------------------------

bool TOVIOAcquisition::TwainAcquireOpen() {
  if (fgrec != nullptr || fIO.AttachedOlvarn() == nullptr) return false;
  fIO.SetAborting(false);
  fTwainParams->FreeResources();
  fTwainParams->LastError = 0;
  fTwainParams->LastErrorStr.clear();
  pgrec session = OVTWAINAcquireOpen(
      fTwainParams.get(), &fTwainParams->TwainShared, &fIO.Params(), fIO.NativePixelFormat(), fIO.AttachedOlvarn(),
      [this](TOVBitmap* bitmap, TIOParams*& ioParams, int dpiX, int dpiY) {
        TwainImageCallBack(bitmap, ioParams, dpiX, dpiY);
      },
      [this] { TwainCloseCallBack(); });
  fgrec = session;
  return fgrec != nullptr;
}

void TOVIOAcquisition::TwainAcquireClose() {
  if (fgrec == nullptr) return;
  OVTWAINAcquireClose(fgrec);  // runs the close callback, which clears fgrec
  fgrec = nullptr;
}

void TOVIOAcquisition::TwainImageCallBack(TOVBitmap* Bitmap, TIOParams*& IOParams, int ImDpiX, int ImDpiY) {
  try {
    if (!fIO.PrepareBitmap()) return;
  } catch (const EOVException&) {
    // No image to fill (the view lost its layer image): this page is dropped, the session goes on.
    return;
  }
  bool handled = false;
  fIO.DoAcquireBitmap(Bitmap, ImDpiX, ImDpiY, handled);
  if (handled) return;
  IOParams = &fIO.Params();
  fIO.OVBitmap()->Assign(Bitmap);
  if (fIO.AutoAdjustDPI()) fIO.AdjustDPI();
  fIO.Update();
}

void TOVIOAcquisition::TwainCloseCallBack() {
  fgrec = nullptr;
  if (fIO.OnAcquireClose) fIO.OnAcquireClose(&fIO);
}

TOVIOAcquisition& OVInstallAcquisition(TOlvarnIO& io) {
  auto part = std::make_unique<TOVIOAcquisition>(io);
  TOVIOAcquisition& installed = *part;
  io.SetAcquisitionPart(std::move(part));
  return installed;
}
