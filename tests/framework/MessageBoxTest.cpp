/*
 * Tests that MessageDlg and ShowMessage go to whatever implementation SetMessageBoxes installed,
 * using RecordingMessageBoxes to answer from a list and to record each call. With nothing
 * installed, a dialog returns mrNone. Each test puts back the previous implementation that
 * SetMessageBoxes returned.
 */
#include "framework/MessageBox.h"
#include "framework/RecordingMessageBoxes.h"

#include <gtest/gtest.h>

namespace {

TEST(MessageBoxes, RoutedToTheInstalledImplementation) {
  auto recorder = std::make_unique<RecordingMessageBoxes>();
  // The raw pointer stays usable after ownership moves into SetMessageBoxes, as long as the
  // recorder stays installed.
  RecordingMessageBoxes* boxes = recorder.get();
  // The answers go out in call order: the first dialog gets mrYes and the second mrCancel.
  boxes->answers = {mrYes, mrCancel};
  auto previous = SetMessageBoxes(std::move(recorder));

  EXPECT_EQ(MessageDlg("Overwrite?", mtConfirmation, {mbYes, mbNo}), mrYes);
  EXPECT_EQ(MessageDlg("Retry?", mtError, {mbRetry, mbCancel}), mrCancel);
  ShowMessage("No acquisition devices could be located on your computer.");

  ASSERT_EQ(boxes->shown.size(), 3u);
  EXPECT_EQ(boxes->shown[0].text, "Overwrite?");
  EXPECT_EQ(boxes->shown[0].type, mtConfirmation);
  EXPECT_EQ(boxes->shown[0].buttons, (TMsgDlgButtons{mbYes, mbNo}));
  EXPECT_EQ(boxes->shown[2].text, "No acquisition devices could be located on your computer.");
  // ShowMessage is recorded as a dialog with a single OK button.
  EXPECT_EQ(boxes->shown[2].buttons, (TMsgDlgButtons{mbOK}));

  SetMessageBoxes(std::move(previous));
}

TEST(MessageBoxes, NothingInstalledShowsNothing) {
  auto previous = SetMessageBoxes(nullptr);
  EXPECT_EQ(MessageDlg("ignored", mtError, {mbOK}), mrNone);
  SetMessageBoxes(std::move(previous));
}

}  // namespace
