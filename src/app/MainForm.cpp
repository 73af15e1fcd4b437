#include "app/MainForm.h"

#include "acquire/AcquireParams.h"
#include "framework/ConvertError.h"
#include "framework/MessageBox.h"
#include "framework/MessagePump.h"
#include "framework/NumberConversion.h"
#include "framework/qt/QtTopLevelWindows.h"
#include "io/OlvarnIO.h"
#include "settings/GlobalSettings.h"
#include "twain/params/TwainParams.h"
#include "view/OlvarnView.h"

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

#include <array>
#include <exception>

namespace {

// The names of the TWAIN pixel types 0..9, by value.
constexpr std::array<const char*, 10> kPixelTypeNames = {"Black&White", "GrayScale", "RGB",  "Palette", "CMY",
                                                         "CMYK",        "YUV",       "YUVK", "CIEXYZ",  "LAB"};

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
  OlvarnView1->setGeometry(0, 0, kClientWidth - 208, kClientHeight);
  OlvarnView1->SetBackground(clBtnFace);
  OlvarnView1->SetBorderStyle(bsNone);
  OlvarnView1->SetLegacyBitmap(false);
  OlvarnView1->SetMouseInteractGeneral(TOVMouseInteract{miZoom, miScroll});
  OlvarnView1->MouseWheelParams().Action = ovmwZoom;

  Panel1 = Place(new QFrame(this), "Panel1", kClientWidth - 208, 0, 208, kClientHeight);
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
  chain({ComboBox3, ComboBox1, Edit3, Edit4, Edit5, Edit6, CheckBox5, Button1, Button2, ProgressBar1, Button3});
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
  }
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

// Runs on every activation of the window. The list is rebuilt rather than appended to, and a
// choice already made (in the list or in the source selection dialog) is kept while it is
// still valid: appending on every activation filled the list with duplicates and threw away
// a source picked in the dialog as soon as the window became active again.
//
// An activation that arrives while the sources are being listed, or while a scan runs (the
// engine's loops let the window handle its events), is left alone: the engine refuses nested
// sessions, and reading the parameters then would empty the list and the controls.
void TForm1::FormActivate() {
  if (fActivating || OVGlobalSettings().IsInsideTwain()) return;
  fActivating = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{fActivating};
  TOVTwainParams& twain = TwainParams();
  const int count = twain.SourceCount();
  {
    const QSignalBlocker quiet(ComboBox1);
    ComboBox1->clear();
    for (int index = 0; index < count; ++index) ComboBox1->addItem(Text(twain.SourceName(index)));
  }
  const TOVAcquireApi api = IO().AcquireParams()->SelectedSourceApi();
  const int twainIndex = twain.SelectedSource();
  if (api == ovaTwain && twainIndex >= 0 && twainIndex < count) {
    ComboBox1->setCurrentIndex(twainIndex);
  } else if ((api == ovaTwain || api == ovaNone) && count > 0) {
    ComboBox1->setCurrentIndex(0);
    twain.SetSelectedSource(0);
  } else {
    ComboBox1->setCurrentIndex(-1);  // a WIA or camera source chosen in the dialog stays selected
  }
  twain.SetAppVersionInfo("1.0");
  twain.SetAppManufacturer("Halvic");
  twain.SetAppProductFamily("Image Processing");
  twain.SetAppProductName("Olvarn Demo");
  ParamsToControls();
}

void TForm1::ParamsToControls() {
  TOVTwainParams& twain = TwainParams();
  edtDpiX->setText(Text(FloatToStr(twain.XResolution().CurrentValue())));
  edtDpiY->setText(Text(FloatToStr(twain.YResolution().CurrentValue())));

  // The entry of the current value is selected by its row in the list box, not by its index in
  // the value list: the two differ once a value above 9 has been left out.
  TOVIntegerList& pixelTypes = twain.PixelType();
  ComboBox2->clear();
  const int currentIndex = pixelTypes.IndexOf(pixelTypes.CurrentValue());
  int currentRow = -1;
  for (int i = 0; i < pixelTypes.Count(); ++i) {
    const int value = pixelTypes.Items(i);
    if (value < 0 || value > 9) continue;
    if (i == currentIndex) currentRow = ComboBox2->count();
    ComboBox2->addItem(QString::fromLatin1(kPixelTypeNames[static_cast<std::size_t>(value)]), value);
  }
  ComboBox2->setCurrentIndex(currentRow);

  TOVIntegerList& bitDepths = twain.BitDepth();
  ComboBox3->clear();
  for (int i = 0; i < bitDepths.Count(); ++i) ComboBox3->addItem(QString::number(bitDepths.Items(i)));
  ComboBox3->setCurrentIndex(bitDepths.IndexOf(bitDepths.CurrentValue()));

  Edit3->setText(Text(FloatToStr(twain.AcquireFrameLeft())));
  Edit4->setText(Text(FloatToStr(twain.AcquireFrameTop())));
  Edit5->setText(Text(FloatToStr(twain.AcquireFrameRight())));
  Edit6->setText(Text(FloatToStr(twain.AcquireFrameBottom())));
}

void TForm1::ControlsToParams() {
  TOVTwainParams& twain = TwainParams();
  twain.SetVisibleDialog(CheckBox1->isChecked());
  twain.SetProgressIndicators(CheckBox2->isChecked());
  twain.SetAcquireFrameLeft(StrToFloat(Edit3->text().toStdString()));
  twain.SetAcquireFrameTop(StrToFloat(Edit4->text().toStdString()));
  twain.SetAcquireFrameRight(StrToFloat(Edit5->text().toStdString()));
  twain.SetAcquireFrameBottom(StrToFloat(Edit6->text().toStdString()));
  if (ComboBox2->currentIndex() >= 0) twain.PixelType().SetCurrentValue(ComboBox2->currentData().toInt());
  twain.XResolution().SetCurrentValue(StrToInt(edtDpiX->text().toStdString()));
  twain.YResolution().SetCurrentValue(StrToInt(edtDpiY->text().toStdString()));
  twain.SetBufferedTransfer(CheckBox4->isChecked());
}

void TForm1::ComboBox1Change() {
  IO().AcquireParams()->SetSource(ovaTwain, Variant(ComboBox1->currentText().toStdString()));
  ParamsToControls();
}

void TForm1::Button2Click() {
  ControlsToParams();
  TwainParams().Update();
  ParamsToControls();
}

void TForm1::ComboBox2Change() { Button2Click(); }

void TForm1::ComboBox3Change() {
  TOVIntegerList& bitDepths = TwainParams().BitDepth();
  const int row = ComboBox3->currentIndex();
  if (row >= 0 && row < bitDepths.Count()) bitDepths.SetCurrentValue(bitDepths.Items(row));
  ParamsToControls();
}

void TForm1::CheckBox5Click() {
  const bool enabled = CheckBox5->isChecked();
  for (QLineEdit* edit : {Edit3, Edit4, Edit5, Edit6}) edit->setEnabled(enabled);
  TwainParams().SetAcquireFrameEnabled(enabled);
  TwainParams().Update();
  ParamsToControls();
}

void TForm1::Button1Click() {
  ControlsToParams();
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

void TForm1::GroupBox1DblClick() { IO().SelectAcquireSource(TOVAcquireApis{ovaTwain, ovaWIA}); }

void TForm1::Button3Click() { IO().SaveToFile(kTestSaveFileName, 0); }
