// What a source asks of its progress window while a page is transferred, apart from how the
// window is made: the SANE source reaches its window through a module loaded only where a GUI
// runs, so it holds the window by this face alone.
#pragma once

namespace twainsource {

class TransferProgress {
 public:
  virtual ~TransferProgress() = default;
  // `done` of `total` units (rows); lets the user press Cancel meanwhile.
  virtual void Update(long long done, long long total) = 0;
  virtual bool Cancelled() const = 0;
};

}  // namespace twainsource
