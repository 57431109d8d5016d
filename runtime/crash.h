// The crash report (a fault anywhere in the process) and the watchdog of a stalled main thread.
#pragma once

#include <cstdint>

namespace ps4 {

void InstallCrashHandler();
// Gives the calling thread an alternate signal stack, so a fault on it can still be reported.
void InstallAlternateSignalStack();
// Samples the main thread once after this many milliseconds and logs where it stands.
void StartWatchdog(uint32_t milliseconds);

// The private option that re-executes the runtime to show the crash box for a written report.
constexpr const char* kCrashReportBoxOption = "--show-crash-report";
// Shows the crash box naming the crash file and returns the process exit code.
int ShowCrashReportBox(const char* crashFilePath);

}  // namespace ps4
