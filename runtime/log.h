// The process-wide log: timestamped, levelled lines to "quelmar.log" and, with a console, to
// standard output; plus the console channel for diagnostics that never reach the file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ps4 {

// Levels are the literal words "INFO", "WARN" and "ERROR"; null means "INFO".
void openLog(const std::string& path, bool echo);
void logMessage(const char* level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void logRaw(const char* bytes, size_t length);
void closeLog();

// write() until every byte is out, retrying short and interrupted writes; false on an error.
// Safe in a signal handler.
bool WriteAll(int descriptor, std::string_view bytes);

// The log file's descriptor (-1 when none), for the crash handler, which may only write().
int logFileDescriptor();
bool logEchoesToConsole();

// Console channel: standard output only, no timestamp, no level.
void consolePrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
void consoleFlush();

}  // namespace ps4
