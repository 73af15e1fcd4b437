/*
 * Keeps one process-wide log record: its name and the file it last opened. OVTW_SetLogFile
 * truncates the file and writes the header line. Each OVTW_Log reopens the file for appending,
 * writes one timestamped line and flushes it. A failure to create, open or write the file is
 * raised as an exception rather than ignored.
 */
#include "twain/engine/TwainLog.h"

#include "framework/LibraryVersion.h"
#include "framework/Stream.h"
#include "platform/DateTime.h"

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using LogFileHandle = std::unique_ptr<std::FILE, FileCloser>;

// Process-wide and unguarded: only the user-interface thread enters the engine.
struct EngineLog {
  std::string name;
  LogFileHandle file;
};

EngineLog& TheLog() {
  static EngineLog log;
  return log;
}

// Formats in two passes: the first measures on a copy of the arguments, because vsnprintf uses up
// the va_list; the second writes into a string of exactly that length. The size passed is one more
// than that, for the terminator std::string keeps after its data. A length of zero or an encoding
// error gives an empty string.
std::string VFormat(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length <= 0) return {};
  std::string text(static_cast<std::size_t>(length), '\0');
  std::vsnprintf(text.data(), text.size() + 1, format, args);
  return text;
}

// Any failed put or flush raises EWriteError, so a line is either flushed to disk or reported.
void WriteLine(std::FILE* file, const std::string& line) {
  if (std::fputs(line.c_str(), file) < 0 || std::fputc('\n', file) == EOF || std::fflush(file) != 0) {
    throw EWriteError();
  }
}

}  // namespace

const char* OVTW_CoreVersionText() { return kOlvarnVersionText; }

std::string OVTW_Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = VFormat(format, args);
  va_end(args);
  return text;
}

std::string OVTW_LogFileName() { return TheLog().name; }

void OVTW_SetLogFile(const std::string& fileName) {
  EngineLog& log = TheLog();
  // The previous file is closed before the name changes, also when the new name is empty and
  // logging stops.
  log.file.reset();
  log.name = fileName;
  if (fileName.empty()) return;
  log.file.reset(std::fopen(fileName.c_str(), "w"));
  if (!log.file) {
    throw EFCreateError(OVTW_Format("Cannot create file \"%s\". %s", fileName.c_str(), std::strerror(errno)));
  }
  // The header names the width of this process's pointers: the engine talks to 64-bit
  // managers and sources here, and a log read next to a driver's own must say so.
  const std::string header = OVTW_Format("Twain log. Core version %s %d-%d-%d * %d bit", OVTW_CoreVersionText(), 8, 6,
                                         2019, static_cast<int>(sizeof(void*) * 8));
  WriteLine(log.file.get(), header);
}

void OVTW_Log(std::string_view text) {
  EngineLog& log = TheLog();
  if (log.name.empty()) return;
  // Assigning the new handle closes the one from the previous line, so each line opens and closes
  // the file again.
  log.file.reset(std::fopen(log.name.c_str(), "a"));
  if (!log.file) {
    throw EFOpenError(OVTW_Format("Cannot open file \"%s\". %s", log.name.c_str(), std::strerror(errno)));
  }
  const auto now = std::chrono::system_clock::now();
  WriteLine(log.file.get(), (platform::ShortDate(now) + " " + platform::ShortTime(now) + " : ").append(text));
}

void OVTW_Logf(const char* format, ...) {
  // The name is checked before formatting, so nothing is formatted while no log is set.
  if (TheLog().name.empty()) return;
  va_list args;
  va_start(args, format);
  std::string text = VFormat(format, args);
  va_end(args);
  OVTW_Log(text);
}
