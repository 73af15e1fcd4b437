// The manager's source selection dialog (MSG_USERSELECT).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace twaindsm {

// True when the process runs a QApplication, so a dialog can be shown.
bool IsGuiRunning();

// Shows the names with `preselected` highlighted; the chosen index, or nothing on cancel.
std::optional<std::size_t> ChooseSource(const std::vector<std::string>& names, std::size_t preselected);

}  // namespace twaindsm
