// The acquisition side of an input/output component: it owns the component's TWAIN parameter
// set, acquisition front-end, camera-card acquirer and (on first request) WIA engine, runs the
// component's acquire commands and keeps the modeless TWAIN session. The component holds it
// through the io layer's IOVAcquisitionPart; OVInstallAcquisition gives a component one.
//
// The front-end's owner is the input/output component itself (progress reports name it as
// sender). The TWAIN parameter set's owner is this object, a component owned by the
// input/output component: it answers the parameter set's questions about its owner, which the
// input/output component cannot (it stands below TWAIN), and the owner chain still leads
// through the input/output component to the nearest window.
#pragma once

#include "acquire/AcquireParams.h"
#include "devices/DcimAcquireOwner.h"
#include "framework/Component.h"
#include "io/AcquisitionPart.h"
#include "twain/params/TwainOwner.h"
#include "twain/engine/TwainSession.h"
#include "wia/WiaOwner.h"

#include <memory>

class TOlvarnIO;

class TOVIOAcquisition : public TComponent,
                         public IOVAcquisitionPart,
                         public IOVTwainParamsOwner,
                         public IOVDcimAcquireOwner,
                         public IOVWiaOwner {
 public:
  explicit TOVIOAcquisition(TOlvarnIO& io);
  // Ends an open modeless session.
  ~TOVIOAcquisition() override;

  bool ModelessSessionOpen() const override { return fgrec != nullptr; }
  bool Acquire(bool bResetParams) override;
  bool SelectAcquireSource(TOVAcquireApis Apis) override;
  bool SetAcquireSource(TOVAcquireApi Api, const Variant& Location) override;
  TOVAcquireSource SelectedAcquireSource() override;
  bool TwainAcquireOpen() override;
  void TwainAcquireClose() override;
  void SetAborting(bool value) override;

  TOVAcquireParams* AcquireParams() override { return fAcquireParams.get(); }
  TOVTwainParams* TwainParams() override { return fTwainParams.get(); }
  TOVDcimAcquire* DCIMParams() override { return fDcimParams.get(); }
  TOVWia* WIAParams() override;

  bool IsMultiImageIO() const override { return false; }
  void SelectTwainInterface() override;
  void SelectDcimInterface() override;
  void SelectWiaInterface() override;
  TObject* ProgressSender() override;

 protected:
  // The modeless session's per-image and close callbacks.
  virtual void TwainImageCallBack(TOVBitmap* Bitmap, TIOParams*& IOParams, int ImDpiX, int ImDpiY);
  virtual void TwainCloseCallBack();

 private:
  bool AcquireSteps(bool bResetParams);

  TOlvarnIO& fIO;
  std::unique_ptr<TOVTwainParams> fTwainParams;
  std::unique_ptr<TOVDcimAcquire> fDcimParams;
  std::unique_ptr<TOVWia> fWiaParams;
  std::unique_ptr<TOVAcquireParams> fAcquireParams;
  pgrec fgrec = nullptr;  // the open modeless session
};

// Gives `io` its acquisition side (replacing one it had) and returns it.
TOVIOAcquisition& OVInstallAcquisition(TOlvarnIO& io);
