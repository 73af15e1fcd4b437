// Fitting a requested value to what a source offers (one of its listed values, or a point of
// its range), and the note the command prints on stderr when the value had to change: the
// user must never get a different scan than asked for without being told.
#pragma once

#include "twain/params/ValueLists.h"

#include <optional>
#include <string>

// The offered value nearest to `wanted`: from the list's items, else within its range (on its
// step from the minimum). nullopt when the source offers neither (then nothing is known to fit).
std::optional<double> NearestOffered(const TOVDoubleList& offered, double wanted);
std::optional<int> NearestOffered(const TOVIntegerList& offered, int wanted);

// "resolution 310 → 300"; "" when the values are the same.
std::string ChangeNote(const std::string& what, double requested, double accepted);
// Numbers as the user writes them: no trailing zeros, at most two decimals.
std::string FormatValue(double value);
