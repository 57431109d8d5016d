/*
 * Finds the folder where per-user files live, caches it, and gives small POSIX helpers for paths
 * and files. The folder is chosen in this order: an override set at run time, then the
 * QUELMAR_USER_DIR environment variable, then the executable's own folder when it is marked
 * portable and is writable, then the per-user data folder with "/Quelmar" appended, and last the
 * executable's folder. The first call creates config, saves and logs inside it. The override and
 * cache share one mutex, and setting an override makes the next call resolve the folder again.
 */
#include "config/user_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>

namespace ps4 {
namespace {

struct FileCloser {
  void operator()(FILE* file) const { fclose(file); }
};

// An empty cached string means nothing is resolved yet, and an empty override means none is set.
struct UserDirectoryState {
  std::mutex lock;
  std::string cached;
  std::string override;
};

UserDirectoryState& State() {
  static UserDirectoryState state;
  return state;
}

// A marker file or a config folder beside the executable both count as portable.
bool IsPortable(const std::string& executableDir) {
  return isFile(executableDir + "/portable.txt") || isDirectory(executableDir + "/config");
}

// The per-user application-data folder: $XDG_DATA_HOME, else ~/.local/share.
std::string PerUserDataDirectory() {
  std::string xdg = EnvironmentValue("XDG_DATA_HOME");
  if (!xdg.empty()) return xdg;
  std::string home = EnvironmentValue("HOME");
  if (home.empty()) return "";
  return home + "/.local/share";
}

std::string Resolve(const std::string& override) {
  if (!override.empty()) return override;
  std::string fromEnvironment = EnvironmentValue("QUELMAR_USER_DIR");
  if (!fromEnvironment.empty()) return fromEnvironment;
  std::string executableDir = executableDirectory();
  // A portable folder that cannot be written falls through to the per-user folder.
  if (IsPortable(executableDir) && canWrite(executableDir)) return executableDir;
  std::string perUser = PerUserDataDirectory();
  // With neither XDG_DATA_HOME nor HOME set, files go beside the executable.
  if (perUser.empty()) return executableDir;
  return perUser + "/Quelmar";
}

}  // namespace

std::string userDirectory() {
  UserDirectoryState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  if (!state.cached.empty()) return state.cached;
  std::string resolved = Resolve(state.override);
  // Creation results are ignored, so the folder is cached and returned even where creating a
  // subfolder failed.
  for (const char* leaf : {"/config", "/saves", "/logs"}) createDirectories(resolved + leaf);
  state.cached = resolved;
  return resolved;
}

void setUserDirectoryOverride(const std::string& path) {
  UserDirectoryState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  state.override = path;
  // The next userDirectory call resolves again and creates the subfolders at the new place.
  state.cached.clear();
}

std::string logsDirectory() {
  return userDirectory() + "/logs";
}
std::string savesDirectory() {
  return userDirectory() + "/saves";
}
std::string configDirectory() {
  return userDirectory() + "/config";
}

std::string EnvironmentValue(const char* name) {
  const char* value = getenv(name);
  return value ? value : "";
}

std::string executableDirectory() {
  char buffer[4096];
  // readlink does not write a terminator, so the length builds the string and one byte is kept
  // spare.
  ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return ".";
  std::string path(buffer, static_cast<size_t>(length));
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return path;
  // "/opt/q/bin/game" gives "/opt/q/bin", and "/game" gives "/".
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool isDirectory(const std::string& path) {
  struct stat info;
  return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool isFile(const std::string& path) {
  struct stat info;
  return !path.empty() && stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool createDirectories(const std::string& path) {
  if (path.empty()) return false;
  // Each prefix ending at a slash or at the end is made in turn: "/a/b" tries "/a" and then
  // "/a/b". mkdir failures are ignored, and only the final stat decides the result.
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i != path.size() && path[i] != '/') continue;
    std::string prefix = path.substr(0, i);
    if (!isDirectory(prefix)) mkdir(prefix.c_str(), 0755);
  }
  return isDirectory(path);
}

bool canWrite(const std::string& folder) {
  // The process id in the name keeps two running processes from sharing one probe file.
  std::string probe = folder + "/.quelmar_write_probe_" + std::to_string(getpid());
  int descriptor = open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (descriptor < 0) return false;
  close(descriptor);
  unlink(probe.c_str());
  return true;
}

std::string AbsolutePath(const std::string& path) {
  if (path.empty()) return path;
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) return path;
  std::string tidy = absolute.lexically_normal().string();
  // A trailing slash is dropped, but the root "/" is kept.
  if (tidy.size() > 1 && tidy.back() == '/') tidy.pop_back();
  return tidy;
}

FILE* openFile(const std::string& path, const char* mode) {
  if (path.empty() || mode == nullptr || *mode == '\0') return nullptr;
  FILE* file = fopen(path.c_str(), mode);
  // The host lets a folder be opened for reading; no caller can read or write one as a file.
  struct stat info;
  if (file != nullptr && fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode)) {
    fclose(file);
    errno = EISDIR;
    return nullptr;
  }
  return file;
}

std::optional<std::vector<uint8_t>> ReadRegularFile(const std::string& path, uint64_t maxBytes) {
  if (path.empty()) return std::nullopt;
  // Without O_NONBLOCK opening a FIFO waits for a writer: the type is checked on the open
  // descriptor, so nothing but a regular file is ever read.
  int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) return std::nullopt;
  std::unique_ptr<FILE, FileCloser> file(fdopen(descriptor, "rb"));
  if (!file) {
    close(descriptor);
    return std::nullopt;
  }
  struct stat info;
  if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  uint64_t size = static_cast<uint64_t>(info.st_size);
  // Empty files are refused as well as files over the limit.
  if (size == 0 || size > maxBytes) return std::nullopt;
  std::vector<uint8_t> bytes(size);
  // A short read gives nullopt; after fdopen, FileCloser closes the file on every return.
  if (fread(bytes.data(), 1, size, file.get()) != size) return std::nullopt;
  return bytes;
}

}  // namespace ps4
