#include "app/ScanBenchProgram.h"

#include "acquire/SourceSelectionForm.h"
#include "app/BackgroundDeviceSearch.h"
#include "app/MainForm.h"
#include "framework/Component.h"
#include "framework/FormatSettings.h"
#include "framework/qt/QtEventBridge.h"
#include "framework/qt/QtMessageBoxes.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>

namespace {

// The window is designed in Tahoma. Where the system has none, Wine's metric-compatible face
// (Debian's fonts-wine, not in fontconfig's path) keeps every caption the size it was laid
// out for.
void EnsureTahoma() {
  if (QFontDatabase::families().contains(QStringLiteral("Tahoma"))) return;
  const QString wineTahoma = QStringLiteral("/usr/share/wine/fonts/tahoma.ttf");
  if (QFile::exists(wineTahoma)) QFontDatabase::addApplicationFont(wineTahoma);
}

// Runs before the library is built, so the settings measure a machine whose locale is set.
std::unique_ptr<IMessageBoxes> PrepareApplication() {
  EnsureTahoma();
  // The application's title. Set as the name, not the display name: Qt would append a
  // display name to every window caption.
  QApplication::setApplicationName(QStringLiteral("Scan Bench"));
  // QApplication has just taken the C locale from the environment: use its separator.
  ReloadFormatSettingsFromLocale();
  OVInstallSourceSelectionForm();
  return std::make_unique<QtMessageBoxes>();
}

}  // namespace

TScanBenchProgram::TScanBenchProgram()
    : fLibrary(PrepareApplication()),
      fBridge(std::make_unique<QtEventBridge>()),
      fMainForm(new TForm1(&Application())) {}

TScanBenchProgram::~TScanBenchProgram() {
  fDeviceSearch.reset();
  // Forms and their components go while the bridge and Qt still stand.
  Application().DestroyComponents();
  fBridge.reset();
}

int TScanBenchProgram::Run() {
  TForm1* form = fMainForm;
  fDeviceSearch = std::make_unique<TBackgroundDeviceSearch>(*form, [form] { form->SourcesFound(); });
  form->show();
  return QApplication::exec();
}
