// What the WIA engine asks of the side that owns the acquisition front-end: connecting to a
// device by index or name makes WIA the selected interface. The front-end stands above this
// layer, so it implements this interface; the engine finds it on its owner, or on the acquisition
// part of an input/output component that owns it.
#pragma once

class IOVWiaOwner {
 public:
  virtual void SelectWiaInterface() = 0;

 protected:
  ~IOVWiaOwner() = default;
};
