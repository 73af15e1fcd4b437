// A message-box implementation for tests: keeps every box it was asked to show and answers
// from a script (mrOk when the script is used up).
#pragma once

#include "framework/MessageBox.h"

#include <deque>
#include <vector>

class RecordingMessageBoxes : public IMessageBoxes {
 public:
  struct Shown {
    std::string text;
    TMsgDlgType type;
    TMsgDlgButtons buttons;
  };

  TModalResult Show(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons) override {
    shown.push_back({text, type, buttons});
    if (answers.empty()) return mrOk;
    const TModalResult answer = answers.front();
    answers.pop_front();
    return answer;
  }

  std::vector<Shown> shown;
  std::deque<TModalResult> answers;
};
