// The main window against our manager and the virtual scanner, driven as a user drives it:
// activation, the parameter controls, negotiation, acquisition with and without real-time
// display, and the test button.
#include "AcquireTestSupport.h"

#include "app/MainForm.h"
#include "framework/MessageBox.h"
#include "framework/NumberConversion.h"
#include "framework/RecordingMessageBoxes.h"
#include "framework/qt/QtEventBridge.h"
#include "framework/qt/QtMessageBoxes.h"
#include "framework/qt/QtTopLevelWindows.h"
#include "acquire/AcquireForm.h"
#include "acquire/AcquireParams.h"
#include "acquire/SourceSelectionDialog.h"
#include "acquire/SourceSelectionForm.h"
#include "io/OlvarnIO.h"
#include "platform/Window.h"
#include "twain/params/TwainParams.h"
#include "view/OlvarnView.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QTimer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

#include <gtest/gtest.h>

#include "support/ScopedEnv.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

namespace {

constexpr const char* kTwoDevices =
    "[Virtual Flatbed]\n"
    "[Virtual Slow Flatbed]\n"
    "strip_delay_ms = 5\n"
    "buffer = 16384\n"
    "buffer_limit = yes\n";

class MainFormTest : public acquiretest::VirtualScannerTest {
 protected:
  void SetUp() override {
    VirtualScannerTest::SetUp();
    UseDevices(kTwoDevices);
    auto boxes = std::make_unique<RecordingMessageBoxes>();
    fBoxes = boxes.get();
    fPreviousBoxes = SetMessageBoxes(std::move(boxes));
    fBridge = std::make_unique<QtEventBridge>();
    fForm = new TForm1(&Application());
    PrepareForm(*fForm);
    fForm->show();
  }
  virtual void PrepareForm(TForm1&) {}
  void TearDown() override {
    Application().DestroyComponents();
    fBridge.reset();
    SetMessageBoxes(std::move(fPreviousBoxes));
    VirtualScannerTest::TearDown();
  }

  TOVTwainParams& Twain() { return *fForm->OlvarnView1->IO().TwainParams(); }
  static std::vector<std::string> Items(const QComboBox* box) {
    std::vector<std::string> items;
    for (int i = 0; i < box->count(); ++i) items.push_back(box->itemText(i).toStdString());
    return items;
  }
  // Selects the list entry as a user does, which fires the entry's handler.
  static void Choose(QComboBox* box, int row) {
    box->setCurrentIndex(row);
    emit box->activated(row);
  }
  // A device set up for a small page that fits the view at zoom 100.
  void PrepareSmallScan(int source, const char* colours = "RGB") {
    Choose(fForm->ComboBox1, source);
    fForm->edtDpiX->setText("50");
    fForm->edtDpiY->setText("50");
    fForm->ComboBox2->setCurrentIndex(fForm->ComboBox2->findText(colours));
    fForm->Button2Click();
    ASSERT_EQ(fForm->ComboBox2->currentText().toStdString(), colours);
    ASSERT_EQ(Twain().XResolution().CurrentValue(), 50.0);
  }

  TForm1* fForm = nullptr;
  RecordingMessageBoxes* fBoxes = nullptr;

 private:
  std::unique_ptr<IMessageBoxes> fPreviousBoxes;
  std::unique_ptr<QtEventBridge> fBridge;
};

TEST_F(MainFormTest, ControlsAsDesigned) {
  EXPECT_EQ(fForm->windowTitle().toStdString(), "Scan Bench  - www.scanbench.example");
  EXPECT_EQ(fForm->size(), QSize(824, 647));
  EXPECT_EQ(fForm->font().family().toStdString(), "Tahoma");
  EXPECT_EQ(fForm->font().pointSize(), 8);
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_LE((fForm->frameGeometry().center() - area.center()).manhattanLength(), 1);

  struct Expected {
    const char* name;
    const char* owner;
    QRect geometry;
  };
  const Expected table[] = {
      {"OlvarnView1", "Form1", {0, 0, 616, 647}},     {"Panel1", "Form1", {616, 0, 208, 647}},
      {"GroupBox2", "Panel1", {14, 8, 183, 54}},      {"ComboBox1", "GroupBox2", {16, 21, 145, 21}},
      {"GroupBox1", "Panel1", {14, 68, 183, 239}},    {"CheckBox1", "GroupBox1", {11, 20, 124, 17}},
      {"CheckBox2", "GroupBox1", {11, 44, 161, 17}},  {"CheckBox3", "GroupBox1", {11, 68, 153, 17}},
      {"CheckBox4", "GroupBox1", {11, 92, 153, 17}},  {"edtDpiX", "GroupBox1", {47, 117, 53, 21}},
      {"edtDpiY", "GroupBox1", {47, 144, 53, 21}},    {"ComboBox2", "GroupBox1", {47, 173, 110, 21}},
      {"ComboBox3", "GroupBox1", {48, 203, 110, 21}}, {"GroupBox3", "Panel1", {14, 313, 183, 159}},
      {"Edit3", "GroupBox3", {60, 21, 96, 21}},       {"Edit4", "GroupBox3", {60, 48, 96, 21}},
      {"Edit5", "GroupBox3", {60, 75, 96, 21}},       {"Edit6", "GroupBox3", {60, 102, 96, 21}},
      {"CheckBox5", "GroupBox3", {12, 132, 97, 17}},  {"Button2", "Panel1", {30, 494, 146, 25}},
      {"Button1", "Panel1", {30, 526, 146, 25}},      {"ProgressBar1", "Panel1", {14, 558, 183, 17}},
      {"Button3", "Panel1", {56, 600, 75, 25}},
  };
  for (const Expected& e : table) {
    const QWidget* widget = fForm->findChild<QWidget*>(QString::fromLatin1(e.name));
    ASSERT_NE(widget, nullptr) << e.name;
    EXPECT_EQ(widget->parentWidget()->objectName().toStdString(), e.owner) << e.name;
    EXPECT_EQ(widget->geometry(), e.geometry) << e.name;
  }
  EXPECT_EQ(fForm->GroupBox1->title().toStdString(), " Options ");
  EXPECT_EQ(fForm->GroupBox3->title().toStdString(), " Acquire frame (inch)");
  EXPECT_FALSE(fForm->CheckBox1->isChecked());
  EXPECT_FALSE(fForm->CheckBox2->isChecked());
  EXPECT_TRUE(fForm->CheckBox3->isChecked());
  EXPECT_TRUE(fForm->CheckBox4->isChecked());
  for (const QLineEdit* edit : {fForm->Edit3, fForm->Edit4, fForm->Edit5, fForm->Edit6})
    EXPECT_FALSE(edit->isEnabled());
  EXPECT_EQ(fForm->ProgressBar1->value(), 0);
  EXPECT_EQ(fForm->Button3->text().toStdString(), "Button3");

  // Tab order inside the options group.
  const auto nextTabStop = [](const QWidget* widget) {
    QWidget* next = widget->nextInFocusChain();
    while (!(next->focusPolicy() & Qt::TabFocus)) next = next->nextInFocusChain();
    return next;
  };
  const QWidget* order[] = {fForm->CheckBox1, fForm->edtDpiX,   fForm->edtDpiY,   fForm->ComboBox2,
                            fForm->CheckBox2, fForm->CheckBox3, fForm->CheckBox4, fForm->ComboBox3};
  for (std::size_t i = 0; i + 1 < std::size(order); ++i)
    EXPECT_EQ(nextTabStop(order[i]), order[i + 1]) << order[i]->objectName().toStdString();
}

TEST_F(MainFormTest, ActivationListsTheSourcesOnceAndShowsTheFirstOnesParameters) {
  fForm->FormActivate();
  EXPECT_EQ(Items(fForm->ComboBox1), (std::vector<std::string>{"Virtual Flatbed", "Virtual Slow Flatbed"}));
  EXPECT_EQ(fForm->ComboBox1->currentIndex(), 0);
  EXPECT_EQ(Twain().SelectedSource(), 0);

  EXPECT_EQ(fForm->edtDpiX->text().toStdString(), FloatToStr(Twain().XResolution().CurrentValue()));
  const std::vector<std::string> names{"Black&White", "GrayScale", "RGB"};
  ASSERT_LT(Twain().PixelType().CurrentValue(), 3);
  EXPECT_EQ(fForm->ComboBox2->currentText().toStdString(), names[Twain().PixelType().CurrentValue()]);
  EXPECT_EQ(fForm->ComboBox3->count(), Twain().BitDepth().Count());
  EXPECT_EQ(fForm->ComboBox3->currentText().toInt(), Twain().BitDepth().CurrentValue());
  EXPECT_EQ(fForm->Edit5->text().toStdString(), FloatToStr(Twain().AcquireFrameRight()));
  EXPECT_EQ(fForm->Edit6->text().toStdString(), FloatToStr(Twain().AcquireFrameBottom()));

  // Negotiated values come back in the locale's general format.
  fForm->edtDpiX->setText("300");
  fForm->Button2->click();
  EXPECT_EQ(Twain().XResolution().CurrentValue(), 300.0);
  EXPECT_EQ(fForm->edtDpiX->text().toStdString(), "300");

  // Choose the second source, activate again (as after any dialog): the list is not doubled and
  // the choice stays.
  Choose(fForm->ComboBox1, 1);
  EXPECT_EQ(Twain().SelectedSource(), 1);
  QEvent activate(QEvent::WindowActivate);
  QApplication::sendEvent(fForm, &activate);
  EXPECT_EQ(fForm->ComboBox1->count(), 2);
  EXPECT_EQ(fForm->ComboBox1->currentIndex(), 1);
  EXPECT_EQ(Twain().SelectedSource(), 1);
}

TEST_F(MainFormTest, PixelTypesByNameAndValuesAboveNineLeftOut) {
  fForm->FormActivate();
  TOVIntegerList& types = Twain().PixelType();
  types.Clear();
  for (int value : {0, 12, 2}) types.Add(value);
  types.SetCurrentValue(0);
  Choose(fForm->ComboBox3, 0);  // shows the set again without negotiating
  EXPECT_EQ(Items(fForm->ComboBox2), (std::vector<std::string>{"Black&White", "RGB"}));
  EXPECT_EQ(fForm->ComboBox2->currentIndex(), 0);
  types.SetCurrentValue(2);
  Choose(fForm->ComboBox3, 0);
  EXPECT_EQ(fForm->ComboBox2->currentText().toStdString(), "RGB") << "the row of the entry, not its list index";

  Choose(fForm->ComboBox2, 0);  // "Black&White": written, negotiated, shown again
  EXPECT_EQ(Twain().PixelType().CurrentValue(), 0);
  Choose(fForm->ComboBox2, fForm->ComboBox2->findText("RGB"));
  EXPECT_EQ(Twain().PixelType().CurrentValue(), 2);
}

TEST_F(MainFormTest, ANumberThatIsNotWholeStopsTheAcquisitionWithTheConversionError) {
  fForm->FormActivate();
  const int widthBefore = fForm->OlvarnView1->IO().OVBitmap()->Width();
  fForm->edtDpiX->setText("300.5");
  fForm->Button1->click();
  ASSERT_EQ(fBoxes->shown.size(), 1u);
  EXPECT_EQ(fBoxes->shown[0].text, "'300.5' is not a valid integer value");
  EXPECT_EQ(fForm->OlvarnView1->IO().OVBitmap()->Width(), widthBefore) << "nothing acquired";
  EXPECT_EQ(LogCountPrefix("OVTW_Acquire"), 0);
}

TEST_F(MainFormTest, EnableOpensTheFrameEditsAndSendsTheFrameAtOnce) {
  fForm->FormActivate();
  const int sessionsBefore = LogCountPrefix("OVTW_OpenSource");
  fForm->CheckBox5->click();
  for (const QLineEdit* edit : {fForm->Edit3, fForm->Edit4, fForm->Edit5, fForm->Edit6}) EXPECT_TRUE(edit->isEnabled());
  EXPECT_TRUE(Twain().AcquireFrameEnabled());
  EXPECT_GT(LogCountPrefix("OVTW_OpenSource"), sessionsBefore) << "the flag is negotiated with the device";
  fForm->CheckBox5->click();
  for (const QLineEdit* edit : {fForm->Edit3, fForm->Edit4, fForm->Edit5, fForm->Edit6})
    EXPECT_FALSE(edit->isEnabled());
  EXPECT_FALSE(Twain().AcquireFrameEnabled());
}

// With real-time display the view shows the rows received so far while the page arrives; the
// progress bar moves either way and is back at 0 when Acquire returns.
TEST_F(MainFormTest, AcquireShowsTheRowsAsTheyArriveWhenAskedTo) {
  for (const bool realTime : {true, false}) {
    SCOPED_TRACE(realTime ? "real-time display" : "display at the end");
    fForm->FormActivate();
    // The second page is grey, so that it differs from the first one already on show.
    PrepareSmallScan(1, realTime ? "RGB" : "GrayScale");
    fForm->CheckBox3->setChecked(realTime);
    TOlvarnView& view = *fForm->OlvarnView1;
    const QImage before = view.grab().toImage();

    std::optional<QImage> midway;
    int progressSeen = 0;
    QObject::connect(fForm->ProgressBar1, &QProgressBar::valueChanged, [&](int value) {
      if (value > 0) ++progressSeen;
      if (!midway && value >= 40 && value <= 70) midway = view.grab().toImage();
    });
    fForm->Button1->click();
    QObject::disconnect(fForm->ProgressBar1, &QProgressBar::valueChanged, nullptr, nullptr);

    const TOVBitmap& image = *view.IO().OVBitmap();
    ASSERT_EQ(image.Width(), 425);  // 8.5 in at 50 dpi
    ASSERT_EQ(image.Height(), 585);
    EXPECT_EQ(fForm->ProgressBar1->value(), 0);
    EXPECT_GT(progressSeen, 3);
    ASSERT_TRUE(midway.has_value());
    const QImage after = view.grab().toImage();
    // Compare whole image rows near the top and the bottom of the page, where the view shows them.
    const auto rowOf = [&view](const QImage& grab, int y) {
      return QImage(grab.copy(view.XBmp2Scr(0), view.YBmp2Scr(y), 425, 1)).convertToFormat(QImage::Format_RGB32);
    };
    const int top = 10;
    const int bottom = 575;
    if (realTime) {
      EXPECT_EQ(rowOf(*midway, top), rowOf(after, top)) << "the top rows are shown mid-transfer";
      EXPECT_NE(rowOf(*midway, bottom), rowOf(after, bottom)) << "the bottom rows have not arrived yet";
    } else {
      EXPECT_EQ(rowOf(*midway, top), rowOf(before, top)) << "the view changes only at the end";
    }
    EXPECT_NE(rowOf(after, top), rowOf(before, top)) << "the page is shown when Acquire returns";
  }
}

TEST_F(MainFormTest, Button3SavesThePngUnderItsFixedName) {
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(fFolder);
  fForm->FormActivate();
  PrepareSmallScan(0);
  fForm->Button1->click();
  fForm->Button3->click();
  EXPECT_TRUE(std::filesystem::exists(fFolder / "R:\\barcode\\out.png"));
  std::filesystem::current_path(cwd);
}

// A display without a window manager never activates the window: its first showing has to do
// what the first activation does. The offscreen platform activates every window it shows, so
// the activation is kept from reaching the form.
class MainFormShownInactiveTest : public MainFormTest {
 protected:
  struct NoActivation : QObject {
    int swallowed = 0;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() != QEvent::WindowActivate) return false;
      ++swallowed;
      return true;
    }
  };
  void PrepareForm(TForm1& form) override { form.installEventFilter(&fNoActivation); }
  void TearDown() override {
    fForm->removeEventFilter(&fNoActivation);
    MainFormTest::TearDown();
  }
  NoActivation fNoActivation;
};

TEST_F(MainFormShownInactiveTest, FirstShowingFillsTheListAndTheValues) {
  QApplication::processEvents();
  EXPECT_EQ(Items(fForm->ComboBox1), (std::vector<std::string>{"Virtual Flatbed", "Virtual Slow Flatbed"}));
  EXPECT_EQ(fForm->ComboBox1->currentIndex(), 0);
  EXPECT_FALSE(fForm->edtDpiX->text().isEmpty());
  EXPECT_FALSE(fForm->Edit6->text().isEmpty());
  // So the first Acquire scans instead of failing on empty fields.
  fForm->edtDpiX->setText("50");
  fForm->edtDpiY->setText("50");
  fForm->Button1->click();
  EXPECT_TRUE(fBoxes->shown.empty());
  EXPECT_EQ(fForm->OlvarnView1->IO().OVBitmap()->Width(), 425);
}

TEST_F(MainFormTest, ThePanelKeepsToTheRightEdgeAndTheViewFillsTheRest) {
  for (const QSize size : {QSize(640, 480), QSize(1280, 1024), QSize(824, 647)}) {
    SCOPED_TRACE(size.width());
    fForm->resize(size);
    QApplication::processEvents();
    EXPECT_EQ(fForm->Panel1->geometry(), QRect(size.width() - 208, 0, 208, size.height()));
    EXPECT_EQ(fForm->OlvarnView1->geometry(), QRect(0, 0, size.width() - 208, size.height()));
    // The buttons stay where they were designed, inside the panel.
    EXPECT_EQ(fForm->Button1->geometry(), QRect(30, 526, 146, 25));
  }
}

// A message box opened while a TWAIN session runs stays above the window when the session ends
// and the engine activates the window again; the last window raised is the box.
TEST_F(MainFormTest, AMessageBoxOpenDuringAScanStaysAboveTheWindow) {
  fForm->FormActivate();
  PrepareSmallScan(0);
  fForm->activateWindow();
  QApplication::processEvents();
  std::vector<QWidget*> raised;
  struct RaiseRecorder : QObject {
    std::vector<QWidget*>& raised;
    explicit RaiseRecorder(std::vector<QWidget*>& r) : raised(r) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (event->type() == QEvent::ZOrderChange && watched->isWidgetType())
        raised.push_back(static_cast<QWidget*>(watched));
      return false;
    }
  } recorder(raised);
  fForm->installEventFilter(&recorder);
  std::unique_ptr<QMessageBox> box;
  QObject::connect(fForm->ProgressBar1, &QProgressBar::valueChanged, [&](int value) {
    if (box || value <= 0) return;
    box = std::make_unique<QMessageBox>(QMessageBox::Warning, "Scan Bench", "during the scan", QMessageBox::Ok,
                                        fForm);
    box->setWindowModality(Qt::ApplicationModal);
    box->installEventFilter(&recorder);
    box->show();
    box->raise();
    box->activateWindow();  // the user turns to the box while the page still arrives
    QApplication::processEvents();
  });
  fForm->Button1->click();
  QObject::disconnect(fForm->ProgressBar1, &QProgressBar::valueChanged, nullptr, nullptr);
  ASSERT_TRUE(box != nullptr);
  // What the engine does when a session ends: the window active at its start is activated again.
  platform::SetActiveWindow(platform::GetActiveWindow() == fForm->Handle() ? 0 : fForm->Handle());
  platform::SetActiveWindow(fForm->Handle());
  QApplication::processEvents();
  ASSERT_FALSE(raised.empty());
  EXPECT_EQ(raised.back(), box.get()) << "the window was raised over its message box";
  EXPECT_EQ(QApplication::activeModalWidget(), box.get());
  fForm->removeEventFilter(&recorder);
  box->removeEventFilter(&recorder);
}

TEST_F(MainFormTest, MessageBoxesBelongToTheWindowEvenWhenNothingIsActive) {
  QWidget* owner = nullptr;
  QTimer::singleShot(0, [&owner] {
    auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (shown == nullptr) return;
    owner = shown->parentWidget();
    shown->reject();
  });
  fForm->setAttribute(Qt::WA_ShowWithoutActivating);
  QApplication::setActiveWindow(nullptr);
  QtMessageBoxes boxes;
  boxes.Show("text", mtError, TMsgDlgButtons{mbOK});
  EXPECT_EQ(owner, fForm);
}

TEST_F(MainFormTest, WithNoSourceAcquireSaysSo) {
  UseDevices("");
  fForm->FormActivate();
  EXPECT_EQ(fForm->ComboBox1->count(), 0);
  fForm->Button1->click();
  ASSERT_EQ(fBoxes->shown.size(), 1u);
  EXPECT_EQ(fBoxes->shown[0].text, "No acquisition devices could be located on your computer.");
  EXPECT_EQ(LogCountPrefix("OVTW_Acquire"), 0);
}

// A resolution the device does not offer is shown as the one it chose before the scan runs,
// and the page comes at that resolution.
TEST_F(MainFormTest, AcquireShowsTheResolutionTheDeviceAccepted) {
  fForm->FormActivate();
  PrepareSmallScan(0);
  const TOVDoubleList& offered = Twain().XResolution();
  ASSERT_EQ(offered.IndexOf(80), -1) << "the fixture's device must not offer 80 dpi";
  fForm->edtDpiX->setText("80");
  fForm->edtDpiY->setText("80");
  fForm->Button1->click();
  const double used = fForm->OlvarnView1->IO().Params().DpiX();
  EXPECT_NE(used, 80);
  EXPECT_EQ(fForm->edtDpiX->text().toStdString(), FloatToStr(used));
  EXPECT_EQ(fForm->edtDpiY->text().toStdString(), FloatToStr(fForm->OlvarnView1->IO().Params().DpiY()));
}

TEST_F(MainFormTest, FixedPointValuesShowAsTheNumberTheyStandFor) {
  fForm->FormActivate();
  struct Case {
    double value;
    const char* shown;
  };
  const Case cases[] = {{11.6900024414062, "11.69"}, {8.5, "8.5"}, {300, "300"}, {0.00003, "0"}, {1.23456, "1.2346"}};
  for (const Case& c : cases) {
    Twain().SetAcquireFrameBottom(c.value);
    Choose(fForm->ComboBox3, fForm->ComboBox3->currentIndex());  // shows the set again
    EXPECT_EQ(fForm->Edit6->text().toStdString(), FloatToStr(std::stod(c.shown))) << c.value;
  }
}

// "Scanner progress bar visible": our source shows its progress window while the page arrives,
// by every transfer mechanism, also without its main dialog, and its Cancel ends the transfer
// as a cancel.
TEST_F(MainFormTest, TheSourcesProgressWindowShowsAndItsCancelEndsTheTransfer) {
  const auto indicator = [] {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (widget->objectName() == "TransferIndicator" && widget->isVisible()) return widget;
    return static_cast<QWidget*>(nullptr);
  };
  struct Mechanism {
    const char* name;
    bool buffered;
    bool file;
  };
  for (const Mechanism& mechanism : {Mechanism{"memory", true, false}, Mechanism{"native", false, false},
                                     Mechanism{"file", false, true}}) {
    SCOPED_TRACE(mechanism.name);
    fForm->FormActivate();
    PrepareSmallScan(1);
    Twain().SetFileTransfer(mechanism.file);
    fForm->CheckBox1->setChecked(false);
    fForm->CheckBox4->setChecked(mechanism.buffered);
    fForm->CheckBox2->setChecked(false);
    fForm->Button1->click();
    EXPECT_EQ(indicator(), nullptr) << "no indicator unless asked for";
    ASSERT_EQ(fForm->OlvarnView1->IO().OVBitmap()->Width(), 425) << "the page without the indicator";

    // The window pumps the events while the page arrives: the timer finds it there.
    fForm->CheckBox2->setChecked(true);
    bool seen = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      QWidget* window = indicator();
      if (window == nullptr || seen) return;
      seen = true;
      window->findChild<QPushButton*>("cancel")->click();
    });
    watch.start(1);
    fForm->Button1->click();
    watch.stop();
    EXPECT_TRUE(seen) << "the progress window was shown during the transfer";
    EXPECT_EQ(indicator(), nullptr) << "and closed when it ended";
    EXPECT_EQ(Twain().LastErrorStr, "The transfer was cancelled.");
  }
  EXPECT_TRUE(TempFolderEmpty()) << "a cancelled file transfer leaves no file";
}

// The WIA service offers a small virtual flatbed beside the TWAIN devices.
class MainFormWiaTest : public MainFormTest {
 protected:
  void SetUp() override {
    std::ofstream(fWiaConfig) << "sane = no\n[Wia Flat]\nwidth = 4\nheight = 3\n";
    OVInstallSourceSelectionForm();  // as the window program does before it builds its components
    MainFormTest::SetUp();
  }
  void TearDown() override {
    MainFormTest::TearDown();
    OVSetSourceSelectionDialog({});
    std::filesystem::remove(fWiaConfig);
  }
  const std::filesystem::path fWiaConfig =
      std::filesystem::temp_directory_path() / ("scanbench-app-wia-" + std::to_string(getpid()) + ".conf");
  test_support::ScopedEnv fWiaEnv{"SCANBENCH_WIA_CONFIG", fWiaConfig.c_str()};
};

// After the WIA device is chosen in the selection dialog the panel shows that device's values,
// not the TWAIN flatbed's 50 dpi set before, and Acquire scans its 4 x 3 inch bed with the
// panel's values while the TWAIN source's parameters stay as they were.
TEST_F(MainFormWiaTest, AfterAWiaChoiceThePanelShowsWiaValuesAndAcquireUsesThem) {
  fForm->FormActivate();
  PrepareSmallScan(0);

  // Listing the sources turns the event loop before the dialog shows: wait for it.
  bool chosen = false;
  QTimer waitForDialog;
  QObject::connect(&waitForDialog, &QTimer::timeout, [&] {
    auto* dialog = dynamic_cast<TOVAcquireForm*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    waitForDialog.stop();
    for (int row = 0; row < dialog->lbxSources->count(); ++row) {
      dialog->lbxSources->setCurrentRow(row);
      if (dialog->SelectedSource().find("||WIA||") != std::string::npos) {
        chosen = true;
        break;
      }
    }
    dialog->btnOK->click();
  });
  waitForDialog.start(5);
  fForm->GroupBox1DblClick();
  ASSERT_TRUE(chosen) << "the dialog offered no WIA device";
  ASSERT_EQ(fForm->OlvarnView1->IO().AcquireParams()->SelectedSourceApi(), ovaWIA);
  EXPECT_NE(fForm->ComboBox1->currentText().toStdString().find("Wia Flat"), std::string::npos)
      << fForm->ComboBox1->currentText().toStdString();
  TOVAcquireParams& wia = *fForm->OlvarnView1->IO().AcquireParams();
  EXPECT_NE(fForm->edtDpiX->text().toStdString(), "50") << "the TWAIN flatbed's resolution still shown";
  EXPECT_EQ(fForm->edtDpiX->text().toStdString(), FloatToStr(wia.XResolution()));

  fForm->edtDpiX->setText("75");
  fForm->edtDpiY->setText("75");
  fForm->Button1->click();
  ASSERT_TRUE(fBoxes->shown.empty()) << fBoxes->shown[0].text;
  const TOVBitmap& image = *fForm->OlvarnView1->IO().OVBitmap();
  EXPECT_EQ(image.Width(), 300);  // 4 in at 75 dpi
  EXPECT_EQ(image.Height(), 225);
  EXPECT_EQ(wia.XResolution(), 75);
  EXPECT_EQ(Twain().XResolution().CurrentValue(), 50.0) << "the TWAIN source's values are not the WIA device's";
  EXPECT_EQ(LogCountPrefix("OVTW_Acquire"), 0) << "no TWAIN session";
}

}  // namespace
