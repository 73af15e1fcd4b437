// The imaging library's version text, as the engine log header and the input/output
// component report it.
#pragma once

inline constexpr const char* kOlvarnVersionText = "ScanBench imaging 0.1";
