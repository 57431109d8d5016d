#include "runtime/crash.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>

#include "config/user_dir.h"
#include "guest/console.h"
#include "guest/dispatch.h"
#include "guest/lifecycle.h"
#include "guest/loader.h"
#include "guest/slot_table.h"
#include "runtime/crash_codes.h"
#include "runtime/crash_maps.h"
#include "runtime/crash_report.h"
#include "runtime/log.h"
#include "runtime/message_box.h"
#include "runtime/options.h"

extern char** environ;

namespace ps4 {
namespace {

// Generous for the report's own frames; the handler formats into static buffers, not the stack.
constexpr size_t kAlternateStackSize = 64 * 1024;
constexpr size_t kGuardSize = 4096;
constexpr size_t kMapsCapacity = 512 * 1024;
constexpr size_t kPathCapacity = 4096;
constexpr size_t kInstructionWindow = 16;
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
constexpr size_t kFaultSignalCount = sizeof kFaultSignals / sizeof kFaultSignals[0];

// Owns one thread's alternate signal stack, with a guard page below it, and gives it back when the
// thread ends so short-lived guest workers do not leak mappings.
class AlternateSignalStack {
 public:
  bool Install() {
    if (mapping_ != nullptr) return true;
    void* mapping = mmap(nullptr, kGuardSize + kAlternateStackSize, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapping == MAP_FAILED) return false;
    mprotect(mapping, kGuardSize, PROT_NONE);
    stack_t stack = {};
    stack.ss_sp = static_cast<char*>(mapping) + kGuardSize;
    stack.ss_size = kAlternateStackSize;
    if (sigaltstack(&stack, nullptr) != 0) {
      munmap(mapping, kGuardSize + kAlternateStackSize);
      return false;
    }
    mapping_ = mapping;
    return true;
  }

  ~AlternateSignalStack() {
    if (mapping_ == nullptr) return;
    stack_t disable = {};
    disable.ss_flags = SS_DISABLE;
    if (sigaltstack(&disable, nullptr) == 0) munmap(mapping_, kGuardSize + kAlternateStackSize);
  }

 private:
  void* mapping_ = nullptr;
};

thread_local AlternateSignalStack t_alternateStack;

// Everything the handler needs that would allocate or lock is prepared at install time.
struct CrashSetup {
  char crashFilePath[kPathCapacity];
  const char* boxArguments[4];
  bool showBox;
  bool echoToConsole;
  long utcOffsetSeconds;
  struct sigaction previous[kFaultSignalCount];
};

CrashSetup g_setup;
std::atomic<bool> g_reporting{false};
char g_maps[kMapsCapacity];
CrashText g_reportText;
CrashText g_logLine;

size_t SignalIndex(int signal) {
  for (size_t i = 0; i < kFaultSignalCount; ++i) {
    if (kFaultSignals[i] == signal) return i;
  }
  return 0;
}

// Hands a signal we do not report to whoever had it before; with no handler there, the default
// action ends the process as if we had never been installed (a real fault cannot be ignored: it
// would only repeat).
void PassOn(int signal, siginfo_t* info, void* context) {
  const struct sigaction& previous = g_setup.previous[SignalIndex(signal)];
  bool sent = info->si_code <= 0;
  if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
    previous.sa_sigaction(signal, info, context);
    return;
  }
  if (previous.sa_handler == SIG_IGN && sent) return;
  if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signal);
    return;
  }
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  sigaction(signal, &fallback, nullptr);
  if (sent) raise(signal);
}

// Another thread is already reporting and will end the process.
[[noreturn]] void WaitForTheEnd() {
  for (;;) pause();
}

bool isPrivilegedAt(std::string_view maps, uint64_t instructionPointer) {
  uint8_t bytes[kInstructionWindow];
  size_t length = kInstructionWindow;
  while (length > 0 && !isRangeInOneReadableRegion(maps, instructionPointer, length)) --length;
  // A jump to address 0 leaves nothing to copy, and memcpy must not be handed a null source.
  if (length > 0) memcpy(bytes, reinterpret_cast<const void*>(instructionPointer), length);
  return isPrivilegedInstruction(bytes, length);
}

HostFault DescribeFault(int signal, const siginfo_t* info, const mcontext_t& machine) {
  return {signal, info->si_code, static_cast<uint64_t>(machine.gregs[REG_TRAPNO]), false, false};
}

// The parts of the fault only the memory map can tell.
void InspectMemory(std::string_view maps, const siginfo_t* info, const mcontext_t& machine,
                   HostFault& fault) {
  if (fault.signal != SIGSEGV) return;
  uint64_t data = reinterpret_cast<uint64_t>(info->si_addr);
  fault.onStackGuard = isStackGuardHit(data, static_cast<uint64_t>(machine.gregs[REG_RSP]),
                                       isRangeInOneReadableRegion(maps, data, 1));
  fault.privileged = isPrivilegedAt(maps, static_cast<uint64_t>(machine.gregs[REG_RIP]));
}

void FillModule(std::string_view maps, CrashReport& report) {
  MappedRegion region;
  report.moduleName = "?";
  if (!FindMappedRegion(maps, report.exceptionAddress, region)) return;
  if (isModuleRegion(region)) {
    report.moduleName = ModuleFileName(region);
    report.moduleBase = ModuleBase(maps, region);
  } else if (report.imageBase != 0 &&
             isInsideGuestImage(report.exceptionAddress - report.imageBase, 1)) {
    report.moduleBase = report.imageBase;  // the image is one allocation, whatever its pages
  } else {
    report.moduleBase = region.begin;
  }
}

// Page faults tell the access kind in their error code. A general-protection fault (a
// non-canonical address) tells none, so it is reported as a read of the highest address.
void FillAccess(const siginfo_t* info, const mcontext_t& machine, CrashReport& report) {
  report.hasAccess = true;
  if (static_cast<uint64_t>(machine.gregs[REG_TRAPNO]) == kTrapPageFault) {
    report.accessIsWrite =
        AccessKindOfPageFault(static_cast<uint64_t>(machine.gregs[REG_ERR])) != 0;
    report.accessAddress = reinterpret_cast<uint64_t>(info->si_addr);
  } else {
    report.accessAddress = ~0ull;
  }
}

std::string_view SlotNameOrUnknown(uint32_t slot) {
  const char* name = slotName(slot);
  return name != nullptr ? name : "?";
}

void FillGuest(CrashReport& report) {
  LastGuestCall last = lastGuestCall(currentGuestCallState());
  report.lastSlot = last.slot;
  report.slotName = SlotNameOrUnknown(last.slot);
  report.lastReturnAddress = last.returnAddress;
  report.frame = guestFrameNumber();
  report.room = CrashSafeRoomName();
}

void BuildReport(uint32_t code, std::string_view maps, const siginfo_t* info,
                 const mcontext_t& machine, CrashReport& report) {
  report.code = code;
  report.exceptionAddress = static_cast<uint64_t>(machine.gregs[REG_RIP]);
  report.instructionPointer = report.exceptionAddress;
  report.imageBase = reinterpret_cast<uint64_t>(guestImageBase());
  FillModule(maps, report);
  if (code == kAccessViolation) FillAccess(info, machine, report);
  FillGuest(report);
  report.stackCount = WalkFramePointers(maps, static_cast<uint64_t>(machine.gregs[REG_RBP]),
                                        report.stack, kMaxStackEntries);
}

// "[hh:mm:ss.mmm] [ERROR] " in local time, without the locking localtime.
void AppendLogPrefix(CrashText& line) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  long seconds = static_cast<long>(now.tv_sec % 86400) + g_setup.utcOffsetSeconds;
  seconds = ((seconds % 86400) + 86400) % 86400;
  AppendText(line, "[");
  AppendDecimalPadded(line, static_cast<uint64_t>(seconds / 3600), 2);
  AppendText(line, ":");
  AppendDecimalPadded(line, static_cast<uint64_t>(seconds / 60 % 60), 2);
  AppendText(line, ":");
  AppendDecimalPadded(line, static_cast<uint64_t>(seconds % 60), 2);
  AppendText(line, ".");
  AppendDecimalPadded(line, static_cast<uint64_t>(now.tv_nsec / 1000000), 3);
  AppendText(line, "] [ERROR] ");
}

void LogReport(std::string_view report) {
  ClearText(g_logLine);
  AppendLogPrefix(g_logLine);
  AppendText(g_logLine, report);
  AppendText(g_logLine, "\n");
  int log = logFileDescriptor();
  if (log >= 0) WriteAll(log, TextView(g_logLine));
  if (g_setup.echoToConsole) WriteAll(STDOUT_FILENO, TextView(g_logLine));
}

void WriteCrashFile(std::string_view report) {
  if (g_setup.crashFilePath[0] == '\0') return;
  int file = open(g_setup.crashFilePath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (file < 0) return;
  WriteAll(file, report);
  close(file);
}

// The box needs a display library that is anything but signal-safe, so a fresh copy of the
// runtime shows it while this process waits.
void ShowBoxInHelperProcess() {
  if (!g_setup.showBox) return;
  pid_t child = _Fork();
  if (child == 0) {
    execve("/proc/self/exe", const_cast<char* const*>(g_setup.boxArguments), environ);
    _exit(127);
  }
  if (child < 0) return;
  while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
}

void OnFault(int signal, siginfo_t* info, void* rawContext) {
  const mcontext_t& machine = static_cast<ucontext_t*>(rawContext)->uc_mcontext;
  HostFault fault = DescribeFault(signal, info, machine);
  if (CrashCodeFor(fault) == kNotReported) return PassOn(signal, info, rawContext);
  if (g_reporting.exchange(true)) WaitForTheEnd();

  std::string_view maps(g_maps, ReadProcessMaps(g_maps, sizeof g_maps));
  InspectMemory(maps, info, machine, fault);
  CrashReport report;
  BuildReport(CrashCodeFor(fault), maps, info, machine, report);
  FormatCrashReport(report, g_reportText);
  LogReport(TextView(g_reportText));
  WriteCrashFile(TextView(g_reportText));
  ShowBoxInHelperProcess();
  _exit(kCrashExitStatus);
}

long LocalUtcOffsetSeconds() {
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  return local.tm_gmtoff;
}

void PrepareSetup() {
  std::string path = logsDirectory() + "/crash.log";
  if (path.size() >= kPathCapacity) path.clear();
  memcpy(g_setup.crashFilePath, path.c_str(), path.size() + 1);
  g_setup.boxArguments[0] = "quelmar";
  g_setup.boxArguments[1] = kCrashReportBoxOption;
  g_setup.boxArguments[2] = g_setup.crashFilePath;
  g_setup.boxArguments[3] = nullptr;
  g_setup.showBox = !isNoPrompt() && isDisplayAvailable();
  g_setup.echoToConsole = logEchoesToConsole();
  g_setup.utcOffsetSeconds = LocalUtcOffsetSeconds();
  // The name table is built on first use, which allocates: never let that happen in the handler.
  slotName(0);
}

}  // namespace

void InstallCrashHandler() {
  // A second install would record our own handler as the one to pass signals on to.
  static std::atomic<bool> installed{false};
  if (installed.exchange(true)) return;
  PrepareSetup();
  InstallAlternateSignalStack();
  // A peer that goes away must not end the process through a write to its socket.
  signal(SIGPIPE, SIG_IGN);
  struct sigaction action = {};
  action.sa_sigaction = OnFault;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  // A fault while the report is being built (a bus error in the stack walk) finds its signal
  // blocked, so the kernel ends the process at once instead of re-entering a handler that would
  // wait forever for the report it interrupted.
  sigemptyset(&action.sa_mask);
  for (int signal : kFaultSignals) sigaddset(&action.sa_mask, signal);
  for (size_t i = 0; i < kFaultSignalCount; ++i) {
    sigaction(kFaultSignals[i], &action, &g_setup.previous[i]);
  }
}

void InstallAlternateSignalStack() {
  t_alternateStack.Install();
}

int ShowCrashReportBox(const char* crashFilePath) {
  ShowMessageBox(MessageKind::Error, "Quelmar Crash Report",
                 std::string("Quelmar encountered an unexpected error and wrote diagnostic "
                             "details to:\n\n") +
                     crashFilePath);
  return 0;
}

}  // namespace ps4
