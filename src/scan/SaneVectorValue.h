// A list option's value (a gamma table, an array of integers or fixed-point numbers) as the
// established command takes it on its command line.
#pragma once

#include <sane/sane.h>

#include <optional>
#include <string>
#include <vector>

// Elements separated by ',', each optionally preceded by its index in brackets ("[10]5"), a '-'
// between two elements filling the ones between them on a straight line ("[0]0-[255]255"), each
// number optionally followed by `unit` ("mm", "dpi"); elements not given are 0. All of the
// option's elements (d.size words), as numbers; nullopt with `error` naming the fault.
std::optional<std::vector<double>> ParseSaneVector(const SANE_Option_Descriptor& d, const std::string& text,
                                                   const std::string& unit, std::string& error);
