// The lobby request where it meets the outside: certificate checks against an openssl test
// server, name resolution without any network, and the warning for plain http.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "config/settings.h"
#include "http_fixture.h"
#include "lobby_request_fixture.h"
#include "net/lobby_client.h"
#include "runtime/log.h"
#include "runtime_process.h"
#include "scratch_folder.h"

namespace ps4::net {
namespace {

// Runs openssl with the arguments in the folder; the empty text on success, else why not.
std::string Openssl(const std::string& folder, std::vector<std::string> arguments) {
  test::ProcessRun run = test::RunProcess({.program = "openssl",
                                           .arguments = std::move(arguments),
                                           .folder = folder,
                                           .timeLimitSeconds = 60});
  return run.exitCode == 0 ? "" : run.output.empty() ? "openssl failed" : run.output;
}

// An EC key and certificate named `name`, self-signed or signed by the test CA.
std::string MakeCertificate(const std::string& folder, const std::string& name,
                            const std::string& altName, bool signedByCa) {
  std::vector<std::string> arguments = {
      "req",         "-x509",       "-newkey",
      "ec",          "-pkeyopt",    "ec_paramgen_curve:prime256v1",
      "-nodes",      "-days",       "2",
      "-keyout",     name + ".key", "-out",
      name + ".pem", "-subj",       "/CN=" + name};
  if (!altName.empty()) {
    arguments.insert(arguments.end(), {"-addext", "subjectAltName=" + altName, "-addext",
                                       "basicConstraints=critical,CA:FALSE"});
  }
  if (signedByCa) arguments.insert(arguments.end(), {"-CA", "ca.pem", "-CAkey", "ca.key"});
  return Openssl(folder, arguments);
}

bool CanConnect(uint16_t port) {
  int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  bool connected = connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(probe);
  return connected;
}

// `openssl s_server` answering every connection on a loopback port with a 200 status page,
// ended when the test ends.
class TlsServer {
 public:
  TlsServer(const std::string& folder, const std::string& name) {
    port_ = test::ClosedLoopbackPort();
    std::vector<std::string> command = {"openssl", "s_server",
                                        "-quiet",  "-www",
                                        "-accept", "127.0.0.1:" + std::to_string(port_),
                                        "-cert",   folder + "/" + name + ".pem",
                                        "-key",    folder + "/" + name + ".key"};
    std::vector<char*> argv = test::PointersOf(command);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid_, "openssl", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    for (int i = 0; i < 200 && pid_ > 0 && !CanConnect(port_); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~TlsServer() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  bool ready() const { return pid_ > 0 && CanConnect(port_); }
  uint16_t port() const { return port_; }

 private:
  pid_t pid_ = -1;
  uint16_t port_ = 0;
};

TEST_F(LobbyRequest, CertificatesAreVerified) {
  test::ScratchFolder folder;
  std::string made =
      Openssl(folder.path(), {"req", "-x509", "-newkey", "ec", "-pkeyopt",
                              "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-keyout",
                              "ca.key", "-out", "ca.pem", "-subj", "/CN=Quelmar Test CA"});
  if (made.starts_with("cannot start")) GTEST_SKIP() << "no openssl command: " << made;
  ASSERT_EQ(made, "");
  ASSERT_EQ(MakeCertificate(folder.path(), "good", "IP:127.0.0.1", true), "");
  ASSERT_EQ(MakeCertificate(folder.path(), "wrongname", "DNS:elsewhere.example", true), "");
  ASSERT_EQ(MakeCertificate(folder.path(), "unknownca", "IP:127.0.0.1", false), "");

  struct Case {
    const char* certificate;
    bool trustTestCa;
    const char* expected;  // the status, or the end of the error text
  };
  const Case cases[] = {
      {"good", false, "network error 12175)"},
      {"unknownca", true, "network error 12175)"},
      {"wrongname", true, "network error 12175)"},
      {"good", true, "200"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.certificate) + (c.trustTestCa ? " with the test CA" : ""));
    TlsServer server(folder.path(), c.certificate);
    ASSERT_TRUE(server.ready()) << "openssl s_server did not start";
    if (c.trustTestCa) {
      setenv("QUELMAR_CA_FILE", (folder.path() + "/ca.pem").c_str(), 1);
    } else {
      unsetenv("QUELMAR_CA_FILE");
    }
    std::string url = "https://127.0.0.1:" + std::to_string(server.port());
    SetSettingsLobbyUrl(url);
    LobbyResponse response = SendLobbyRequest("GET", "/api/rooms?available=1", "");
    std::string outcome = response.ok ? std::to_string(response.status) : response.error;
    EXPECT_TRUE(outcome.ends_with(c.expected)) << outcome;
    EXPECT_TRUE(response.ok || outcome.starts_with("Lobby server unreachable (" + url + ";"));
  }
}

// Runs in a network namespace of its own (see below), where no name can resolve.
TEST_F(LobbyRequest, DISABLED_NameLookupWithoutANetwork) {
  SetSettingsLobbyUrl("http://lobby.example.com:27880");
  LobbyResponse response = SendLobbyRequest("GET", "/api/rooms", "");
  EXPECT_FALSE(response.ok);
  EXPECT_EQ(response.error,
            "DNS could not find lobby.example.com. Check your connection or retry after DNS "
            "updates. (network error 12007)");
}

TEST_F(LobbyRequest, NameLookupFailsWithoutANetwork) {
  std::error_code error;
  std::string self = std::filesystem::read_symlink("/proc/self/exe", error).string();
  ASSERT_FALSE(error) << error.message();
  test::ProcessRun probe = test::RunProcess({.program = "unshare", .arguments = {"-n", "true"}});
  if (probe.exitCode != 0) GTEST_SKIP() << "unshare -n is not available here: " << probe.output;
  test::ProcessRun run = test::RunProcess(
      {.program = "unshare",
       .arguments = {"-n", self, "--gtest_also_run_disabled_tests",
                     "--gtest_filter=LobbyRequest.DISABLED_NameLookupWithoutANetwork"},
       .timeLimitSeconds = 60});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
}

size_t CountOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST_F(LobbyRequest, PlainHttpToAnotherHostWarnsOncePerUrl) {
  test::ScratchFolder folder;
  std::string log = folder.path() + "/quelmar.log";
  openLog(log, false);
  test::HttpFixture loopback({test::HttpReply(200, "{}")});
  const char* urls[] = {"http://x.invalid", "http://x.invalid", "https://y.invalid",
                        "http://z.invalid:8080", "http://z.invalid:8080"};
  for (const char* url : urls) {
    SetSettingsLobbyUrl(url);
    EXPECT_TRUE(SendLobbyRequest("GET", "/api/rooms", "").error.ends_with("(network error 12007)"));
  }
  SetSettingsLobbyUrl(loopback.Url());
  EXPECT_TRUE(SendLobbyRequest("GET", "/api/rooms", "").ok);
  closeLog();
  std::string text = test::ReadFile(log);
  EXPECT_EQ(CountOf(text,
                    "[WARN ] [netplay] lobby server URL uses plain http: room tokens and "
                    "match keys travel unencrypted\n"),
            2u)
      << text;
}

}  // namespace
}  // namespace ps4::net
