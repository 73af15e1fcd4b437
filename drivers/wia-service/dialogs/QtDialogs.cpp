/*
 * Builds the modal Qt list dialogs that ask which device to use and which items to acquire. Both
 * questions go through AskFromList and get back row indexes into the caller's list, in list order.
 * QtGuiAvailable tells callers whether a widget can be shown at all.
 */
#include "dialogs/QtDialogs.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace wiaservice {
namespace {

// A list of entries with OK and Cancel; `multiple` lets the user pick several.
std::optional<std::vector<int>> AskFromList(const QString& title, const QString& prompt,
                                            const std::vector<std::string>& entries, bool multiple,
                                            const QString& okText) {
  // The dialog is parented to whatever window is active. Its child widgets belong to the dialog
  // and are destroyed with it when the function returns.
  QDialog dialog(QApplication::activeWindow());
  dialog.setWindowTitle(title);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(new QLabel(prompt, &dialog));
  auto* list = new QListWidget(&dialog);
  list->setSelectionMode(multiple ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
  for (const auto& entry : entries) list->addItem(QString::fromStdString(entry));
  // The first entry is preselected, so pressing OK at once chooses entry 0.
  if (!entries.empty()) list->setCurrentRow(0);
  layout->addWidget(list);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  buttons->button(QDialogButtonBox::Ok)->setText(okText);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  // A double-click on an entry accepts the dialog with that entry selected.
  QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
  layout->addWidget(buttons);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  std::vector<int> chosen;
  // Indexes are collected in row order, not in the order the user clicked them.
  for (int row = 0; row < list->count(); ++row)
    if (list->item(row)->isSelected()) chosen.push_back(row);
  // An accepted dialog with nothing selected counts as a cancel, so a returned vector always holds
  // at least one index.
  if (chosen.empty()) return std::nullopt;
  return chosen;
}

}  // namespace

// A plain QCoreApplication, or no application at all, gives false.
bool QtGuiAvailable() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

std::optional<int> AskForDevice(const std::vector<std::string>& deviceNames) {
  const auto chosen = AskFromList(QObject::tr("Select Device"), QObject::tr("Choose the device to use:"), deviceNames,
                                  false, QObject::tr("OK"));
  if (!chosen) return std::nullopt;
  // The list allows only a single selection, so the one index is the front.
  return chosen->front();
}

std::optional<std::vector<int>> AskForItems(const std::string& deviceName, const std::vector<std::string>& itemNames) {
  return AskFromList(QString::fromStdString(deviceName), QObject::tr("Choose what to acquire:"), itemNames, true,
                     QObject::tr("Scan"));
}

}  // namespace wiaservice
