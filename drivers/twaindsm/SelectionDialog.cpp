// libtwaindsm-dialog.so: the Qt list of sources the manager shows at MSG_USERSELECT.
#include "SelectionDialogModule.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QVBoxLayout>

extern "C" __attribute__((visibility("default"))) int TwainDsmDialog_ChooseSource(const char* const* names,
                                                                                  std::size_t count,
                                                                                  std::size_t preselected,
                                                                                  std::size_t* chosen) {
  // Requires a QApplication, not just a QCoreApplication, so no widgets are made in a process
  // without a widget application; -1 tells the caller nothing was shown.
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return -1;
  // Parented to the active window, when there is one, so the dialog sits over it.
  QDialog dialog(QApplication::activeWindow());
  dialog.setObjectName("TwainSelectSourceDialog");
  dialog.setWindowTitle(QStringLiteral("Select Source"));
  // The widgets and layout are children of the dialog and are deleted with it.
  auto* list = new QListWidget(&dialog);
  for (std::size_t i = 0; i < count; ++i) list->addItem(QString::fromUtf8(names[i]));
  // A preselected index at or past count leaves no row current.
  if (preselected < count) list->setCurrentRow(static_cast<int>(preselected));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(list);
  layout->addWidget(buttons);
  // Cancel, closing the window, or accepting with no current row all return 0 and leave *chosen
  // untouched.
  if (dialog.exec() != QDialog::Accepted || list->currentRow() < 0) return 0;
  *chosen = static_cast<std::size_t>(list->currentRow());
  return 1;
}
