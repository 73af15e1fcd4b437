// What the input/output component needs of the acquisition side. Acquisition (the front-end,
// the TWAIN parameter set, the camera-card acquirer, the WIA engine) lives in layers above
// this one, so the component holds that side as one object behind this interface: the
// acquisition layer builds it for a component and hands it over with SetAcquisitionPart, and
// the component forwards its acquire commands to it.
#pragma once

#include "framework/Variant.h"
#include "io/AcquireSource.h"

// Owned by the part; only named here so the component can hand them out.
class TOVAcquireParams;
class TOVTwainParams;
class TOVDcimAcquire;
class TOVWia;

class IOVAcquisitionPart {
 public:
  virtual ~IOVAcquisitionPart() = default;

  // True while a modeless session is open (Acquire then does nothing).
  virtual bool ModelessSessionOpen() const = 0;
  // The blocking acquisition on the calling thread, from clearing the abort flag to the
  // finish work; the component has already dealt with an open session and worker threads.
  virtual bool Acquire(bool bResetParams) = 0;
  virtual bool SelectAcquireSource(TOVAcquireApis Apis) = 0;
  virtual bool SetAcquireSource(TOVAcquireApi Api, const Variant& Location) = 0;
  virtual TOVAcquireSource SelectedAcquireSource() = 0;
  virtual bool TwainAcquireOpen() = 0;
  virtual void TwainAcquireClose() = 0;
  // The component's abort request, passed on to the front-end.
  virtual void SetAborting(bool value) = 0;

  virtual TOVAcquireParams* AcquireParams() = 0;
  virtual TOVTwainParams* TwainParams() = 0;
  virtual TOVDcimAcquire* DCIMParams() = 0;
  // Created on first request.
  virtual TOVWia* WIAParams() = 0;
};
