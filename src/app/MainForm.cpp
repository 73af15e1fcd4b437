#include "app/MainForm.h"

#include "acquire/AcquireParams.h"
#include "acquire/AcquireSourceNames.h"
#include "acquire/AcquireSourceText.h"
#include "app/SearchablePdfDialog.h"
#include "app/SearchablePdfSaving.h"
#include "bitmap/Bitmap.h"
#include "framework/ConvertError.h"
#include "framework/OVException.h"
#include "framework/MessageBox.h"
#include "framework/MessagePump.h"
#include "framework/NumberConversion.h"
#include "framework/qt/QtTopLevelWindows.h"
#include "io/OlvarnIO.h"
#include "settings/GlobalSettings.h"
#include "twain/params/TwainParams.h"
#include "view/OlvarnView.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFont>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QTimer>

#include <algorithm>
#include <array>
#include <exception>
#include <vector>

namespace {

// The names of the TWAIN pixel types 0..9, by value.
constexpr std::array<const char*, 10> kPixelTypeNames = {"Black&White", "GrayScale", "RGB",  "Palette", "CMY",
                                                         "CMYK",        "YUV",       "YUVK", "CIEXYZ",  "LAB"};

constexpr int kPanelWidth = 208;

// How long the news of a finished device search waits while a TWAIN session runs.
constexpr int kSourcesFoundRetryMs = 250;

constexpr const char* kNoSourceText = "No acquisition devices could be located on your computer.";

QString Text(const std::string& text) { return QString::fromStdString(text); }

template <typename Widget>
Widget* Place(Widget* widget, const char* name, int left, int top, int width, int height) {
  widget->setObjectName(QString::fromLatin1(name));
  widget->setGeometry(left, top, width, height);
  return widget;
}

// A label sized to its text at the given position (labels size themselves on the form).
QLabel* PlaceLabel(QWidget* owner, const char* name, const char* caption, int left, int top) {
  auto* label = new QLabel(QString::fromLatin1(caption), owner);
  label->setObjectName(QString::fromLatin1(name));
  label->adjustSize();
  label->move(left, top);
  return label;
}

QCheckBox* PlaceCheckBox(QWidget* owner, const char* name, const char* caption, int left, int top, int width,
                         int height, bool checked) {
  auto* box = Place(new QCheckBox(QString::fromLatin1(caption), owner), name, left, top, width, height);
  box->setChecked(checked);
  return box;
}

}  // namespace

void TDoubleClickGroupBox::mouseDoubleClickEvent(QMouseEvent* event) {
  QGroupBox::mouseDoubleClickEvent(event);
  if (OnDblClick) OnDblClick();
}

TForm1::TForm1(TComponent* owner) : QWidget(nullptr), TComponent(owner) {
  SetName("Form1");
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(Text(Caption()));
  // The form's designed font (the program registers a metric-compatible Tahoma when the
  // system has none).
  setFont(QFont(QStringLiteral("Tahoma"), 8));
  // Face colour of buttons as background.
  QPalette colours = palette();
  colours.setColor(QPalette::Window, colours.color(QPalette::Button));
  setPalette(colours);
  setAutoFillBackground(true);
  resize(kClientWidth, kClientHeight);  // a widget's size is its client area
  CreateControls();
  SetTabOrders();
  BindEvents();
}

TForm1::~TForm1() {
  // The view is a child widget and a component of this form: free it while the form is still
  // whole, so its input/output component finishes before the widgets go.
  delete OlvarnView1;
  OlvarnView1 = nullptr;
}

std::string TForm1::Caption() { return std::string("Scan Bench  - ") + kScanBenchWebAddress; }

platform::HWND TForm1::Handle() { return PlatformHandleOf(this); }

platform::HWND TForm1::WindowHandleIfCreated() const { return ExistingPlatformHandleOf(this); }

void TForm1::CreateControls() {
  OlvarnView1 = new TOlvarnView(this, this);
  OlvarnView1->setObjectName(QStringLiteral("OlvarnView1"));
  OlvarnView1->setGeometry(0, 0, kClientWidth - kPanelWidth, kClientHeight);
  OlvarnView1->SetBackground(clBtnFace);
  OlvarnView1->SetBorderStyle(bsNone);
  OlvarnView1->SetLegacyBitmap(false);
  OlvarnView1->SetMouseInteractGeneral(TOVMouseInteract{miZoom, miScroll});
  OlvarnView1->MouseWheelParams().Action = ovmwZoom;

  Panel1 = Place(new QFrame(this), "Panel1", kClientWidth - kPanelWidth, 0, kPanelWidth, kClientHeight);
  Panel1->setFrameShape(QFrame::NoFrame);

  GroupBox2 = Place(new QGroupBox(QStringLiteral(" Select scanner "), Panel1), "GroupBox2", 14, 8, 183, 54);
  ComboBox1 = Place(new QComboBox(GroupBox2), "ComboBox1", 16, 21, 145, 21);
  ComboBox1->setEditable(false);

  GroupBox1 = Place(new TDoubleClickGroupBox(QStringLiteral(" Options "), Panel1), "GroupBox1", 14, 68, 183, 239);
  CheckBox1 = PlaceCheckBox(GroupBox1, "CheckBox1", "Scanner dialog visible", 11, 20, 124, 17, false);
  CheckBox2 = PlaceCheckBox(GroupBox1, "CheckBox2", "Scanner progress bar visible", 11, 44, 161, 17, false);
  CheckBox3 = PlaceCheckBox(GroupBox1, "CheckBox3", "Real time image display", 11, 68, 153, 17, true);
  CheckBox4 = PlaceCheckBox(GroupBox1, "CheckBox4", "Buffered transfer", 11, 92, 153, 17, true);
  Label1 = PlaceLabel(GroupBox1, "Label1", "DPI X:", 11, 121);
  edtDpiX = Place(new QLineEdit(GroupBox1), "edtDpiX", 47, 117, 53, 21);
  Label2 = PlaceLabel(GroupBox1, "Label2", "DPI Y:", 11, 148);
  edtDpiY = Place(new QLineEdit(GroupBox1), "edtDpiY", 47, 144, 53, 21);
  Label3 = PlaceLabel(GroupBox1, "Label3", "Colors:", 11, 177);
  ComboBox2 = Place(new QComboBox(GroupBox1), "ComboBox2", 47, 173, 110, 21);
  Label8 = PlaceLabel(GroupBox1, "Label8", "Depth:", 12, 207);
  ComboBox3 = Place(new QComboBox(GroupBox1), "ComboBox3", 48, 203, 110, 21);

  GroupBox3 = Place(new QGroupBox(QStringLiteral(" Acquire frame (inch)"), Panel1), "GroupBox3", 14, 313, 183, 159);
  Label4 = PlaceLabel(GroupBox3, "Label4", "Left:", 12, 26);
  Edit3 = Place(new QLineEdit(GroupBox3), "Edit3", 60, 21, 96, 21);
  Label5 = PlaceLabel(GroupBox3, "Label5", "Top:", 12, 50);
  Edit4 = Place(new QLineEdit(GroupBox3), "Edit4", 60, 48, 96, 21);
  Label6 = PlaceLabel(GroupBox3, "Label6", "Right:", 12, 77);
  Edit5 = Place(new QLineEdit(GroupBox3), "Edit5", 60, 75, 96, 21);
  Label7 = PlaceLabel(GroupBox3, "Label7", "Bottom:", 12, 104);
  Edit6 = Place(new QLineEdit(GroupBox3), "Edit6", 60, 102, 96, 21);
  for (QLineEdit* edit : {Edit3, Edit4, Edit5, Edit6}) edit->setEnabled(false);
  CheckBox5 = PlaceCheckBox(GroupBox3, "CheckBox5", "Enable", 12, 132, 97, 17, false);

  Button2 = Place(new QPushButton(QStringLiteral("Negotiate parameters"), Panel1), "Button2", 30, 494, 146, 25);
  Button1 = Place(new QPushButton(QStringLiteral("Acquire"), Panel1), "Button1", 30, 526, 146, 25);
  ProgressBar1 = Place(new QProgressBar(Panel1), "ProgressBar1", 14, 558, 183, 17);
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  ProgressBar1->setTextVisible(false);
  Button3 = Place(new QPushButton(QStringLiteral("Button3"), Panel1), "Button3", 56, 600, 75, 25);
  SearchablePdfButton = Place(new QPushButton(QStringLiteral("PDF..."), Panel1), "SearchablePdfButton", 135, 600, 62, 25);
  SearchablePdfButton->setToolTip(QStringLiteral("Save as searchable PDF (Ctrl+Shift+S)"));
  SaveSearchablePdfAction = new QAction(QStringLiteral("Save as searchable PDF..."), this);
  SaveSearchablePdfAction->setObjectName(QStringLiteral("SaveSearchablePdfAction"));
  SaveSearchablePdfAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
  addAction(SaveSearchablePdfAction);
  fSearchablePdfSaving = new TSearchablePdfSaving(this);
}

void TForm1::SetTabOrders() {
  const auto chain = [](std::initializer_list<QWidget*> widgets) {
    QWidget* previous = nullptr;
    for (QWidget* widget : widgets) {
      if (previous != nullptr) QWidget::setTabOrder(previous, widget);
      previous = widget;
    }
  };
  chain({CheckBox1, edtDpiX, edtDpiY, ComboBox2, CheckBox2, CheckBox3, CheckBox4, ComboBox3});
  // Inside Panel1 the group boxes take their place in the chain through their first control.
  chain({ComboBox3, ComboBox1, Edit3, Edit4, Edit5, Edit6, CheckBox5, Button1, Button2, ProgressBar1, Button3,
         SearchablePdfButton});
}

void TForm1::BindEvents() {
  const auto handler = [this](void (TForm1::*method)()) {
    return [this, method] { RunHandler([this, method] { (this->*method)(); }); };
  };
  connect(ComboBox1, qOverload<int>(&QComboBox::activated), this, handler(&TForm1::ComboBox1Change));
  connect(ComboBox2, qOverload<int>(&QComboBox::activated), this, handler(&TForm1::ComboBox2Change));
  connect(ComboBox3, qOverload<int>(&QComboBox::activated), this, handler(&TForm1::ComboBox3Change));
  connect(CheckBox5, &QCheckBox::clicked, this, handler(&TForm1::CheckBox5Click));
  connect(Button1, &QPushButton::clicked, this, handler(&TForm1::Button1Click));
  connect(Button2, &QPushButton::clicked, this, handler(&TForm1::Button2Click));
  connect(Button3, &QPushButton::clicked, this, handler(&TForm1::Button3Click));
  connect(SaveSearchablePdfAction, &QAction::triggered, this, handler(&TForm1::SaveSearchablePdfClick));
  connect(SearchablePdfButton, &QPushButton::clicked, SaveSearchablePdfAction, &QAction::trigger);
  // One searchable save at a time: the entry waits until the one under way has ended.
  fSearchablePdfSaving->OnFinished = [this](bool) { SaveSearchablePdfAction->setEnabled(true); };
  connect(SaveSearchablePdfAction, &QAction::changed, this,
          [this] { SearchablePdfButton->setEnabled(SaveSearchablePdfAction->isEnabled()); });
  GroupBox1->OnDblClick = handler(&TForm1::GroupBox1DblClick);
  OlvarnView1->SetOnProgress([this](TObject* sender, int per) { OlvarnIO1Progress(sender, per); });
}

void TForm1::RunHandler(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& error) {
    MessageDlg(error.what(), mtError, TMsgDlgButtons{mbOK});
  }
}

bool TForm1::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  if (event->type() == QEvent::WindowActivate) RunHandler([this] { FormActivate(); });
  return handled;
}

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!fCentred) {
    fCentred = true;
    CentreOnScreen();
    // The first showing counts as the first activation. Queued, so the window is drawn
    // before the sources are asked for; an activation that came first has done the work.
    QTimer::singleShot(0, this, [this] {
      if (!fActivated) RunHandler([this] { FormActivate(); });
    });
  }
}

void TForm1::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  ArrangeControls();
}

void TForm1::ArrangeControls() {
  if (Panel1 == nullptr || OlvarnView1 == nullptr) return;
  const int panelLeft = std::max(0, width() - kPanelWidth);
  Panel1->setGeometry(panelLeft, 0, kPanelWidth, height());
  OlvarnView1->setGeometry(0, 0, panelLeft, height());
}

void TForm1::CentreOnScreen() {
  const QScreen* target = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
  if (target == nullptr) return;
  // Centre the whole window, frame included, on the screen's usable area.
  const QRect area = target->availableGeometry();
  QRect frame = frameGeometry();
  frame.moveCenter(area.center());
  move(frame.topLeft());
}

TOlvarnIO& TForm1::IO() { return OlvarnView1->IO(); }

TOVTwainParams& TForm1::TwainParams() { return *IO().TwainParams(); }

// Runs on every activation of the window, and at the first showing: a window that is shown
// but never activated (a display without a window manager) must still list its sources and
// show their values. The list is rebuilt rather than appended to, and a choice already made
// (in the list or in the source selection dialog) is kept while it is still valid: appending
// on every activation filled the list with duplicates and threw away a source picked in the
// dialog as soon as the window became active again.
//
// An activation that arrives while the sources are being listed, or while a scan runs (the
// engine's loops let the window handle its events), is left alone: the engine refuses nested
// sessions, and reading the parameters then would empty the list and the controls.
void TForm1::FormActivate() {
  if (fActivating || OVGlobalSettings().IsInsideTwain()) return;
  fActivating = true;
  fActivated = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{fActivating};
  TOVTwainParams& twain = TwainParams();
  const int count = twain.SourceCount();
  const TOVAcquireApi api = IO().AcquireParams()->SelectedSourceApi();
  const int twainIndex = twain.SelectedSource();
  const bool twainChoiceValid = api == ovaTwain && twainIndex >= 0 && twainIndex < count;
  if (!twainChoiceValid && (api == ovaTwain || api == ovaNone) && count > 0) twain.SetSelectedSource(0);
  UpdateSourceList();
  twain.SetAppVersionInfo("1.0");
  twain.SetAppManufacturer("Halvic");
  twain.SetAppProductFamily("Image Processing");
  twain.SetAppProductName("Olvarn Demo");
  ParamsToControls();
}

void TForm1::UpdateSourceList() {
  TOVTwainParams& twain = TwainParams();
  TOVAcquireParams& acquire = *IO().AcquireParams();
  const int count = twain.SourceCount();
  std::vector<TOVAcquireSource> sources;
  for (int index = 0; index < count; ++index)
    sources.push_back(MakeAcquireSource(ovaTwain, index, twain.SourceName(index), ovadScanner));
  const TOVAcquireApi api = acquire.SelectedSourceApi();
  TOVAcquireSource chosenElsewhere;
  if (api != ovaTwain && api != ovaNone) chosenElsewhere = acquire.SelectedSource();
  if (chosenElsewhere.Api != ovaNone) sources.push_back(chosenElsewhere);
  const std::vector<std::string> names = DistinctSourceNames(sources);

  const QSignalBlocker quiet(ComboBox1);
  ComboBox1->clear();
  for (std::size_t i = 0; i < sources.size(); ++i) {
    // Entries of other interfaces carry their raw device string, so choosing them again
    // selects that device, not a TWAIN source of the same name.
    const bool twainEntry = static_cast<int>(i) < count;
    ComboBox1->addItem(Text(names[i]), twainEntry ? QVariant() : QVariant(Text(AcquireSourceToStr(sources[i]))));
  }
  const int twainIndex = twain.SelectedSource();
  if (chosenElsewhere.Api != ovaNone)
    ComboBox1->setCurrentIndex(count);
  else if (api == ovaTwain && twainIndex >= 0 && twainIndex < count)
    ComboBox1->setCurrentIndex(twainIndex);
  else
    ComboBox1->setCurrentIndex(-1);
}

void TForm1::SourcesFound() {
  if (OVGlobalSettings().IsInsideTwain() || fActivating) {
    QTimer::singleShot(kSourcesFoundRetryMs, this, [this] { RunHandler([this] { SourcesFound(); }); });
    return;
  }
  TOVTwainParams& twain = TwainParams();
  const TOVAcquireApi api = IO().AcquireParams()->SelectedSourceApi();
  const int chosenIndex = twain.SelectedSource();
  const bool twainChosen = api == ovaTwain && chosenIndex >= 0 && chosenIndex < twain.SourceCount();
  const std::string chosenName = twainChosen ? twain.SourceName(chosenIndex) : std::string();
  twain.ForgetSourceList();
  // Before the first activation there is nothing shown yet: FormActivate lists and chooses.
  if (!fActivated) return;
  const int count = twain.SourceCount();
  bool showValues = false;
  if (twainChosen) {
    if (chosenIndex >= count || twain.SourceName(chosenIndex) != chosenName) twain.SelectSourceByName(chosenName);
  } else if ((api == ovaTwain || api == ovaNone) && count > 0) {
    // The window had nothing to offer; now it has.
    twain.SetSelectedSource(0);
    showValues = true;
  }
  UpdateSourceList();
  if (showValues) ParamsToControls();
}

TScanPanelSource TForm1::PanelSource() { return TScanPanelSource(*IO().AcquireParams(), TwainParams()); }

bool TForm1::HaveSource() { return IO().AcquireParams()->SelectedSource().Api != ovaNone; }

void TForm1::ParamsToControls() {
  const TScanPanelValues values = PanelSource().Read();
  const auto number = [](double value) { return Text(FloatToStr(PanelNumber(value))); };
  edtDpiX->setText(number(values.dpiX));
  edtDpiY->setText(number(values.dpiY));

  // The entry of the current value is selected by its row in the list box, not by its index in
  // the value list: the two differ once a value above 9 has been left out.
  ComboBox2->clear();
  int currentRow = -1;
  for (const int value : values.pixelTypes) {
    if (value < 0 || value > 9) continue;
    if (value == values.pixelType && currentRow < 0) currentRow = ComboBox2->count();
    ComboBox2->addItem(QString::fromLatin1(kPixelTypeNames[static_cast<std::size_t>(value)]), value);
  }
  ComboBox2->setCurrentIndex(currentRow);

  ComboBox3->clear();
  int depthRow = -1;
  for (std::size_t i = 0; i < values.bitDepths.size(); ++i) {
    if (values.bitDepths[i] == values.bitDepth && depthRow < 0) depthRow = static_cast<int>(i);
    ComboBox3->addItem(QString::number(values.bitDepths[i]), values.bitDepths[i]);
  }
  ComboBox3->setCurrentIndex(depthRow);

  Edit3->setText(number(values.frame[0]));
  Edit4->setText(number(values.frame[1]));
  Edit5->setText(number(values.frame[2]));
  Edit6->setText(number(values.frame[3]));
}

void TForm1::ControlsToParams() {
  TScanPanelEdits edits;
  edits.visibleDialog = CheckBox1->isChecked();
  edits.progressIndicators = CheckBox2->isChecked();
  edits.frameEnabled = CheckBox5->isChecked();
  edits.frame = {StrToFloat(Edit3->text().toStdString()), StrToFloat(Edit4->text().toStdString()),
                 StrToFloat(Edit5->text().toStdString()), StrToFloat(Edit6->text().toStdString())};
  if (ComboBox2->currentIndex() >= 0) edits.pixelType = ComboBox2->currentData().toInt();
  edits.dpiX = StrToInt(edtDpiX->text().toStdString());
  edits.dpiY = StrToInt(edtDpiY->text().toStdString());
  edits.bufferedTransfer = CheckBox4->isChecked();
  PanelSource().Write(edits);
}

void TForm1::ComboBox1Change() {
  const QString raw = ComboBox1->currentData().toString();
  if (!raw.isEmpty())
    IO().AcquireParams()->SetSourceByStr(raw.toStdString());
  else
    IO().AcquireParams()->SetSource(ovaTwain, Variant(ComboBox1->currentText().toStdString()));
  UpdateSourceList();
  ParamsToControls();
}

void TForm1::Button2Click() {
  ControlsToParams();
  PanelSource().Negotiate();
  ParamsToControls();
}

void TForm1::ComboBox2Change() { Button2Click(); }

void TForm1::ComboBox3Change() {
  if (ComboBox3->currentIndex() >= 0) PanelSource().SetBitDepth(ComboBox3->currentData().toInt());
  ParamsToControls();
}

void TForm1::CheckBox5Click() {
  const bool enabled = CheckBox5->isChecked();
  for (QLineEdit* edit : {Edit3, Edit4, Edit5, Edit6}) edit->setEnabled(enabled);
  PanelSource().SetFrameEnabled(enabled);
  ParamsToControls();
}

// With no source at all the click says so instead of doing nothing. The values are negotiated
// before the scan and shown again, so the panel reads what the device will really use (a
// resolution it does not offer shows as the one it chose).
void TForm1::Button1Click() {
  if (!HaveSource()) {
    MessageDlg(kNoSourceText, mtError, TMsgDlgButtons{mbOK});
    return;
  }
  ControlsToParams();
  PanelSource().Negotiate();
  ParamsToControls();
  IO().Acquire(false);
  ProgressBar1->setValue(0);
}

void TForm1::OlvarnIO1Progress(TObject*, int per) {
  ProgressBar1->setValue(per);
  if (CheckBox3->isChecked()) {
    OlvarnView1->Update();
    ProcessMessages();
  }
}

// The panel follows the device chosen in the dialog at once: a window that is not activated
// again afterwards (no window manager) would otherwise show one device and scan another.
void TForm1::GroupBox1DblClick() {
  if (!IO().SelectAcquireSource(TOVAcquireApis{ovaTwain, ovaWIA})) return;
  UpdateSourceList();
  ParamsToControls();
}

void TForm1::Button3Click() { IO().SaveToFile(kTestSaveFileName, 0); }

void TForm1::SaveSearchablePdfClick() {
  if (fSearchablePdfSaving->Running()) return;
  TSearchablePdfDialog dialog(this, QStringLiteral("scan.pdf"));
  if (dialog.exec() != QDialog::Accepted) return;
  SaveSearchablePdf(dialog.Request());
}

void TForm1::SaveSearchablePdf(const TOVSearchablePdfRequest& request) {
  if (fSearchablePdfSaving->Running()) return;
  TOVBitmap* image = IO().OVBitmap();
  if (image == nullptr || image->Width() <= 0 || image->Height() <= 0) throw EOVException("There is no image to save");
  TOVPageImage page = PageImageOf(*image, IO().Params().DpiX(), IO().Params().DpiY());
  SaveSearchablePdfAction->setEnabled(false);
  fSearchablePdfSaving->Start(std::move(page), request);
}
