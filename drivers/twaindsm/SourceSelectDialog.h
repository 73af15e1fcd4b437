// The manager's side of MSG_USERSELECT: asks the user through the dialog module when a GUI
// runs in the process, and says so when none does.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace twaindsm {

enum class SelectionOutcome { NoGui, Cancelled, Chosen };

struct Selection {
  SelectionOutcome outcome = SelectionOutcome::NoGui;
  std::size_t index = 0;  // with Chosen
};

// Loads the dialog module (from the manager's own folder) only when the process has Qt's
// widget library loaded already; a process without it cannot be running a QApplication.
Selection ChooseSource(const std::vector<std::string>& names, std::size_t preselected);

}  // namespace twaindsm
