// A searchable-PDF save of the window's image under way: the save runs on its own thread, the
// window stays responsive, and a progress dialog shows how far recognition has got with a
// button that cancels it. At the end a failure is shown in a message box (a cancel is the
// user's own choice and is not); destroyed early, the save is cancelled and leaves nothing.
#pragma once

#include "ocr/SearchablePdfSave.h"

#include <QObject>

#include <functional>
#include <memory>

class QProgressDialog;
class QTimer;
class QWidget;

class TSearchablePdfSaving : public QObject {
 public:
  explicit TSearchablePdfSaving(QWidget* window);
  ~TSearchablePdfSaving() override;

  bool Running() const { return fSave != nullptr; }
  // Starts the save; nothing when one is running already.
  void Start(TOVPageImage page, TOVSearchablePdfRequest request);
  // Called on the window's thread when a save has ended, with whether the file was written.
  std::function<void(bool written)> OnFinished;

  QProgressDialog* Progress() const { return fProgress; }

 private:
  void Poll();

  QWidget* fWindow;
  std::unique_ptr<TOVSearchablePdfSave> fSave;
  QProgressDialog* fProgress = nullptr;  // a child of the window
  QTimer* fPoll = nullptr;
};
