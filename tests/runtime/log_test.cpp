/*
 * Tests the log: openLog sends lines to a file and may echo them to standard output, logMessage
 * writes a timestamped line with a padded level, logRaw writes bytes as given, and closeLog stops
 * file output. The fixture keeps the file in a scratch folder and closes the log in TearDown,
 * while StdoutCapture points descriptor 1 at a file so echoed output can be read back.
 */
#include "runtime/log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "scratch_folder.h"

namespace ps4 {
namespace {

// "[hh:mm:ss.mmm] [LEVEL] message\n" with the level padded to five characters.
const std::regex kLinePattern(R"(\[(\d\d):(\d\d):(\d\d)\.(\d\d\d)\] \[(INFO |WARN |ERROR)\] (.*))");

// getline drops the empty piece after a final newline, so text ending in a newline yields exactly
// one entry per line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// Sends standard output to a file while alive.
class StdoutCapture {
 public:
  explicit StdoutCapture(const std::string& path) {
    // Flushing first keeps output buffered before the capture out of the file; the flush in the
    // destructor keeps echoed output in it.
    fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Descriptor 1 keeps the file open after the extra descriptor is closed.
    dup2(file, STDOUT_FILENO);
    close(file);
  }
  ~StdoutCapture() {
    fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
  }

 private:
  int saved_;
};

class LogTest : public ::testing::Test {
 protected:
  // Runs even when an assertion ends a test early, so no test leaves the log open for the next.
  void TearDown() override { closeLog(); }
  void Open(bool echo = false) { openLog(scratch_.path() + "/quelmar.log", echo); }
  std::string LogText() const { return scratch_.Read("quelmar.log"); }

  test::ScratchFolder scratch_;
};

struct LevelCase {
  const char* level;
  const char* field;
};

class LogLevelTest : public LogTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(LogLevelTest, LineHasTimeLevelAndMessage) {
  Open();
  logMessage(GetParam().level, "[hle] %s=%d", "slot", 42);
  closeLog();

  std::string text = LogText();
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  std::smatch match;
  // The trailing newline is cut because the pattern's final .* does not match it.
  std::string line = text.substr(0, text.size() - 1);
  ASSERT_TRUE(std::regex_match(line, match, kLinePattern)) << line;
  EXPECT_LT(std::stoi(match[1]), 24);
  EXPECT_LT(std::stoi(match[2]), 60);
  // The bound of 61 allows a leap second.
  EXPECT_LT(std::stoi(match[3]), 61);
  EXPECT_EQ(match[5], GetParam().field);
  EXPECT_EQ(match[6], "[hle] slot=42");
}

// A null level is written as INFO.
INSTANTIATE_TEST_SUITE_P(Log, LogLevelTest,
                         ::testing::Values(LevelCase{"INFO", "INFO "}, LevelCase{"WARN", "WARN "},
                                           LevelCase{"ERROR", "ERROR"},
                                           LevelCase{nullptr, "INFO "}));

TEST_F(LogTest, LongMessageIsCutAt4095Bytes) {
  Open();
  std::string message(10000, 'x');
  logMessage("INFO", "%s", message.c_str());
  closeLog();

  std::string text = LogText();
  size_t start = text.find("] x");
  ASSERT_NE(start, std::string::npos);
  // start + 2 skips "] ", so the 10000-byte message arrives cut to 4095 bytes, followed by the
  // newline.
  EXPECT_EQ(text.substr(start + 2), std::string(4095, 'x') + "\n");
}

TEST_F(LogTest, ConcurrentLinesStayWhole) {
  constexpr int kThreads = 4;
  constexpr int kLinesPerThread = 300;
  Open();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      // Each thread writes a different length (500, 600, 700 or 800) and letter, so a line mixing
      // two writes fails the exact comparison below.
      std::string body(500 + 100 * t, static_cast<char>('a' + t));
      for (int i = 0; i < kLinesPerThread; ++i) logMessage("INFO", "%d %s", t, body.c_str());
    });
  }
  for (std::thread& thread : threads) thread.join();
  closeLog();

  std::vector<std::string> lines = Lines(LogText());
  ASSERT_EQ(lines.size(), size_t{kThreads * kLinesPerThread});
  std::vector<int> perThread(kThreads, 0);
  for (const std::string& line : lines) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, kLinePattern)) << line.substr(0, 80);
    std::string message = match[6];
    int t = message[0] - '0';
    ASSERT_TRUE(t >= 0 && t < kThreads) << message.substr(0, 20);
    EXPECT_EQ(message, std::to_string(t) + " " + std::string(500 + 100 * t, 'a' + t));
    ++perThread[t];
  }
  EXPECT_EQ(perThread, std::vector<int>(kThreads, kLinesPerThread));
}

TEST_F(LogTest, RawBytesGoUnchangedAndEmptyInputIsIgnored) {
  Open();
  logRaw("guest says", 10);
  // A null pointer or zero length writes nothing; raw bytes get no newline, so the WARN line
  // continues the raw text and the file holds one line.
  logRaw(nullptr, 5);
  logRaw("ignored", 0);
  logMessage("WARN", "next");
  closeLog();

  std::string text = LogText();
  EXPECT_EQ(text.rfind("guest says[", 0), 0u) << text;
  EXPECT_EQ(Lines(text).size(), 1u);
}

TEST_F(LogTest, NothingReachesTheFileAfterClose) {
  Open();
  logMessage("INFO", "before");
  EXPECT_GE(logFileDescriptor(), 0);
  closeLog();
  EXPECT_EQ(logFileDescriptor(), -1);
  logMessage("INFO", "after");
  logRaw("raw", 3);

  std::string text = LogText();
  EXPECT_NE(text.find("before"), std::string::npos);
  EXPECT_EQ(text.find("after"), std::string::npos);
  EXPECT_EQ(text.find("raw"), std::string::npos);
}

TEST_F(LogTest, SecondOpenTruncatesItsFileAndLeavesTheFirst) {
  Open();
  logMessage("INFO", "first");
  scratch_.Write("second.log", std::string("stale content\n"));
  // Opening a second file while one is open truncates the new file, and the first keeps only its
  // earlier line.
  openLog(scratch_.path() + "/second.log", false);
  logMessage("INFO", "second");
  closeLog();

  EXPECT_EQ(Lines(LogText()).size(), 1u);
  EXPECT_NE(LogText().find("first"), std::string::npos);
  std::string second = scratch_.Read("second.log");
  EXPECT_EQ(second.find("stale"), std::string::npos);
  EXPECT_NE(second.find("second"), std::string::npos);
}

TEST_F(LogTest, EchoReachesStandardOutputEvenAfterClose) {
  {
    StdoutCapture capture(scratch_.path() + "/stdout.txt");
    Open(/*echo=*/true);
    logMessage("INFO", "echoed");
    closeLog();
    // Echo chosen at open still applies after closeLog, so this line reaches standard output but
    // not the file.
    logMessage("INFO", "after close");
    // Reopening with an empty path and echo off stops the echo.
    openLog("", false);
    logMessage("INFO", "silent");
  }
  std::string out = scratch_.Read("stdout.txt");
  EXPECT_NE(out.find("] echoed\n"), std::string::npos);
  EXPECT_NE(out.find("] after close\n"), std::string::npos);
  EXPECT_EQ(out.find("silent"), std::string::npos);
  EXPECT_EQ(LogText().find("after close"), std::string::npos);
}

}  // namespace
}  // namespace ps4
