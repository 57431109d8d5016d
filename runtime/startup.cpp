#include "runtime/startup.h"

#include <malloc.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "audio/ngs2.h"
#include "config/assets.h"
#include "config/settings.h"
#include "config/user_dir.h"
#include "guest/entry.h"
#include "guest/files.h"
#include "guest/loader.h"
#include "guest/title.h"
#include "input/pad.h"
#include "runtime/crash.h"
#include "runtime/log.h"
#include "runtime/message_box.h"
#include "runtime/options.h"
#include "ui/overlay.h"

namespace ps4 {
namespace {

pthread_t g_mainThread;

// Standard output is usable when it is an open descriptor of a known type.
bool isStandardOutputUsable() {
  struct stat info;
  if (fstat(STDOUT_FILENO, &info) != 0) return false;
  return S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode) || S_ISREG(info.st_mode) ||
         S_ISSOCK(info.st_mode);
}

// On Linux there is no console to attach or create, so the console is in use exactly when
// standard output already was usable. Output then shows at once: unbuffered, a console-channel
// line printed just before a crash or an exit without flushing still reaches it.
bool SetUpConsole(const StartupOptions& options, bool standardOutputUsable) {
  if (options.console || standardOutputUsable) setvbuf(stdout, nullptr, _IONBF, 0);
  return standardOutputUsable;
}

std::string ChooseCandidateFolder(const StartupOptions& options) {
  if (!options.assetsPath.empty()) return options.assetsPath;
  return options.positionalPath;
}

void ShowLoadError(const std::string& path) {
  ShowMessageBox(MessageKind::Error, "Quelmar \u2014 Load Error",
                 "Failed to load or parse guest executable:\n" + path +
                     "\n\nEnsure eboot.bin is a decrypted PS4 SELF or valid ELF image.");
}

// The title only ever compares the canary with itself; a fresh value per run with a zero low
// byte (so string overflows cannot reproduce it) serves better than a fixed one.
uint64_t MakeStackGuardCanary() {
  std::random_device device;
  uint64_t value = (static_cast<uint64_t>(device()) << 32) | device();
  return value & ~0xFFull;
}

void WriteImagePointer(uint64_t offset, uint64_t value) {
  if (!isInsideGuestImage(offset, sizeof value)) return;
  memcpy(guestImageBase() + offset, &value, sizeof value);
}

bool SetUpStackGuard() {
  void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) return false;
  uint64_t canary = MakeStackGuardCanary();
  memcpy(page, &canary, sizeof canary);
  WriteImagePointer(title::kStackGuardPointer, reinterpret_cast<uint64_t>(page));
  return true;
}

// The process arguments as the title's entry expects them, in one page that outlives the run.
void* BuildGuestArgumentBlock() {
  static const char kProgramName[] = "quelmar";
  static const char kLanguage[] = "LANG=en_US.UTF-8";
  static const char kHome[] = "HOME=/app0";
  void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) return nullptr;
  uint64_t* block = static_cast<uint64_t*>(page);
  block[0] = 1;
  block[1] = reinterpret_cast<uint64_t>(kProgramName);
  block[2] = 0;
  block[3] = reinterpret_cast<uint64_t>(kLanguage);
  block[4] = reinterpret_cast<uint64_t>(kHome);
  block[5] = 0;
  return page;
}

AssetVerification LocateAndVerify(const StartupOptions& options) {
  AssetVerification assets = LocateGameFiles(ChooseCandidateFolder(options));
  if (!assets.valid && !options.noPrompt && !options.verifyOnly) {
    assets = RunLocatePrompt(assets);
  }
  return assets;
}

// Online play may resume a match handed over from an earlier process here; until it exists,
// nothing refuses the boot.
bool RunPreBootHook() {
  return true;
}

int LoadAndEnterGuest(const StartupOptions& options, const AssetVerification& assets) {
  if (!loadGuestImage(assets.executablePath)) {
    logMessage("ERROR", "Failed to load guest executable: %s", assets.executablePath.c_str());
    if (!options.noPrompt) ShowLoadError(assets.executablePath);
    ExitAfterStartup(1);
  }
  logMessage("INFO", "image   base=%p span=0x%llx entry=0x%llx (%s)",
             static_cast<void*>(guestImageBase()),
             static_cast<unsigned long long>(guestImageSpan()),
             static_cast<unsigned long long>(guestImage().entry), assets.executablePath.c_str());
  logMessage("INFO", "relocs  %zu applied", applyRelocations());
  if (!SetUpStackGuard()) logMessage("WARN", "stack guard page could not be allocated");
  logMessage("INFO", "imports %zu slots wired to stubs", wireImports());

  const char* probeOnly = getenv("QUELMAR_PROBE_ONLY");
  if (probeOnly && *probeOnly) {
    logMessage("INFO", "probe only, exiting cleanly");
    ExitAfterStartup(0);
  }

  InstallCrashHandler();
  SetMixerStatisticsSource(TakeAudioStatistics);
  if (options.hasCallOffset) {
    std::optional<uint64_t> result = CallGuestAt(options.callOffset);
    if (!result) ExitAfterStartup(1);
    logMessage("INFO", "callAt 0x%llx returned 0x%llx",
               static_cast<unsigned long long>(options.callOffset),
               static_cast<unsigned long long>(*result));
    ExitAfterStartup(0);
  }

  void* argumentBlock = BuildGuestArgumentBlock();
  if (argumentBlock == nullptr) ExitAfterStartup(1);
  const char* watchdog = getenv("QUELMAR_WATCHDOG");
  uint32_t watchdogMs = watchdog ? ParseUnsigned32(watchdog) : 0;
  if (watchdogMs != 0) StartWatchdog(watchdogMs);

  StartInput();
  ui::InstallOverlay();
  logMessage("INFO", "entering guest 0x%llx", static_cast<unsigned long long>(guestImage().entry));
  if (!RunPreBootHook()) ExitAfterStartup(1);
  return RunGuestSupervised(argumentBlock);
}

}  // namespace

bool isMainThread() {
  return pthread_equal(pthread_self(), g_mainThread) != 0;
}
pthread_t MainThreadHandle() {
  return g_mainThread;
}

void ExitAfterStartup(int code) {
  FlushGuestFiles();
  closeLog();
  fflush(stdout);
  _exit(code);
}

// glibc raises its mmap threshold to the size of each mapped block freed (up to 32 MiB) and its
// trim threshold to twice that. Once the UI atlas's 8 MiB image was freed, the heap kept up to
// 16 MiB of freed memory, the graphics driver's per-frame blocks among it, for the rest of the run.
void FixHeapThresholds() {
  constexpr int kThresholdBytes = 128 << 10;
  mallopt(M_MMAP_THRESHOLD, kThresholdBytes);
  mallopt(M_TRIM_THRESHOLD, kThresholdBytes);
}

int RunRuntime(int argc, char** argv) {
  FixHeapThresholds();
  bool standardOutputUsable = isStandardOutputUsable();
  g_mainThread = pthread_self();

  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  StartupOptions options = ParseOptions(arguments);
  ExportOptionVariables(options);
  SetNoPrompt(options.noPrompt);
  bool consoleInUse = SetUpConsole(options, standardOutputUsable);

  if (!options.userDirectory.empty()) setUserDirectoryOverride(options.userDirectory);
  openLog(logsDirectory() + "/quelmar.log", consoleInUse);
  logMessage("INFO", "Quelmar Linux x64 Runtime starting (userDir=%s)", userDirectory().c_str());
  if (!options.optionError.empty()) {
    logMessage("ERROR", "%s", options.optionError.c_str());
    if (!consoleInUse) fprintf(stderr, "%s\n", options.optionError.c_str());
    ExitAfterStartup(1);
  }

  LoadSettingsAtStartup();
  if (!options.lobbyUrl.empty()) SetSettingsLobbyUrl(options.lobbyUrl);

  AssetVerification assets = LocateAndVerify(options);
  if (options.verifyOnly) {
    logMessage("INFO", "[verify] valid=%d summary=%s", assets.valid ? 1 : 0,
               assets.summary.c_str());
    ExitAfterStartup(assets.valid ? 0 : 2);
  }
  if (!assets.valid) {
    logMessage("ERROR", "Asset validation failed: %s", assets.summary.c_str());
    ExitAfterStartup(2);
  }
  // Stored absolute: a later run may start in another folder.
  std::string storedFolder = AbsolutePath(assets.gameFolder);
  if (storedFolder != SettingsAssetPath()) {
    SetSettingsAssetPath(storedFolder);
    SaveSettings();
  }
  SetApp0Root(assets.gameFolder);
  return LoadAndEnterGuest(options, assets);
}

}  // namespace ps4
