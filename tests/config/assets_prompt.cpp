// The locate prompt on a terminal: the runtime asks, the user answers, and a folder chosen there
// is used and kept in the settings.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>

#include "assets_fixture.h"

namespace ps4 {
namespace {

using Clock = std::chrono::steady_clock;

// The runtime on the other side of a pseudo-terminal, so that it sees a user at a terminal.
class TerminalRun {
 public:
  TerminalRun(std::vector<std::string> command, const std::string& folder) {
    std::vector<std::string> environment =
        testing::HeadlessEnvironment({"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"});
    std::vector<char*> argv = testing::PointersOf(command);
    std::vector<char*> envp = testing::PointersOf(environment);
    child_ = forkpty(&terminal_, nullptr, nullptr, nullptr);
    if (child_ == 0) {
      if (chdir(folder.c_str()) == 0) execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
  }
  ~TerminalRun() {
    if (child_ > 0 && !exited_) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    if (terminal_ >= 0) close(terminal_);
  }

  // Reads until the transcript holds text; false at the deadline or when the output ends.
  bool WaitFor(const std::string& text) {
    while (transcript_.find(text) == std::string::npos) {
      if (!ReadSome()) return false;
    }
    return true;
  }
  void Type(const std::string& line) {
    std::string typed = line + "\n";
    ASSERT_EQ(write(terminal_, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  }
  // The exit code once the output has ended, or -1 at the deadline.
  int ExitCode() {
    while (ReadSome()) {
    }
    int status = 0;
    while (Clock::now() < deadline_) {
      if (waitpid(child_, &status, WNOHANG) == child_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      usleep(10000);
    }
    return -1;
  }
  bool Started() const { return child_ > 0; }
  const std::string& Transcript() const { return transcript_; }

 private:
  bool ReadSome() {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
    if (left.count() <= 0) return false;
    pollfd waiting = {terminal_, POLLIN, 0};
    if (poll(&waiting, 1, static_cast<int>(left.count())) <= 0) return false;
    char buffer[4096];
    ssize_t count = read(terminal_, buffer, sizeof buffer);
    if (count <= 0) return false;
    transcript_.append(buffer, static_cast<size_t>(count));
    return true;
  }

  int terminal_ = -1;
  pid_t child_ = -1;
  bool exited_ = false;
  std::string transcript_;
  Clock::time_point deadline_ = Clock::now() + std::chrono::seconds(60);
};

class LocatePrompt : public testing::TempTree {
 protected:
  std::vector<std::string> Command() {
    // The title plays its game until stopped: one frame is enough once the folder is found.
    return {OutsideCopy(), Path("EMPTY"), "--user-dir", Path("user"), "--max-frames", "1"};
  }
};

TEST_F(LocatePrompt, FolderTypedAtTheTerminalIsUsedAndStored) {
  TerminalRun run(Command(), Path("outside"));
  ASSERT_TRUE(run.Started());
  ASSERT_TRUE(run.WaitFor("[y/N] ")) << run.Transcript();
  EXPECT_NE(run.Transcript().find("Quelmar \u2014 Locate Game Files"), std::string::npos);
  EXPECT_NE(run.Transcript().find("Status: Missing 11 required file(s): eboot.bin (or "
                                  "quelmar.elf), Data\\shader_vv.sb"),
            std::string::npos);
  EXPECT_NE(run.Transcript().find("  - Data\\ (atlas, audio, fonts, shader_vv.sb, shader_p.sb)"),
            std::string::npos);
  run.Type("y");
  ASSERT_TRUE(run.WaitFor("Folder (empty to cancel): ")) << run.Transcript();
  run.Type(QUELMAR_GAME_DIR);
  EXPECT_EQ(run.ExitCode(), 0) << run.Transcript();

  std::ifstream settings(Path("user/config/settings.json"));
  std::string stored((std::istreambuf_iterator<char>(settings)), {});
  EXPECT_NE(stored.find(QUELMAR_GAME_DIR), std::string::npos) << stored;
}

TEST_F(LocatePrompt, AnsweringNoEndsTheRun) {
  TerminalRun run(Command(), Path("outside"));
  ASSERT_TRUE(run.Started());
  ASSERT_TRUE(run.WaitFor("[y/N] ")) << run.Transcript();
  run.Type("n");
  EXPECT_EQ(run.ExitCode(), 2) << run.Transcript();
  EXPECT_NE(run.Transcript().find("Asset validation failed: Missing 11 required file(s)"),
            std::string::npos);
}

}  // namespace
}  // namespace ps4
