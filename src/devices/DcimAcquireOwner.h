// What the camera-card acquirer needs of the component that owns it, which lives in a higher
// layer and implements this narrow interface so this layer never includes it.
#pragma once

class TObject;

class IOVDcimAcquireOwner {
 public:
  virtual ~IOVDcimAcquireOwner() = default;
  // Makes camera cards the owner's selected acquisition interface.
  virtual void SelectDcimInterface() = 0;
  // The sender of the acquirer's progress reports: the input/output component the user
  // knows, not a helper it owns.
  virtual TObject* ProgressSender() = 0;
};
