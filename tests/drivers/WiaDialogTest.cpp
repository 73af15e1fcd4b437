// The service's dialogs with a GUI: a Qt list the user picks from, or cancels. The "user" is a
// timer that acts on the modal dialog once it shows.
#include "WiaTestSupport.h"

#include <QApplication>
#include <QDialog>
#include <QListWidget>
#include <QTimer>

#include <gtest/gtest.h>

namespace drivertests {
namespace {

using namespace wia;

// Once the dialog is up: select `row` and accept, or reject when `row` is negative.
void AnswerDialog(int row) {
  QTimer::singleShot(0, [row] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr) << "no dialog showed";
    if (row < 0) return dialog->reject();
    auto* list = dialog->findChild<QListWidget*>();
    ASSERT_NE(list, nullptr);
    list->clearSelection();
    list->setCurrentRow(row);
    dialog->accept();
  });
}

constexpr char kDevices[] = "sane = no\nselect_device = cancel\ndevice_dialog = cancel\n[First]\n[Second]\n";

TEST(WiaDialogTest, DeviceSelectionGivesThePickedDevice) {
  auto manager = CreateWiaManager(kDevices);
  std::string id;
  AnswerDialog(1);
  ASSERT_EQ(manager->SelectDeviceDlgID(0, 0, WIA_SELECT_DEVICE_NODEFAULT, &id), S_OK);
  EXPECT_EQ(id, EnumerateWiaDevices(*manager)[1].id);
  AnswerDialog(-1);
  EXPECT_EQ(manager->SelectDeviceDlgID(0, 0, 0, &id), S_FALSE);
}

TEST(WiaDialogTest, DeviceDialogGivesThePickedItems) {
  auto manager = CreateWiaManager(kDevices);
  auto root = ConnectWiaDevice(*manager, "First");
  std::vector<WiaPtr<IWiaItem>> chosen;
  AnswerDialog(0);
  ASSERT_EQ(root->DeviceDlg(0, WIA_DEVICE_DIALOG_USE_COMMON_UI, 0, &chosen), S_OK);
  ASSERT_EQ(chosen.size(), 1u);
  EXPECT_EQ(ReadText(*chosen[0], WIA_IPA_ITEM_NAME), "Top");
  AnswerDialog(-1);
  EXPECT_EQ(root->DeviceDlg(0, 0, 0, &chosen), S_FALSE);
  EXPECT_TRUE(chosen.empty());
}

}  // namespace
}  // namespace drivertests
