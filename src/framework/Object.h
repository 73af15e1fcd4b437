// The common base of the framework's objects: components and images alike can be the sender
// of an event, so one event type serves both.
#pragma once

class TObject {
 public:
  virtual ~TObject() = default;
};
