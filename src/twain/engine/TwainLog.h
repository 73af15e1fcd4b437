// The engine's log: one file per process, shared by every parameter set. Each step of a
// session writes one line; a line is on disk as soon as it is written, so the log of a
// session that hangs or crashes inside a driver still shows the last step taken.
#pragma once

#include <string>
#include <string_view>

// The name of the log; empty when nothing is logged.
std::string OVTW_LogFileName();
// Closes the previous log, stores the name and, when it is not empty, creates the file anew
// with its header line. Raises EFCreateError when the file cannot be created.
void OVTW_SetLogFile(const std::string& fileName);

// Appends "<short date> <time> : <text>" when a log is set. Raises EFOpenError or
// EWriteError when the file cannot be written. Takes a view: the engine logs every message
// and strip, and without a log no text is built for it.
void OVTW_Log(std::string_view text);
// The same with printf formatting.
void OVTW_Logf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// printf formatting into a string (the texts of log lines and error messages).
std::string OVTW_Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The library's version text, as the log header names it.
const char* OVTW_CoreVersionText();
