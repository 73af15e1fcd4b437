/*
 * Builds the searchable-PDF question as one form layout: a file row with a browse button, an
 * editable language list, two preparation check boxes and Save/Cancel. Save stays disabled until
 * both the file name and the language text are non-blank, and this is re-checked on every edit of
 * either. Request reads the trimmed values and the preparation choices once the dialog has been
 * accepted. The upright option is disabled, and the reason shown, when OrientationDetectionMissing
 * returns a message.
 */
#include "app/SearchablePdfDialog.h"

#include "ocr/PageOrientation.h"
#include "ocr/TextRecogniser.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TSearchablePdfDialog::TSearchablePdfDialog(QWidget* parent, const QString& suggestedFileName) : QDialog(parent) {
  setObjectName(QStringLiteral("SearchablePdfDialog"));
  setWindowTitle(QStringLiteral("Save as searchable PDF"));
  auto* form = new QFormLayout(this);

  FileName = new QLineEdit(suggestedFileName, this);
  FileName->setObjectName(QStringLiteral("FileName"));
  auto* browse = new QPushButton(QStringLiteral("Browse..."), this);
  auto* fileRow = new QHBoxLayout;
  fileRow->addWidget(FileName, 1);
  fileRow->addWidget(browse);
  form->addRow(QStringLiteral("File:"), fileRow);

  Languages = new QComboBox(this);
  Languages->setObjectName(QStringLiteral("Languages"));
  Languages->setEditable(true);
  // If "eng" is not installed, the first added language stays current. With none installed, the
  // text is empty and Save stays off until a language is typed.
  for (const std::string& language : InstalledLanguages()) Languages->addItem(QString::fromStdString(language));
  if (const int english = Languages->findText(QStringLiteral("eng")); english >= 0) Languages->setCurrentIndex(english);
  Languages->setToolTip(QStringLiteral("Tesseract's language names, several joined by '+' (deu+eng)"));
  form->addRow(QStringLiteral("Language:"), Languages);

  Deskew = new QCheckBox(QStringLiteral("Straighten a crooked page"), this);
  Deskew->setObjectName(QStringLiteral("Deskew"));
  form->addRow(Deskew);
  Upright = new QCheckBox(QStringLiteral("Turn a page scanned sideways or upside down upright"), this);
  Upright->setObjectName(QStringLiteral("Upright"));
  form->addRow(Upright);
  // The returned text is both the condition and the message: empty means the orientation data is
  // present.
  const std::string missing = OrientationDetectionMissing();
  UprightMissing = new QLabel(QString::fromStdString(missing), this);
  UprightMissing->setObjectName(QStringLiteral("UprightMissing"));
  UprightMissing->setWordWrap(true);
  form->addRow(UprightMissing);
  Upright->setEnabled(missing.empty());
  UprightMissing->setVisible(!missing.empty());

  Buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
  form->addRow(Buttons);
  connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(browse, &QPushButton::clicked, this, [this] { Browse(); });
  connect(FileName, &QLineEdit::textChanged, this, [this] { UpdateSaveButton(); });
  connect(Languages, &QComboBox::currentTextChanged, this, [this] { UpdateSaveButton(); });
  // Sets the initial state, because the connected signals fire only on later changes. With an
  // empty suggested name, Save starts disabled.
  UpdateSaveButton();
}

TOVSearchablePdfRequest TSearchablePdfDialog::Request() const {
  TOVSearchablePdfRequest request;
  // Trimming here matches UpdateSaveButton, so a name of only spaces can never be requested.
  request.fileName = FileName->text().trimmed().toStdString();
  request.languages = Languages->currentText().trimmed().toStdString();
  request.preparation.deskew = Deskew->isChecked();
  // A disabled Upright counts as unchecked, whatever its checked state.
  request.preparation.upright = Upright->isEnabled() && Upright->isChecked();
  return request;
}

void TSearchablePdfDialog::Browse() {
  QString name = QFileDialog::getSaveFileName(this, windowTitle(), FileName->text(), QStringLiteral("PDF (*.pdf)"));
  // A cancelled file dialog returns an empty name and keeps the current text.
  if (name.isEmpty()) return;
  // For example, "scan" becomes "scan.pdf", while "Scan.PDF" is kept as it is.
  if (!name.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) name += QStringLiteral(".pdf");
  FileName->setText(name);
}

void TSearchablePdfDialog::UpdateSaveButton() {
  Buttons->button(QDialogButtonBox::Save)
      ->setEnabled(!FileName->text().trimmed().isEmpty() && !Languages->currentText().trimmed().isEmpty());
}
