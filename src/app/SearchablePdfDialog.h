// The window's question before a searchable-PDF save: the file, the recognition language(s)
// and what is done to the page first. The languages offered are those installed; another
// spelling ("deu+eng") can be typed. Turning pages upright is offered only where its data is
// installed; otherwise the dialog says which package brings it.
#pragma once

#include "ocr/SearchablePdfSave.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;

class TSearchablePdfDialog : public QDialog {
 public:
  explicit TSearchablePdfDialog(QWidget* parent, const QString& suggestedFileName = {});

  TOVSearchablePdfRequest Request() const;

  QLineEdit* FileName = nullptr;
  QComboBox* Languages = nullptr;
  QCheckBox* Deskew = nullptr;
  QCheckBox* Upright = nullptr;
  QLabel* UprightMissing = nullptr;  // shown when the orientation data is not installed
  QDialogButtonBox* Buttons = nullptr;

 private:
  void Browse();
  void UpdateSaveButton();
};
