#include "runtime/crash.h"

namespace ps4 {

void InstallCrashHandler() {}
void InstallAlternateSignalStack() {}
void StartWatchdog(uint32_t) {}

}  // namespace ps4
