/*
 * Shows a small Qt dialog with a progress bar and a Cancel button, and records a cancel in a
 * shared flag. Update moves the bar and runs pending events, which is when a click on the button
 * is delivered.
 */
#include "TransferIndicator.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace twainsource {

// True only under a QApplication, since a bare QCoreApplication cannot show widgets.
bool TransferIndicator::Available() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

TransferIndicator::TransferIndicator(const std::string& deviceName) : window_(std::make_unique<QDialog>()) {
  QDialog* window = window_.get();
  window->setObjectName("TransferIndicator");
  window->setWindowTitle(QString::fromStdString(deviceName));
  auto* layout = new QVBoxLayout(window);
  layout->addWidget(new QLabel(QStringLiteral("Scanning..."), window));
  bar_ = new QProgressBar(window);
  bar_->setObjectName("progress");
  bar_->setRange(0, 100);
  bar_->setValue(0);
  layout->addWidget(bar_);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), window);
  cancel->setObjectName("cancel");
  layout->addWidget(cancel, 0, Qt::AlignRight);
  // The flag is destroyed before the window (members go in reverse order), so a signal sent during
  // teardown finds the weak pointer expired.
  std::weak_ptr<bool> flag = cancelled_;
  QObject::connect(cancel, &QPushButton::clicked, window, [flag] {
    if (auto cancelled = flag.lock()) *cancelled = true;
  });
  // Closing the window is a cancel too.
  QObject::connect(window, &QDialog::rejected, window, [flag] {
    if (auto cancelled = flag.lock()) *cancelled = true;
  });
  window->setMinimumWidth(280);
  window->show();
  QCoreApplication::processEvents();
}

TransferIndicator::~TransferIndicator() = default;

void TransferIndicator::Update(long long done, long long total) {
  // Shows a percentage capped at 100: 250 of 1000 rows shows 25. With no total, the bar stays
  // where it is.
  if (total > 0) bar_->setValue(static_cast<int>(std::min<long long>(100, done * 100 / total)));
  QCoreApplication::processEvents();
}

}  // namespace twainsource
