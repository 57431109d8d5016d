// Runs a program (the runtime binary unless told otherwise) the way the tests need it: headless,
// stdin from /dev/null, standard output and error captured together, killed at a time limit.
// Plus the whole-file read and write the tests use around such runs.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace ps4::test {

inline const std::string kRuntimeBinaryPath = QUELMAR_BIN_DIR + "/quelmar";
inline const char* const kRuntimeBinary = kRuntimeBinaryPath.c_str();

// Every member has an initializer so that a designated-initializer call may leave any of them
// out without a missing-initializer warning.
struct ProcessOptions {
  std::string program = kRuntimeBinary;  // a path, or a name looked up in PATH
  std::vector<std::string> arguments{};
  std::vector<std::string> environment{};  // NAME=VALUE entries over the headless base
  std::string folder{};                    // working folder; empty keeps the test's own
  int timeLimitSeconds = 60;
  // When set, the child gets signalToSend once watchedFile holds a line containing signalOnText.
  std::string watchedFile{};
  std::string signalOnText{};
  int signalToSend = SIGTERM;
};

struct ProcessRun {
  int exitCode = -1;       // the exit status when the program ended by itself, else -1
  int signal = 0;          // the signal that ended it, 0 when it exited
  bool timedOut = false;   // killed at the time limit (signal is then SIGKILL)
  bool signalled = false;  // signalToSend went out after the watched text appeared
  std::string output;      // standard output and error as written, or why the start failed
};

// Sets entry ("NAME=VALUE") in environment, replacing an entry of the same name: a later
// duplicate would be invisible to getenv, which stops at the first match.
inline void SetEnvironmentEntry(std::vector<std::string>& environment, const std::string& entry) {
  std::string prefix = entry.substr(0, entry.find('=') + 1);
  std::erase_if(environment, [&](const std::string& old) { return old.starts_with(prefix); });
  environment.push_back(entry);
}

// The test's environment without the runtime's QUELMAR_ switches and without a display, with
// SDL's offscreen video and dummy audio, then extra on top.
inline std::vector<std::string> HeadlessEnvironment(const std::vector<std::string>& extra = {}) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view text = *entry;
    bool dropped = text.starts_with("QUELMAR_") || text.starts_with("DISPLAY=") ||
                   text.starts_with("WAYLAND_DISPLAY=");
    if (!dropped) environment.emplace_back(text);
  }
  SetEnvironmentEntry(environment, "SDL_VIDEODRIVER=offscreen");
  SetEnvironmentEntry(environment, "SDL_AUDIODRIVER=dummy");
  for (const std::string& entry : extra) SetEnvironmentEntry(environment, entry);
  return environment;
}

// The null-terminated pointer array exec wants; texts must outlive it.
inline std::vector<char*> PointersOf(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

inline std::string ReadDescriptor(int descriptor) {
  std::string text;
  char buffer[65536];
  ssize_t length;
  for (off_t at = 0; (length = pread(descriptor, buffer, sizeof buffer, at)) > 0; at += length) {
    text.append(buffer, static_cast<size_t>(length));
  }
  return text;
}

inline std::string ReadFile(const std::filesystem::path& path);

// waitpid without blocking past deadline: the child once reaped, 0 while it still runs at the
// deadline, -1 on failure. Meanwhile it sends the signal the options ask for, once.
inline pid_t WaitUntil(pid_t child, std::chrono::steady_clock::time_point deadline, int& status,
                       const ProcessOptions& options, ProcessRun& run) {
  for (;;) {
    pid_t reaped = waitpid(child, &status, WNOHANG);
    if (reaped != 0 && !(reaped < 0 && errno == EINTR)) return reaped;
    if (std::chrono::steady_clock::now() >= deadline) return 0;
    if (!options.signalOnText.empty() && !run.signalled &&
        ReadFile(options.watchedFile).find(options.signalOnText) != std::string::npos) {
      run.signalled = kill(child, options.signalToSend) == 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// The same wait for a child that needs no signal.
inline pid_t WaitUntil(pid_t child, std::chrono::steady_clock::time_point deadline, int& status) {
  ProcessRun run;
  return WaitUntil(child, deadline, status, ProcessOptions{}, run);
}

// The child leads a process group of its own so that the time limit also ends any helper
// process it started. Output goes to an anonymous file rather than a pipe: nothing has to drain
// it while the child runs.
inline ProcessRun RunProcess(const ProcessOptions& options) {
  ProcessRun run;
  std::vector<std::string> command = {options.program};
  command.insert(command.end(), options.arguments.begin(), options.arguments.end());
  std::vector<std::string> environment = HeadlessEnvironment(options.environment);
  std::vector<char*> argv = PointersOf(command);
  std::vector<char*> envp = PointersOf(environment);
  int output = memfd_create("quelmar-test-output", MFD_CLOEXEC);
  if (output < 0) {
    run.output = std::string("memfd_create failed: ") + strerror(errno);
    return run;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output, STDERR_FILENO);
  if (!options.folder.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, options.folder.c_str());
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t child = -1;
  int spawned = posix_spawnp(&child, options.program.c_str(), &actions, &attributes, argv.data(),
                             envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    close(output);
    run.output = "cannot start " + options.program + ": " + strerror(spawned);
    return run;
  }

  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeLimitSeconds);
  pid_t reaped = WaitUntil(child, deadline, status, options, run);
  if (reaped == 0) {
    run.timedOut = true;
    kill(-child, SIGKILL);
    reaped = waitpid(child, &status, 0);
  }
  if (reaped == child && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  if (reaped == child && WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  run.output = ReadDescriptor(output);
  close(output);
  return run;
}

// The whole file, or an empty text when it cannot be read.
inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes bytes as the whole file, creating its folders first.
inline bool WriteFile(const std::filesystem::path& path, std::string_view bytes) {
  std::error_code ignored;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ignored);
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return out.good();
}

}  // namespace ps4::test
