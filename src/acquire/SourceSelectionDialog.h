// The dialog in which the user chooses among the sources of several interfaces. The front-end
// builds without widgets: a program with a window installs the dialog (SourceSelectionForm.h,
// in the widgets library) before it builds its components; a program without one (the scan
// command) has no choice by dialog, and asking for one fails with a message.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

class TComponent;

// `entries`: the sources' raw device strings in interface order; `current`: the selected
// source's; `owner`: the front-end's owner (an input/output component lets its view adjust
// the dialog). Answers the raw string chosen, or nothing when the user cancelled.
using TOVSourceSelectionDialog = std::function<std::optional<std::string>(
    const std::vector<std::string>& entries, const std::string& current, TComponent* owner)>;

// Set at start-up, before any worker thread runs; an empty function removes the dialog.
void OVSetSourceSelectionDialog(TOVSourceSelectionDialog dialog);
const TOVSourceSelectionDialog& OVSourceSelectionDialog();
