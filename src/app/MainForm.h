// The program's main window: a TWAIN scanner picked from a list, its scan parameters read and
// negotiated through edit boxes and lists, one image acquired into the image view while the
// progress bar moves, a test button that saves the image, and a save of the image as a
// searchable PDF that recognises its text in the background. The window keeps no state of its
// own besides its controls and that save: every parameter lives in the TWAIN parameter set of
// the view's input/output component.
#pragma once

#include "framework/Component.h"
#include "framework/WindowedControl.h"
#include "app/ScanPanelValues.h"
#include "ocr/SearchablePdfSave.h"
#include "platform/Window.h"

#include <QGroupBox>
#include <QWidget>

#include <functional>
#include <string>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QAction;
class QProgressBar;
class QPushButton;
class TOlvarnIO;
class TOlvarnView;
class TOVTwainParams;
class TSearchablePdfSaving;

// Our web address, shown in the caption after "Scan Bench  - ".
inline constexpr const char* kScanBenchWebAddress = "www.scanbench.example";

// The fixed file of the test button. A Windows path kept literally: on Linux it is one file
// name, with its backslashes, in the working folder.
inline constexpr const char* kTestSaveFileName = "R:\\barcode\\out.png";

// A group box that reports double clicks (the options group opens the source selection).
class TDoubleClickGroupBox : public QGroupBox {
 public:
  using QGroupBox::QGroupBox;
  std::function<void()> OnDblClick;

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;
};

class TForm1 : public QWidget, public TComponent, public IOVWindowedControl {
 public:
  static constexpr int kClientWidth = 824;
  static constexpr int kClientHeight = 647;

  explicit TForm1(TComponent* owner);
  ~TForm1() override;

  static std::string Caption();  // "Scan Bench  - www.scanbench.example"
  // The form's platform window handle (0 while no event bridge is installed).
  platform::HWND Handle();
  platform::HWND WindowHandleIfCreated() const override;

  // The controls, by their names (each also carries its name as objectName).
  TOlvarnView* OlvarnView1 = nullptr;
  QFrame* Panel1 = nullptr;
  QGroupBox* GroupBox2 = nullptr;
  QComboBox* ComboBox1 = nullptr;
  TDoubleClickGroupBox* GroupBox1 = nullptr;
  QCheckBox* CheckBox1 = nullptr;
  QCheckBox* CheckBox2 = nullptr;
  QCheckBox* CheckBox3 = nullptr;
  QCheckBox* CheckBox4 = nullptr;
  QLabel* Label1 = nullptr;
  QLineEdit* edtDpiX = nullptr;
  QLabel* Label2 = nullptr;
  QLineEdit* edtDpiY = nullptr;
  QLabel* Label3 = nullptr;
  QComboBox* ComboBox2 = nullptr;
  QLabel* Label8 = nullptr;
  QComboBox* ComboBox3 = nullptr;
  QGroupBox* GroupBox3 = nullptr;
  QLabel* Label4 = nullptr;
  QLineEdit* Edit3 = nullptr;
  QLabel* Label5 = nullptr;
  QLineEdit* Edit4 = nullptr;
  QLabel* Label6 = nullptr;
  QLineEdit* Edit5 = nullptr;
  QLabel* Label7 = nullptr;
  QLineEdit* Edit6 = nullptr;
  QCheckBox* CheckBox5 = nullptr;
  QPushButton* Button2 = nullptr;
  QPushButton* Button1 = nullptr;
  QProgressBar* ProgressBar1 = nullptr;
  QPushButton* Button3 = nullptr;
  // Save as searchable PDF: the button beside the test button and its shortcut (Ctrl+Shift+S).
  QPushButton* SearchablePdfButton = nullptr;
  QAction* SaveSearchablePdfAction = nullptr;

  // The handlers, public so that tests drive them as the controls do.
  void FormActivate();
  void ComboBox1Change();
  void Button2Click();
  void ComboBox2Change();
  void ComboBox3Change();
  void CheckBox5Click();
  void Button1Click();
  void OlvarnIO1Progress(TObject* Sender, int per);
  void GroupBox1DblClick();
  void Button3Click();
  // Asks for the file, language and page preparation, then saves as SaveSearchablePdf does.
  void SaveSearchablePdfClick();
  // Starts the save of the image as it is now (copied: the window may go on scanning); it runs
  // in the background with a progress dialog that can cancel it. Raises when there is no image.
  void SaveSearchablePdf(const TOVSearchablePdfRequest& request);
  TSearchablePdfSaving& SearchablePdfSaving() { return *fSearchablePdfSaving; }

  // Lists the sources again, keeping the one chosen while it is still there: the TWAIN
  // sources, and the device chosen in the selection dialog when it is not a TWAIN source
  // (named with its interface). Sources that appear later (a device search that ends after
  // the window is up) are added by calling this again.
  void UpdateSourceList();
  // A device search has ended: the sources are listed anew and the list shows them, the
  // chosen source kept by name (new devices may sort before it). Deferred while a TWAIN
  // session runs: the engine refuses nested sessions.
  void SourcesFound();

 protected:
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void CreateControls();
  void BindEvents();
  void SetTabOrders();
  void CentreOnScreen();
  // The view fills the client area left of the panel, which keeps its width at the right edge.
  void ArrangeControls();

  TOlvarnIO& IO();
  TOVTwainParams& TwainParams();
  // The values of the interface that Acquire will use.
  TScanPanelSource PanelSource();
  // Whether any source can be acquired from; false when no interface offers one.
  bool HaveSource();
  void ParamsToControls();
  // Raises the framework's conversion error when an edit box holds no number; the handler
  // that called it stops there (see RunHandler).
  void ControlsToParams();
  // Runs a handler as the framework runs event handlers: an exception that leaves it is
  // reported in a message box and ends the handler, not the program.
  void RunHandler(const std::function<void()>& handler);

  TSearchablePdfSaving* fSearchablePdfSaving = nullptr;  // a child of the form
  bool fCentred = false;
  bool fActivating = false;
  bool fActivated = false;  // FormActivate has run at least once
};
