/*
 * Installs a dialog function that fills a fresh acquisition form with the entries, preselects the
 * current one and answers the chosen raw string, or nothing on cancel.
 */
#include "acquire/SourceSelectionForm.h"

#include "acquire/AcquireForm.h"
#include "acquire/SourceSelectionDialog.h"
#include "io/OlvarnIO.h"

#include <QListWidget>
#include <QString>

void OVInstallSourceSelectionForm() {
  OVSetSourceSelectionDialog([](const std::vector<std::string>& entries, const std::string& current,
                                TComponent* owner) -> std::optional<std::string> {
    TOVAcquireForm dialog;
    for (const std::string& entry : entries) dialog.lbxSources->addItem(QString::fromStdString(entry));
    dialog.SetSelectedSource(current);
    // Only an owner that is an input/output component with an attached view may adjust the form; a
    // null or other owner skips this step.
    if (auto* io = dynamic_cast<TOlvarnIO*>(owner); io != nullptr && io->AttachedOlvarn() != nullptr)
      io->AttachedOlvarn()->ShowingDialog(ovfAcquireSource, &dialog);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.SelectedSource();
  });
}
