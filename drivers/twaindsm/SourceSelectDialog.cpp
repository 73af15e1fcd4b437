#include "SourceSelectDialog.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QVBoxLayout>

namespace twaindsm {

bool IsGuiRunning() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

std::optional<std::size_t> ChooseSource(const std::vector<std::string>& names, std::size_t preselected) {
  QDialog dialog(QApplication::activeWindow());
  dialog.setObjectName("TwainSelectSourceDialog");
  dialog.setWindowTitle(QStringLiteral("Select Source"));
  auto* list = new QListWidget(&dialog);
  for (const auto& name : names) list->addItem(QString::fromStdString(name));
  if (preselected < names.size()) list->setCurrentRow(static_cast<int>(preselected));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(list);
  layout->addWidget(buttons);
  if (dialog.exec() != QDialog::Accepted || list->currentRow() < 0) return std::nullopt;
  return static_cast<std::size_t>(list->currentRow());
}

}  // namespace twaindsm
