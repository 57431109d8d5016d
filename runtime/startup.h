// Process entry: turns a command line into a running guest. Returns the process exit code.
#pragma once

#include <pthread.h>

namespace ps4 {

int RunRuntime(int argc, char** argv);

// The main thread, which the watchdog samples.
bool isMainThread();
pthread_t MainThreadHandle();

// Keeps the C heap's mmap and trim thresholds at glibc's starting 128 KiB for the whole run.
void FixHeapThresholds();

// Ends the process after start-up: closes the log last.
[[noreturn]] void ExitAfterStartup(int code);

}  // namespace ps4
