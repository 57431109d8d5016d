#include "runtime/log.h"

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace ps4 {
namespace {

constexpr size_t kMessageCapacity = 4096;
constexpr size_t kLineCapacity = 4352;

struct LogSink {
  std::mutex lock;
  int file = -1;
  bool echo = false;
  std::string path;
  // Mirrors `file` for the crash handler, which must not take the lock.
  std::atomic<int> crashDescriptor{-1};
};

LogSink& Sink() {
  static LogSink sink;
  return sink;
}

// The file is written with write(2) directly, so every line is on disk as soon as it returns.
// Write errors are ignored by design.
void WriteLocked(LogSink& sink, const char* bytes, size_t length) {
  if (sink.file >= 0) WriteAll(sink.file, {bytes, length});
  if (sink.echo) {
    fflush(stdout);
    WriteAll(STDOUT_FILENO, {bytes, length});
  }
}

// Every line already reached the kernel through write(2), so the file is complete once the process
// ends; a disk sync here would add a journal commit, often milliseconds, to every exit.
void CloseLocked(LogSink& sink) {
  if (sink.file < 0) return;
  sink.crashDescriptor.store(-1);
  close(sink.file);
  sink.file = -1;
}

}  // namespace

void openLog(const std::string& path, bool echo) {
  LogSink& sink = Sink();
  std::lock_guard<std::mutex> guard(sink.lock);
  sink.echo = echo;
  sink.path = path;
  CloseLocked(sink);
  if (path.empty()) return;
  sink.file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  sink.crashDescriptor.store(sink.file);
}

void logMessage(const char* level, const char* format, ...) {
  char message[kMessageCapacity];
  va_list args;
  va_start(args, format);
  int formatted = vsnprintf(message, sizeof message, format, args);
  va_end(args);
  if (formatted < 0) return;

  struct timeval now;
  gettimeofday(&now, nullptr);
  struct tm local;
  localtime_r(&now.tv_sec, &local);
  char line[kLineCapacity];
  int length = snprintf(line, sizeof line, "[%02u:%02u:%02u.%03u] [%-5s] %s\n",
                        static_cast<unsigned>(local.tm_hour), static_cast<unsigned>(local.tm_min),
                        static_cast<unsigned>(local.tm_sec),
                        static_cast<unsigned>(now.tv_usec / 1000), level ? level : "INFO", message);
  if (length < 0) return;
  size_t bytes =
      static_cast<size_t>(length) < sizeof line ? static_cast<size_t>(length) : sizeof line - 1;

  LogSink& sink = Sink();
  std::lock_guard<std::mutex> guard(sink.lock);
  WriteLocked(sink, line, bytes);
}

void logRaw(const char* bytes, size_t length) {
  if (bytes == nullptr || length == 0) return;
  LogSink& sink = Sink();
  std::lock_guard<std::mutex> guard(sink.lock);
  WriteLocked(sink, bytes, length);
}

void closeLog() {
  LogSink& sink = Sink();
  std::lock_guard<std::mutex> guard(sink.lock);
  CloseLocked(sink);
}

bool WriteAll(int descriptor, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = write(descriptor, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

int logFileDescriptor() {
  return Sink().crashDescriptor.load();
}

bool logEchoesToConsole() {
  LogSink& sink = Sink();
  std::lock_guard<std::mutex> guard(sink.lock);
  return sink.echo;
}

void consolePrint(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vprintf(format, args);
  va_end(args);
}

void consoleFlush() {
  fflush(stdout);
}

}  // namespace ps4
