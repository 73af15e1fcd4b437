// The source selection dialog lives in a module of its own (libtwaindsm-dialog.so beside the
// manager) so that the manager itself needs no GUI library: a process without Qt, or one
// that runs no QApplication, never loads it. This is the module's C face.
#pragma once

#include <cstddef>

// Shows `count` source names with `preselected` highlighted. Returns 1 with `*chosen` set when
// the user picked one, 0 when the user cancelled, -1 when the process runs no QApplication
// (nothing was shown).
extern "C" int TwainDsmDialog_ChooseSource(const char* const* names, std::size_t count, std::size_t preselected,
                                           std::size_t* chosen);
using TwainDsmDialogChooseSourceProc = int (*)(const char* const* names, std::size_t count, std::size_t preselected,
                                               std::size_t* chosen);
inline constexpr const char* kTwainDsmDialogChooseSourceName = "TwainDsmDialog_ChooseSource";
inline constexpr const char* kTwainDsmDialogFileName = "libtwaindsm-dialog.so";
