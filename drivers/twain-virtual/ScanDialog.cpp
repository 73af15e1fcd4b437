/*
 * Builds and shows a non-modal Qt dialog offering the model's pixel types and resolutions. Accept,
 * Cancel and closing the window are forwarded to the caller's actions as calls queued on the
 * application object, so an action may safely destroy this dialog.
 */
#include "ScanDialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace virtualscanner {

// True only when the core application object is a QApplication, i.e. widgets can be shown.
bool IsGuiRunning() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

namespace {

// Any type other than 0 or 1 is labelled Colour.
QString PixelTypeName(int type) {
  switch (type) {
    case 0:
      return QStringLiteral("Black and white");
    case 1:
      return QStringLiteral("Grey");
    default:
      return QStringLiteral("Colour");
  }
}

}  // namespace

ScanDialog::ScanDialog(const ScanDialogModel& model, ScanDialogActions actions) : dialog_(std::make_unique<QDialog>()) {
  QDialog* dialog = dialog_.get();
  dialog->setObjectName("VirtualScannerDialog");
  dialog->setWindowTitle(QString::fromStdString(model.deviceName));
  auto* pixelTypes = new QComboBox(dialog);
  pixelTypes->setObjectName("pixelType");
  for (int type : model.pixelTypes) {
    pixelTypes->addItem(PixelTypeName(type), type);
    // If no entry matches model.pixelType, the combo box keeps its first entry selected.
    if (type == model.pixelType) pixelTypes->setCurrentIndex(pixelTypes->count() - 1);
  }
  auto* resolutions = new QComboBox(dialog);
  resolutions->setObjectName("resolution");
  for (double dpi : model.resolutions) {
    resolutions->addItem(QStringLiteral("%1 dpi").arg(dpi), dpi);
    // Matching uses exact double equality, so the model's resolution must equal a listed value
    // exactly to be preselected.
    if (dpi == model.resolution) resolutions->setCurrentIndex(resolutions->count() - 1);
  }
  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("Pixel type:"), pixelTypes);
  form->addRow(QStringLiteral("Resolution:"), resolutions);

  // `settingsOnly` chooses the label, the object name and which action the button runs.
  auto* accept = new QPushButton(model.settingsOnly ? QStringLiteral("OK") : QStringLiteral("Scan"), dialog);
  accept->setObjectName(model.settingsOnly ? "ok" : "scan");
  accept->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
  cancel->setObjectName("cancel");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(accept);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(dialog);
  layout->addWidget(new QLabel(QString::fromStdString(model.deviceName), dialog));
  layout->addLayout(form);
  layout->addLayout(buttons);

  const bool settingsOnly = model.settingsOnly;
  // The actions may destroy this dialog (the source is disabled in response), so the
  // callbacks run after Qt has finished delivering the click.
  QObject::connect(accept, &QPushButton::clicked, dialog, [=] {
    // The choices are read now, at click time, because the queued call below captures only values
    // and may run after the widgets are gone.
    const int type = pixelTypes->currentData().toInt();
    const double dpi = resolutions->currentData().toDouble();
    auto act = settingsOnly ? actions.ok : actions.scan;
    auto apply = actions.apply;
    QMetaObject::invokeMethod(
        qApp,
        [=] {
          if (apply) apply(type, dpi);
          if (act) act();
        },
        Qt::QueuedConnection);
  });
  auto onCancel = actions.cancel;
  QObject::connect(cancel, &QPushButton::clicked, dialog, [=] {
    QMetaObject::invokeMethod(
        qApp,
        [=] {
          if (onCancel) onCancel();
        },
        Qt::QueuedConnection);
  });
  // Covers Escape and closing the window; the Cancel button does not call reject, so it reports
  // its cancel through its own connection only.
  QObject::connect(dialog, &QDialog::rejected, dialog, [=] {
    QMetaObject::invokeMethod(
        qApp,
        [=] {
          if (onCancel) onCancel();
        },
        Qt::QueuedConnection);
  });
  // show() returns at once, so the constructor does not block; results arrive only through the
  // actions.
  dialog->show();
}

// Destroying the unique_ptr deletes the dialog and its child widgets and drops the connections
// that use it as context. Calls already queued still run, since they hold copies of the actions
// and values.
ScanDialog::~ScanDialog() = default;

}  // namespace virtualscanner
