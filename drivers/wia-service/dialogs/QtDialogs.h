// The Qt side of the service's dialogs, apart so the rest of the service never includes Qt.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace wiaservice {

// A QApplication runs in this process (a widget can be shown).
bool QtGuiAvailable();

// The user's choice of one entry, or nothing when they cancelled.
std::optional<int> AskForDevice(const std::vector<std::string>& deviceNames);
// The user's choice of entries to acquire (at least one), or nothing when they cancelled.
std::optional<std::vector<int>> AskForItems(const std::string& deviceName, const std::vector<std::string>& itemNames);

}  // namespace wiaservice
