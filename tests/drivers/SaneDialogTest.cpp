// The SANE source's dialog under a running QApplication (offscreen): editors generated from the
// option descriptors, changes that reach the device and the capabilities, a reload of the
// options after a mode change, and the answers Scan, OK and Cancel.
#include "SaneTestSupport.h"

#include "platform/GlobalMemory.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

#include <cstring>

namespace drivertests {
namespace {

// Returns the visible top-level widget named "SaneSourceDialog". It returns nullptr when there is
// none, as after Disable closes it.
QWidget* SourceDialog() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "SaneSourceDialog" && w->isVisible()) return w;
  return nullptr;
}

// Buttons are found by object name ("scan", "ok", "cancel"). A failed ASSERT ends only this
// helper, not the calling test. The events are processed so that what the click causes has
// happened before the caller checks it.
void Click(const char* button) {
  QWidget* dialog = SourceDialog();
  ASSERT_NE(dialog, nullptr) << "the source shows no dialog";
  auto* target = dialog->findChild<QPushButton*>(button);
  ASSERT_NE(target, nullptr) << button;
  target->click();
  QApplication::processEvents();
}

using SaneDialogTest = SaneSourceTest;

TEST_F(SaneDialogTest, TheDialogShowsTheOptionsAndItsChangesReachTheScan) {
  Open();
  SetPage("Solid white", TWPT_GRAY, 8, 50, 20, 20);
  // Assertions inside SetPage end only SetPage, so this stops the test when one of them failed.
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(session_->Enable(true), TWRC_SUCCESS);
  EXPECT_EQ(session_->CountWakeUps(), 0) << "nothing happens before the user answers";
  QWidget* dialog = SourceDialog();
  ASSERT_NE(dialog, nullptr);
  auto* resolution = dialog->findChild<QDoubleSpinBox*>("resolution");
  ASSERT_NE(resolution, nullptr) << "a range becomes a spin box";
  EXPECT_EQ(resolution->value(), 50);
  // The spin box takes its bounds from the option's range, here up to 1200 dpi.
  EXPECT_EQ(resolution->maximum(), 1200);
  EXPECT_TRUE(resolution->suffix().contains("dpi"));
  auto* mode = dialog->findChild<QComboBox*>("mode");
  ASSERT_NE(mode, nullptr) << "a string list becomes a combo box";
  EXPECT_EQ(mode->count(), 2);
  EXPECT_NE(dialog->findChild<QCheckBox*>("hand-scanner"), nullptr) << "a boolean becomes a check box";
  // Inactive options get no editor, so three-pass has no check box while the mode is grey.
  EXPECT_EQ(dialog->findChild<QCheckBox*>("three-pass"), nullptr) << "inactive in grey";

  // Colour makes the device reload its options: the three-pass switch appears.
  mode->setCurrentText("Color");
  // setCurrentText does not emit textActivated, which Qt sends only for a user's choice, so the
  // test emits it itself to start the reload.
  emit mode->textActivated("Color");
  QApplication::processEvents();
  // After the reload the dialog and its editors are looked up again, not through the pointers
  // found before it.
  dialog = SourceDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_NE(dialog->findChild<QCheckBox*>("three-pass"), nullptr);
  resolution = dialog->findChild<QDoubleSpinBox*>("resolution");
  ASSERT_NE(resolution, nullptr);
  resolution->setValue(75);

  Click("scan");
  EXPECT_EQ(session_->PumpNotifications(), std::vector<TW_UINT16>{MSG_XFERREADY});
  // While the transfer is pending, the Scan button and the option editors stay disabled.
  EXPECT_FALSE(dialog->findChild<QPushButton*>("scan")->isEnabled()) << "no second scan while one runs";
  EXPECT_FALSE(dialog->findChild<QDoubleSpinBox*>("resolution")->isEnabled()) << "the device takes no changes now";
  TW_IMAGEINFO info{};
  // The image info reports the dialog's 75 dpi and colour, not the 50 dpi grey set before Enable.
  ASSERT_EQ(session_->Source(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
  EXPECT_EQ(FromFix32(info.XResolution), 75);
  EXPECT_EQ(info.PixelType, TWPT_RGB);
  TW_PENDINGXFERS pending{};
  // Resetting the pending transfers returns the session to state 5, which enables Scan again.
  ASSERT_EQ(session_->Source(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending), TWRC_SUCCESS);
  EXPECT_TRUE(dialog->findChild<QPushButton*>("scan")->isEnabled()) << "back in state 5 the user may scan again";
  ASSERT_EQ(session_->Disable(), TWRC_SUCCESS);
  QApplication::processEvents();
  EXPECT_EQ(SourceDialog(), nullptr) << "disabling closes the dialog";
  EXPECT_EQ(session_->GetCap(ICAP_PIXELTYPE).Current(), TWPT_RGB) << "the capabilities learnt the dialog's values";
  EXPECT_EQ(FromFix32(ItemToFix32(session_->GetCap(ICAP_XRESOLUTION).Current())), 75);
}

// The resolution is set to 120 through the capability. Each round then turns the spin box to 75:
// Cancel must restore 120, and OK must keep 75. Cancel goes first, because after OK the value
// would already be 75.
TEST_F(SaneDialogTest, CancelTakesBackWhatTheUserChanged) {
  Open();
  ASSERT_EQ(session_->SetOne(ICAP_XRESOLUTION, TWTY_FIX32, Fix32ToItem(ToFix32(120))), TWRC_SUCCESS);
  for (auto [button, expected] : {std::pair{"cancel", 120.0}, std::pair{"ok", 75.0}}) {
    // The second argument asks for settings only (MSG_ENABLEDSUIONLY), which shows OK instead of
    // Scan.
    ASSERT_EQ(session_->Enable(true, true), TWRC_SUCCESS);
    QWidget* dialog = SourceDialog();
    ASSERT_NE(dialog, nullptr);
    auto* resolution = dialog->findChild<QDoubleSpinBox*>("resolution");
    ASSERT_NE(resolution, nullptr);
    resolution->setValue(75);
    QApplication::processEvents();
    Click(button);
    // The notification the answer produced is taken from the queue before Disable.
    session_->PumpNotifications();
    ASSERT_EQ(session_->Disable(), TWRC_SUCCESS);
    QApplication::processEvents();
    EXPECT_EQ(FromFix32(ItemToFix32(session_->GetCap(ICAP_XRESOLUTION).Current())), expected) << button;
  }
}

TEST_F(SaneDialogTest, SettingsOnlyAnswersOkAndCancelAnswersCloseRequest) {
  Open();
  // Each case gives the mode (settings only or not), the button clicked and the one notification
  // expected. Cancel gives MSG_CLOSEDSREQ in both modes, and only OK in settings-only mode gives
  // MSG_CLOSEDSOK.
  for (auto [uiOnly, button, notification] :
       {std::tuple{true, "ok", MSG_CLOSEDSOK}, std::tuple{true, "cancel", MSG_CLOSEDSREQ},
        std::tuple{false, "cancel", MSG_CLOSEDSREQ}}) {
    ASSERT_EQ(session_->Enable(true, uiOnly), TWRC_SUCCESS);
    QWidget* dialog = SourceDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QPushButton*>("scan") != nullptr, !uiOnly);
    EXPECT_EQ(dialog->findChild<QPushButton*>("ok") != nullptr, uiOnly);
    Click(button);
    EXPECT_EQ(session_->PumpNotifications(), std::vector<TW_UINT16>{notification}) << button;
    ASSERT_EQ(session_->Disable(), TWRC_SUCCESS);
    QApplication::processEvents();
  }
}

TEST_F(SaneDialogTest, TheDialogIsAsWideAsItsOptionsAndStaysOnTheScreen) {
  Open();
  // Colour brings more options (three-pass and its order) than grey.
  for (TW_UINT16 pixelType : {TW_UINT16(TWPT_GRAY), TW_UINT16(TWPT_RGB)}) {
    ASSERT_EQ(session_->SetOne(ICAP_PIXELTYPE, TWTY_UINT16, pixelType), TWRC_SUCCESS);
    ASSERT_EQ(session_->Enable(true, true), TWRC_SUCCESS);
    QApplication::processEvents();
    QWidget* dialog = SourceDialog();
    ASSERT_NE(dialog, nullptr);
    auto* scroll = dialog->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    ASSERT_NE(scroll->widget(), nullptr);
    // The content's preferred width must fit in the viewport, so nothing would need horizontal
    // scrolling.
    EXPECT_GE(scroll->viewport()->width(), scroll->widget()->sizeHint().width())
        << "the options' own width fits beside the vertical scroll bar";
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible()) << "no horizontal scroll bar";
    for (auto* combo : dialog->findChildren<QComboBox*>())
      EXPECT_GE(combo->width(), combo->sizeHint().width()) << combo->objectName().toStdString() << " is cut off";
    // availableGeometry leaves out the screen areas the desktop reserves, so the whole frame must
    // lie in what is left.
    const QRect screen = dialog->screen()->availableGeometry();
    EXPECT_TRUE(screen.contains(dialog->frameGeometry()))
        << "dialog " << dialog->frameGeometry().width() << " x " << dialog->frameGeometry().height() << " on "
        << screen.width() << " x " << screen.height();
    Click("cancel");
    session_->PumpNotifications();
    ASSERT_EQ(session_->Disable(), TWRC_SUCCESS);
    QApplication::processEvents();
  }
}

// Stands in for a foreign manager's DSM_Entry: records what the source reports.
std::vector<TW_UINT16>& Reported() {
  // A function-local static: it lives for the whole process, so the test clears it before it
  // records anything.
  static std::vector<TW_UINT16> messages;
  return messages;
}

// Records only DAT_NULL calls, the way a source reports MSG_CLOSEDSOK or MSG_CLOSEDSREQ to its
// manager. Every call gets TWRC_SUCCESS.
TW_UINT16 RecordingManager(TW_IDENTITY*, TW_IDENTITY*, TW_UINT32, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF) {
  if (dat == DAT_NULL) Reported().push_back(msg);
  return TWRC_SUCCESS;
}

// Copies the source's custom data, InfoLength bytes from the returned handle, into a string. It
// then unlocks and frees the handle, which the caller owns after MSG_GET. A failed request gives
// an empty string.
std::string SettingsOf(DSENTRYPROC entry, TW_IDENTITY& app) {
  TW_CUSTOMDSDATA data{};
  if (entry(&app, DG_CONTROL, DAT_CUSTOMDSDATA, MSG_GET, &data) != TWRC_SUCCESS) return {};
  std::string text(static_cast<const char*>(platform::GlobalLock(data.hData)), data.InfoLength);
  platform::GlobalUnlock(data.hData);
  platform::GlobalFree(data.hData);
  return text;
}

TEST_F(SaneDialogTest, UnderAForeignManagerTheOneSourceChoosesItsDeviceInTheDialog) {
  // A foreign manager asks the file once and opens what MSG_GET named.
  auto entry = session_->dsLibrary().Entry<DSENTRYPROC>("DS_Entry");
  ASSERT_NE(entry, nullptr);
  TW_IDENTITY app = session_->app();
  app.Id = 4242;
  // The manager entry hands the source RecordingManager as its DSM_Entry and gives no memory
  // functions.
  TW_ENTRYPOINT manager{sizeof(TW_ENTRYPOINT), &RecordingManager, nullptr, nullptr, nullptr, nullptr};
  ASSERT_EQ(entry(&app, DG_CONTROL, DAT_ENTRYPOINT, MSG_SET, &manager), TWRC_SUCCESS);
  TW_IDENTITY source{};
  ASSERT_EQ(entry(&app, DG_CONTROL, DAT_IDENTITY, MSG_GET, &source), TWRC_SUCCESS);
  ASSERT_STREQ(source.ProductName, "SANE");
  // An Id is assigned before MSG_OPENDS, as a manager would.
  source.Id = 7;
  ASSERT_EQ(entry(&app, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source), TWRC_SUCCESS);
  // The device is written length-prefixed, like Option's strings in the acquisition tests: 6 is
  // the length of "test:0".
  EXPECT_NE(SettingsOf(entry, app).find("device 6:test:0"), std::string::npos) << "the first device by default";

  Reported().clear();
  // ShowUI on, ModalUI off, and no parent window.
  TW_USERINTERFACE ui{1, 0, nullptr};
  ASSERT_EQ(entry(&app, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDSUIONLY, &ui), TWRC_SUCCESS);
  QWidget* dialog = SourceDialog();
  ASSERT_NE(dialog, nullptr);
  // The device combo box appears here, and it lists both test devices.
  auto* devices = dialog->findChild<QComboBox*>("device");
  ASSERT_NE(devices, nullptr);
  ASSERT_EQ(devices->count(), 2);
  devices->setCurrentText("test:1");
  QApplication::processEvents();
  Click("ok");
  // OK reaches the foreign manager through DSM_Entry as one MSG_CLOSEDSOK, with no other DAT_NULL
  // message.
  EXPECT_EQ(Reported(), std::vector<TW_UINT16>{MSG_CLOSEDSOK});
  ASSERT_EQ(entry(&app, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
  QApplication::processEvents();
  const std::string saved = SettingsOf(entry, app);
  EXPECT_NE(saved.find("device 6:test:1"), std::string::npos) << saved;
  ASSERT_EQ(entry(&app, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source), TWRC_SUCCESS);

  // The next session starts on the first device again until the settings say otherwise.
  ASSERT_EQ(entry(&app, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source), TWRC_SUCCESS);
  EXPECT_NE(SettingsOf(entry, app).find("device 6:test:0"), std::string::npos);
  // The saved text goes back in a movable handle of exactly its length. The test frees the handle
  // right after MSG_SET, and the next MSG_GET must still name test:1.
  TW_HANDLE handle = platform::GlobalAlloc(platform::GHND, saved.size());
  std::memcpy(platform::GlobalLock(handle), saved.data(), saved.size());
  platform::GlobalUnlock(handle);
  TW_CUSTOMDSDATA data{static_cast<TW_UINT32>(saved.size()), handle};
  EXPECT_EQ(entry(&app, DG_CONTROL, DAT_CUSTOMDSDATA, MSG_SET, &data), TWRC_SUCCESS);
  platform::GlobalFree(handle);
  EXPECT_NE(SettingsOf(entry, app).find("device 6:test:1"), std::string::npos) << "remembered in the settings";
  ASSERT_EQ(entry(&app, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source), TWRC_SUCCESS);
  // The test ends by handing the source an entry point with every member empty in place of
  // RecordingManager; the result is not checked.
  TW_ENTRYPOINT none{};
  entry(&app, DG_CONTROL, DAT_ENTRYPOINT, MSG_SET, &none);
}

}  // namespace
}  // namespace drivertests
