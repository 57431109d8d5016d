// The quelmar-lobby binary end to end over loopback: the listening line, the version rule, a
// whole match start, what never reaches the log, HTTPS and a clean stop on SIGTERM.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/runtime_process.h"
#include "tests/scratch_folder.h"
#include "tests/server/lobby_match.h"

namespace ps4::server::test {
namespace {

TEST(LobbyServerApi, ListsAnswersVersionsAndStartsOneSessionForBoth) {
  LobbyProcess lobby;
  ASSERT_TRUE(lobby.Ready()) << lobby.Output();

  HttpAnswer empty = HttpRequest(lobby.httpPort, "GET", "/api/rooms?available=1");
  EXPECT_EQ(empty.status, 200);
  EXPECT_EQ(empty.body, "{\"rooms\":[]}");
  EXPECT_NE(empty.headers.find("Content-Type: application/json"), std::string::npos);
  HttpAnswer noVersion = HttpRequest(lobby.httpPort, "GET", "/api/rooms?available=1", {});
  EXPECT_EQ(noVersion.status, 426);
  EXPECT_TRUE(JsonOf(noVersion).contains("error"));

  LiveMatch match = StartLiveMatch(lobby.httpPort);
  EXPECT_EQ(match.hostStatus.value("status", ""), "in_match");
  EXPECT_EQ(match.guestStatus.value("status", ""), "in_match");
  EXPECT_EQ(match.sessionKey.size(), 64u);
  EXPECT_EQ(match.guestStatus.value("sessionKey", ""), match.sessionKey);
  EXPECT_EQ(match.guestStatus.value("sessionId", ""), match.hostStatus.value("sessionId", "?"));
  EXPECT_EQ(match.hostStatus.value("relayUdpPort", 0), lobby.relayPort);
  EXPECT_EQ(match.hostStatus.value("relayPublicIp", ""), "127.0.0.1");

  EXPECT_EQ(lobby.Terminate(), 0);
  std::string output = lobby.Output();
  for (const std::string& secret :
       {match.hostToken, match.guestToken, match.sessionKey, match.roomCode}) {
    EXPECT_EQ(output.find(secret), std::string::npos) << "printed: " << secret;
  }
  EXPECT_NE(output.find(match.roomCode.substr(0, 2) + "****"), std::string::npos) << output;
}

TEST(LobbyServerApi, BodiesOverSixteenKibibytesAreRefused) {
  LobbyProcess lobby;
  ASSERT_TRUE(lobby.Ready()) << lobby.Output();
  std::string name(16 * 1024, 'x');
  std::string body = "{\"roomId\":\"" + name + "\"}";
  HttpAnswer tooLarge = PostJson(lobby.httpPort, "/api/rooms/heartbeat", body);
  EXPECT_EQ(tooLarge.status, 413);
  EXPECT_EQ(JsonOf(tooLarge).size(), 1u) << tooLarge.body;
  HttpAnswer after = HttpRequest(lobby.httpPort, "GET", "/api/rooms?available=0");
  EXPECT_EQ(after.status, 200) << "the server goes on";
}

bool HaveProgram(const char* name) {
  ps4::test::ProcessRun run = ps4::test::RunProcess(
      {.program = "/bin/sh", .arguments = {"-c", std::string("command -v ") + name}});
  return run.exitCode == 0;
}

TEST(LobbyServerApi, ServesHttpsWithItsCertificate) {
  if (!HaveProgram("openssl") || !HaveProgram("curl")) GTEST_SKIP() << "needs openssl and curl";
  ps4::test::ScratchFolder folder;
  std::string certificate = folder.path() + "/cert.pem", key = folder.path() + "/key.pem";
  ps4::test::ProcessRun made = ps4::test::RunProcess(
      {.program = "openssl",
       .arguments = {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                     "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key,
                     "-out", certificate}});
  ASSERT_EQ(made.exitCode, 0) << made.output;

  LobbyProcess lobby({"--tls-cert", certificate, "--tls-key", key});
  ASSERT_TRUE(lobby.Ready()) << lobby.Output();
  std::string url =
      "https://127.0.0.1:" + std::to_string(lobby.httpPort) + "/api/rooms?available=1";
  ps4::test::ProcessRun fetched =
      ps4::test::RunProcess({.program = "curl",
                             .arguments = {"-sS", "--max-time", "10", "--cacert", certificate, "-H",
                                           kVersionHeader, "-w", "\n%{http_code}", url}});
  EXPECT_EQ(fetched.exitCode, 0) << fetched.output;
  EXPECT_EQ(fetched.output, "{\"rooms\":[]}\n200");
  EXPECT_EQ(HttpRequest(lobby.httpPort, "GET", "/api/rooms?available=1").status, 0)
      << "plain HTTP gets no answer from a TLS port";
}

TEST(LobbyServerApi, RefusesBadCommandLines) {
  ps4::test::ProcessRun run =
      ps4::test::RunProcess({.program = kLobbyBinary,
                             .arguments = {"--relay-transport", "carrier-pigeon"},
                             .timeLimitSeconds = 20});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_NE(run.output.find("--relay-transport"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace ps4::server::test
