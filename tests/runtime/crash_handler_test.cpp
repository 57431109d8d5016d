// The crash handler in a forked child of the test: every fault kind ends the process with the
// crash status and a report of its own code; signals sent from outside are left alone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "config/user_dir.h"
#include "runtime/crash.h"
#include "runtime/log.h"
#include "sanitizer_skip.h"

namespace ps4 {
namespace {

std::string ReadWhole(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

class CrashHandler : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quelmar-crash-test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory_ = pattern;
  }
  void TearDown() override {
    std::string command = "rm -rf '" + directory_ + "'";
    EXPECT_EQ(system(command.c_str()), 0);
  }

  // Runs in the death-test child: a log and crash file in our directory, then the handler.
  void Arm() const {
    setUserDirectoryOverride(directory_);
    createDirectories(logsDirectory());
    openLog(logsDirectory() + "/quelmar.log", false);
    InstallCrashHandler();
  }

  std::string CrashFile() const { return ReadWhole(directory_ + "/logs/crash.log"); }
  std::string Log() const { return ReadWhole(directory_ + "/logs/quelmar.log"); }

  std::string directory_;
};

// Deeper than any stack the test gives it.
[[gnu::noinline]] int Recurse(volatile char* previous, uint64_t depth) {
  volatile char frame[1024];
  frame[0] = previous[0];
  if (depth == 0) return frame[0];
  return Recurse(frame, depth - 1) + frame[1];
}

void* OverflowOwnStack(void*) {
  InstallAlternateSignalStack();
  volatile char start = 1;
  return reinterpret_cast<void*>(static_cast<intptr_t>(Recurse(&start, ~0ull)));
}

void OverflowAWorkerStack() {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 256 * 1024);
  pthread_t thread;
  pthread_create(&thread, &attributes, OverflowOwnStack, nullptr);
  pthread_join(thread, nullptr);
}

// A page of an empty file's mapping: the memory map lists it as readable, yet reading it is a bus
// error.
const volatile char* PageBeyondAFilesEnd(const std::string& directory) {
  std::string path = directory + "/empty";
  int file = open(path.c_str(), O_RDWR | O_CREAT, 0644);
  return static_cast<const volatile char*>(mmap(nullptr, 4096, PROT_READ, MAP_SHARED, file, 0));
}

// A null write with the frame pointer aimed at framePointer, where the report's walk starts.
void NullWriteWithFramePointer(const volatile void* framePointer) {
  asm volatile("mov %0, %%rbp\n\tmovl $1, (%1)" : : "a"(framePointer), "c"(nullptr) : "memory");
}

TEST_F(CrashHandler, HaltIsAPrivilegedInstruction) {
  EXPECT_EXIT(
      {
        Arm();
        asm volatile("hlt");
      },
      testing::ExitedWithCode(5), "");
  EXPECT_NE(CrashFile().find("Code: 0xc0000096 at "), std::string::npos) << CrashFile();
  EXPECT_EQ(CrashFile().find("Access:"), std::string::npos);
}

TEST_F(CrashHandler, TrapIsAnIllegalInstruction) {
  EXPECT_EXIT(
      {
        Arm();
        __builtin_trap();
      },
      testing::ExitedWithCode(5), "");
  EXPECT_NE(CrashFile().find("Code: 0xc000001d at "), std::string::npos) << CrashFile();
}

TEST_F(CrashHandler, AFileMappingPastItsEndIsAnInPageError) {
  EXPECT_EXIT(
      {
        Arm();
        (void)PageBeyondAFilesEnd(directory_)[0];
      },
      testing::ExitedWithCode(5), "");
  EXPECT_NE(CrashFile().find("Code: 0xc0000006 at "), std::string::npos) << CrashFile();
}

TEST_F(CrashHandler, RunningIntoTheStackGuardIsAStackOverflow) {
  EXPECT_EXIT(
      {
        Arm();
        OverflowAWorkerStack();
      },
      testing::ExitedWithCode(5), "");
  EXPECT_NE(CrashFile().find("Code: 0xc00000fd at "), std::string::npos) << CrashFile();
}

TEST_F(CrashHandler, AHostFaultNamesTheModuleAndTheLogHoldsTheSameReport) {
  EXPECT_EXIT(
      {
        Arm();
        volatile uintptr_t address = 0x18;
        *reinterpret_cast<volatile int*>(address) = 1;
      },
      testing::ExitedWithCode(5), "");
  std::string report = CrashFile();
  EXPECT_EQ(report.rfind("Quelmar Fatal Exception Report\nCode: 0xc0000005 at ", 0), 0u) << report;
  EXPECT_NE(report.find(" (test_runtime+0x"), std::string::npos) << report;
  EXPECT_NE(report.find("\nAccess: WRITE at 0x18\n"), std::string::npos) << report;
  EXPECT_NE(report.find("| Last HLE slot: 4294967295 (?) from +0x0\n"), std::string::npos)
      << report;
  EXPECT_NE(Log().find("] [ERROR] " + report), std::string::npos) << Log();
}

TEST_F(CrashHandler, ACallThroughANullPointerIsAWriteAtAddressZero) {
  EXPECT_EXIT(
      {
        Arm();
        void (*volatile function)() = nullptr;
        function();
      },
      testing::ExitedWithCode(5), "");
  EXPECT_NE(CrashFile().find("Code: 0xc0000005 at 0000000000000000 (?+0x0)\n"
                             "Access: WRITE at 0x0\n"),
            std::string::npos)
      << CrashFile();
}

// The walk meets a bus error the memory map cannot foresee; that fault is not reported again, and
// the process must end rather than wait for the report it interrupted (the alarm bounds a hang).
TEST_F(CrashHandler, AFaultWhileReportingEndsTheProcess) {
  EXPECT_EXIT(
      {
        Arm();
        alarm(10);
        NullWriteWithFramePointer(PageBeyondAFilesEnd(directory_));
      },
      testing::KilledBySignal(SIGBUS), "");
}

TEST_F(CrashHandler, ASignalSentFromOutsideIsNotAReport) {
  QUELMAR_SKIP_UNDER_ASAN("its own SIGSEGV handler reports the signal the handler passes on");
  EXPECT_EXIT(
      {
        Arm();
        raise(SIGSEGV);
      },
      testing::KilledBySignal(SIGSEGV), "");
  EXPECT_EQ(CrashFile(), "");
}

}  // namespace
}  // namespace ps4
