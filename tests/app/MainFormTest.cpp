#include "app/MainForm.h"
#include "framework/qt/QtEventBridge.h"
#include "framework/qt/QtTopLevelWindows.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

namespace {

TEST(TForm1, EmptyWindowAsDesigned) {
  QtEventBridge bridge;
  auto* form = new TForm1(&Application());
  form->show();
  EXPECT_EQ(form->windowTitle().toStdString(), "Scan Bench  - www.scanbench.example");
  EXPECT_EQ(form->size(), QSize(824, 647));
  EXPECT_EQ(form->palette().color(QPalette::Window), form->palette().color(QPalette::Button));
  EXPECT_EQ(form->font().pointSize(), 8);
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_LE((form->frameGeometry().center() - area.center()).manhattanLength(), 1);

  const platform::HWND handle = form->Handle();
  ASSERT_NE(handle, 0u);
  EXPECT_EQ(WidgetOfPlatformHandle(handle), form);
  EXPECT_EQ(platform::GetWindowText(handle), "Scan Bench  - www.scanbench.example");

  // The application owns the form and frees it; its handle goes with it.
  EXPECT_EQ(Application().ComponentCount(), 1);
  Application().DestroyComponents();
  EXPECT_FALSE(platform::IsWindow(handle));
}

}  // namespace
