/*
 * Asks the user for the game folder. With a display and zenity on PATH, it spawns zenity's folder
 * chooser with standard output piped back and reads the chosen path. Otherwise, when standard
 * input is a terminal, it prompts on stderr and reads one line. Both answers go through
 * ExistingFolder, which trims line endings and accepts only an existing directory.
 */
#include "config/folder_picker.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "config/user_dir.h"
#include "runtime/message_box.h"
#include "runtime/options.h"

extern char** environ;

namespace ps4 {
namespace {

constexpr char kPickerTitle[] =
    "Select Quelmar (QLMR04242) Game Folder (containing eboot.bin and Data\\)";

// PATH is split on ':' and an empty entry means ".". For example, "/usr/bin::/bin" tries
// "/usr/bin", "." and "/bin". Using start <= size also checks the empty entry after a trailing
// colon. An unset PATH checks only ".".
bool isOnPath(const std::string& program) {
  const char* path = getenv("PATH");
  std::string folders = path ? path : "";
  size_t start = 0;
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    std::string folder = end == start ? "." : folders.substr(start, end - start);
    if (access((folder + "/" + program).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

std::string ReadAll(int descriptor) {
  std::string text;
  char buffer[4096];
  ssize_t count;
  while ((count = read(descriptor, buffer, sizeof buffer)) > 0) text.append(buffer, count);
  return text;
}

std::optional<std::string> ExistingFolder(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (text.empty() || !isDirectory(text)) return std::nullopt;
  return text;
}

// zenity prints the chosen folder on its standard output and exits 0; any other exit is a cancel.
// It is started directly, never through a shell, so nothing in the title is interpreted.
std::optional<std::string> PickWithZenity() {
  int output[2];
  if (pipe(output) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, output[0]);
  std::string titleOption = std::string("--title=") + kPickerTitle;
  char* arguments[] = {const_cast<char*>("zenity"), const_cast<char*>("--file-selection"),
                       const_cast<char*>("--directory"), titleOption.data(), nullptr};
  pid_t child;
  int spawned = posix_spawnp(&child, "zenity", &actions, nullptr, arguments, environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write end before reading. Otherwise the pipe never reaches end of file
  // and ReadAll blocks after zenity exits.
  close(output[1]);
  // The output is read before waiting, so a long output cannot fill the pipe and stall the child.
  std::string chosen = spawned == 0 ? ReadAll(output[0]) : "";
  close(output[0]);
  if (spawned != 0) return std::nullopt;
  int status = 0;
  // Retries the wait when a signal interrupts it.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return ExistingFolder(chosen);
}

std::optional<std::string> PickOnConsole() {
  fprintf(stderr, "%s\nFolder (empty to cancel): ", kPickerTitle);
  std::string answer;
  if (!std::getline(std::cin, answer)) return std::nullopt;
  std::optional<std::string> folder = ExistingFolder(answer);
  // An empty answer is a silent cancel. A non-empty answer that is not a folder is reported and
  // also returns nothing, with no second prompt.
  if (!folder && !answer.empty()) fprintf(stderr, "Not an existing folder: %s\n", answer.c_str());
  return folder;
}

}  // namespace

std::optional<std::string> PickGameFolder() {
  // The checks run in order: prompting off, then a desktop chooser, then a terminal. Without any
  // of these nothing is asked.
  if (isNoPrompt()) return std::nullopt;
  if (isDisplayAvailable() && isOnPath("zenity")) return PickWithZenity();
  if (isatty(STDIN_FILENO)) return PickOnConsole();
  return std::nullopt;
}

}  // namespace ps4
