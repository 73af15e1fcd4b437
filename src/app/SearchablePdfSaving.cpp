#include "app/SearchablePdfSaving.h"

#include "framework/MessageBox.h"

#include <QProgressDialog>
#include <QTimer>
#include <QWidget>

namespace {

// Often enough for a bar that moves smoothly, rarely enough to cost nothing.
constexpr int kPollMs = 50;

}  // namespace

TSearchablePdfSaving::TSearchablePdfSaving(QWidget* window) : QObject(window), fWindow(window) {
  fPoll = new QTimer(this);
  fPoll->setInterval(kPollMs);
  connect(fPoll, &QTimer::timeout, this, [this] { Poll(); });
}

TSearchablePdfSaving::~TSearchablePdfSaving() {
  // The save's own destructor cancels it and waits for its thread.
  fSave.reset();
}

void TSearchablePdfSaving::Start(TOVPageImage page, TOVSearchablePdfRequest request) {
  if (fSave) return;
  const QString name = QString::fromStdString(request.fileName);
  fSave = std::make_unique<TOVSearchablePdfSave>(std::move(page), std::move(request));
  if (fProgress == nullptr) {
    fProgress = new QProgressDialog(fWindow);
    fProgress->setObjectName(QStringLiteral("SearchablePdfProgress"));
    fProgress->setWindowTitle(QStringLiteral("Save as searchable PDF"));
    fProgress->setRange(0, 100);
    fProgress->setMinimumDuration(0);
    // Not modal: the window goes on (a next scan) while the text is recognised.
    fProgress->setWindowModality(Qt::NonModal);
    fProgress->setAutoClose(false);
    fProgress->setAutoReset(false);
    connect(fProgress, &QProgressDialog::canceled, this, [this] {
      if (fSave) fSave->Cancel();
    });
  }
  fProgress->reset();  // a cancel of the last save is forgotten
  fProgress->setLabelText(QStringLiteral("Recognising the text for %1").arg(name));
  fProgress->setValue(0);
  fProgress->show();
  fPoll->start();
}

void TSearchablePdfSaving::Poll() {
  if (!fSave) return;
  if (!fSave->Finished()) {
    fProgress->setValue(fSave->Percent());
    return;
  }
  fPoll->stop();
  const std::unique_ptr<TOVSearchablePdfSave> save = std::move(fSave);
  fProgress->hide();
  const std::string failure = save->Failure();
  if (!failure.empty() && !save->Cancelled()) MessageDlg(failure, mtError, TMsgDlgButtons{mbOK});
  if (OnFinished) OnFinished(failure.empty());
}
