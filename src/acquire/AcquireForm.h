// TOVAcquireForm: the modal dialog in which the user picks one acquisition device from a list
// of raw device strings (devices of every interface), each drawn with an icon for its kind and
// its name. It only shows the list and reports the chosen entry; the front-end fills it and
// selects the device.
#pragma once

#include "acquire/DeviceIcons.h"
#include "framework/LanguageUpdate.h"
#include "framework/Object.h"

#include <QDialog>

#include <string>

class QLabel;
class QListWidget;
class QPushButton;
class QWidget;

class TOVAcquireForm : public QDialog, public TObject, public IOVLanguageUpdate {
 public:
  static constexpr int kClientWidth = 314;
  static constexpr int kClientHeight = 266;
  static constexpr int kItemHeight = 18;

  explicit TOVAcquireForm(QWidget* parent = nullptr);
  ~TOVAcquireForm() override;

  // The raw device string of the selected entry, empty when none is selected.
  std::string SelectedSource() const;
  // Selects the entry with this text (case-insensitive); an empty or unknown text clears the selection.
  void SetSelectedSource(const std::string& value);
  // The name the entry at `row` shows: the device's name, with its interface when a device of
  // another interface in the list has the same name.
  std::string ShownName(int row) const;

  void UpdateLanguage() override;

  // Event handlers, public so a caller can drive the dialog as the user would.
  void FormActivate();
  void lbxSourcesClick();
  void btnOKClick();

  QLabel* Image1 = nullptr;
  QLabel* lblCaption = nullptr;
  QListWidget* lbxSources = nullptr;
  QWidget* pnlButtons = nullptr;
  QPushButton* btnOK = nullptr;
  QPushButton* btnCancel = nullptr;
  TOVImageList imlDevices;

 protected:
  bool event(QEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void FormCreate();
  void FormResize() { ArrangeControls(); }
  void ArrangeControls();
  void CentreOnScreen();

  bool fHaveActivated = false;
};
