// The window comes up with the sources that need no search (the virtual devices) while SANE's
// device search runs in the background, and adds SANE's devices when it ends. The SANE set-up is
// the tests' own backend with a slow search. Each case runs in a fresh process: what a search
// found is kept for the whole process.
#include "AcquireTestSupport.h"

#include "app/BackgroundDeviceSearch.h"
#include "app/MainForm.h"
#include "framework/MessageBox.h"
#include "framework/RecordingMessageBoxes.h"
#include "framework/qt/QtEventBridge.h"

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "support/BuildTree.h"

namespace {

std::string Items(const QComboBox& box) {
  std::string items;
  for (int i = 0; i < box.count(); ++i) items += (i > 0 ? "|" : "") + box.itemText(i).toStdString();
  return items;
}

bool Has(const std::string& items, const std::string& name) { return items.find(name) != std::string::npos; }

// Runs the event loop until `done` holds; false after 30 s.
bool ProcessEventsUntil(const std::function<bool()>& done) {
  const QDeadlineTimer deadline(30000);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// The child's own folder: its fixture's tear-down never runs.
std::filesystem::path gChildFolder;

[[noreturn]] void Exit(int code) {
  std::error_code ignored;
  std::filesystem::remove_all(gChildFolder, ignored);
  std::_Exit(code);
}

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "%s\n", why.c_str());
  std::fflush(stderr);
  Exit(1);
}

// Exit code 0 when all is well; otherwise the reason on stderr.
[[noreturn]] void ShowTheWindowWhileSaneSearches(const std::filesystem::path& sourceFolder) {
  gChildFolder = sourceFolder;
  const std::filesystem::path sane = sourceFolder / "sane-config";
  std::filesystem::create_directory(sane);
  std::ofstream(sane / "dll.conf") << "stall\n";
  setenv("SANE_CONFIG_DIR", sane.c_str(), 1);
  // SANE's dll backend looks for backends along LD_LIBRARY_PATH before its own folder.
  setenv("LD_LIBRARY_PATH", test_support::FixturePath("sane-stall-backend").c_str(), 1);
  setenv("SCANBENCH_TEST_STALL_SEARCH_MS", "1500", 1);
  std::filesystem::create_symlink(std::filesystem::path(test_support::TwainSourceDir()) / "Sane.ds",
                                  sourceFolder / "Sane.ds");

  auto previousBoxes = SetMessageBoxes(std::make_unique<RecordingMessageBoxes>());
  QtEventBridge bridge;
  auto* form = new TForm1(&Application());
  std::vector<std::string> events;
  TBackgroundDeviceSearch search(*form, [&] {
    events.push_back("search ended");
    form->SourcesFound();
    events.push_back("listed " + Items(*form->ComboBox1));
  });
  if (!search.Started()) Fail("our manager offers no background search");
  form->show();

  if (!ProcessEventsUntil([&] { return form->ComboBox1->count() > 0; })) Fail("the list stayed empty");
  events.push_back("listed " + Items(*form->ComboBox1));
  const std::string firstChoice = form->ComboBox1->currentText().toStdString();
  if (!ProcessEventsUntil([&] { return events.size() >= 3; })) Fail("the search never ended");

  const std::string first = events[0];
  if (first != "listed Virtual Flatbed") Fail("first event: " + first + " (the virtual device alone, before the search ends)");
  if (events[1] != "search ended") Fail("second event: " + events[1]);
  const std::string after = events[2];
  for (const char* name : {"Virtual Flatbed", "Stall Sensors", "Stall Vanishing", "Stall Hanging cancel"})
    if (!Has(after, name)) Fail("after the search: " + after + " lacks " + name);
  if (form->ComboBox1->currentText().toStdString() != firstChoice)
    Fail("the chosen source changed from " + firstChoice + " to " + form->ComboBox1->currentText().toStdString());

  Application().DestroyComponents();
  SetMessageBoxes(std::move(previousBoxes));
  Exit(0);
}

class MainFormDeviceSearchTest : public acquiretest::VirtualScannerTest {};

TEST_F(MainFormDeviceSearchTest, VirtualSourcesAreListedAtOnceAndSaneDevicesWhenTheSearchEnds) {
  if (!std::filesystem::exists(std::filesystem::path(test_support::TwainSourceDir()) / "Sane.ds"))
    GTEST_SKIP() << "built without the SANE source";
  UseDevices("[Virtual Flatbed]\n");
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, as the program starts
  EXPECT_EXIT(ShowTheWindowWhileSaneSearches(fFolder), ::testing::ExitedWithCode(0), "");
}

}  // namespace
