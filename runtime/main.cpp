#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "runtime/crash.h"
#include "runtime/startup.h"

int main(int argc, char** argv) {
  // The crashed runtime re-executes itself with this option to show its crash box.
  if (argc == 3 && strcmp(argv[1], ps4::kCrashReportBoxOption) == 0) {
    return ps4::ShowCrashReportBox(argv[2]);
  }
  int code = ps4::RunRuntime(argc, argv);
  // The watchdog may still be sleeping on its own thread: the process ends here like on every
  // other exit path, without running static destructors under it.
  fflush(stdout);
  _exit(code);
}
