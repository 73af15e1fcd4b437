// The progress window our sources show while a page is transferred, when the application
// leaves indicators on (CAP_INDICATORS), with or without the source's main dialog. Cancel
// ends the transfer as a cancel. The window pumps Qt's events itself at each update: during a
// memory transfer the application is inside its strip loop, not in its event loop.
#pragma once

#include "TransferProgress.h"

#include <memory>
#include <string>

class QDialog;
class QProgressBar;

namespace twainsource {

class TransferIndicator : public TransferProgress {
 public:
  // Shows the window at once; only where a QApplication runs (see Available()).
  explicit TransferIndicator(const std::string& deviceName);
  ~TransferIndicator() override;
  TransferIndicator(const TransferIndicator&) = delete;
  TransferIndicator& operator=(const TransferIndicator&) = delete;

  static bool Available();
  // `done` of `total` units (rows); processes pending events so Cancel can be pressed.
  void Update(long long done, long long total) override;
  bool Cancelled() const override { return *cancelled_; }

 private:
  std::unique_ptr<QDialog> window_;
  QProgressBar* bar_ = nullptr;
  std::shared_ptr<bool> cancelled_ = std::make_shared<bool>(false);
};

}  // namespace twainsource
