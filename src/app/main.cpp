// Starts the framework, shows the main window and runs the message loop until it closes.
#include "app/MainForm.h"
#include "framework/Component.h"
#include "framework/FormatSettings.h"
#include "framework/MessageBox.h"
#include "framework/qt/QtEventBridge.h"
#include "framework/qt/QtMessageBoxes.h"
#include "settings/GlobalSettings.h"

#include <QApplication>

#include <memory>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  // The application's title. Set as the name, not the display name: Qt would append a
  // display name to every window caption.
  QApplication::setApplicationName(QStringLiteral("Scan Bench"));
  // QApplication has just taken the C locale from the environment: use its separator.
  ReloadFormatSettingsFromLocale();
  SetMessageBoxes(std::make_unique<QtMessageBoxes>());

  int exitCode = 0;
  {
    QtEventBridge bridge;
    auto* form = new TForm1(&Application());
    form->show();
    exitCode = QApplication::exec();
    // Forms and their components go while the bridge and Qt still stand.
    Application().DestroyComponents();
  }
  SetMessageBoxes(nullptr);
  TOVOlvarnGlobalSettings::DestroySingletonInstance();
  return exitCode;
}
