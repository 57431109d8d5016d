// The quelmar-lobby binary end to end over loopback, driven by the runtime's own lobby client:
// every endpoint's answers as the client reads them, the match start, what player texts cannot
// do, what never reaches the log, HTTPS and a clean stop on SIGTERM. Raw HTTP only for what the
// client never sends.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cctype>
#include <nlohmann/json.hpp>
#include <regex>

#include "tests/net/lobby_request_fixture.h"
#include "tests/runtime_process.h"
#include "tests/scratch_folder.h"
#include "tests/server/lobby_match.h"

namespace ps4::server::test {
namespace {

// Has the length and hex alphabet of an issued token (the joining test expects tokens to match
// [0-9a-f]{32}), but the server never handed it out, so a call with a real room id and this token
// expects 403.
const std::string kForeignToken(32, 'f');
// A room id of the same shape that no room has; it is sent with a real host token and expects 404.
const std::string kUnknownRoom(32, '0');

// Restores the lobby URL and the client's environment switches after each test.
class LobbyServerApi : public net::LobbyRequest {};

// Every answer that is not 200 is {"error": text} and nothing else; the text.
std::string ExpectError(const net::LobbyResponse& response, uint32_t status,
                        const std::string& context) {
  // `ok` reports only whether an answer arrived. The status is checked separately, so a wrong
  // status and a failed connection show up as different failures.
  EXPECT_TRUE(response.ok) << context << ": " << response.error;
  EXPECT_EQ(response.status, status) << context << ": " << response.body;
  // Passing false for allow_exceptions makes a body that is not JSON give a discarded value
  // instead of throwing. The object check below then fails with the body printed, and the test
  // goes on.
  nlohmann::json body = nlohmann::json::parse(response.body, nullptr, false);
  EXPECT_TRUE(body.is_object() && body.size() == 1) << context << ": " << response.body;
  // A missing "error" key reads as empty and fails the check below. Callers compare the returned
  // text with exact messages.
  std::string error = TextOf(response.body, "error");
  EXPECT_FALSE(error.empty()) << context << ": " << response.body;
  return error;
}

// The call as a runtime announcing another protocol version makes it.
net::LobbyResponse CallAsOldRuntime(LobbyOperation operation, const net::LobbyBodyValues& values) {
  // Call makes no assertions, so the unsetenv line always runs, and later calls in the same test
  // go out with the current version again.
  setenv("QUELMAR_PROTOCOL_OVERRIDE", "quelmar-win64-2.0", 1);
  net::LobbyResponse response = Call(operation, values);
  unsetenv("QUELMAR_PROTOCOL_OVERRIDE");
  return response;
}

// The GET goes to the URL that UseLobby last set, with an empty body. A non-empty region is passed
// on to ListRoomsTarget as a filter.
net::LobbyResponse ListRooms(bool availableOnly, const std::string& region = "") {
  return net::SendLobbyRequest("GET", net::ListRoomsTarget(availableOnly, region), "");
}

// Checks the empty list and both version refusals, plays a whole match, then stops the server and
// searches its log.
TEST_F(LobbyServerApi, ListsAnswersVersionsAndStartsOneSessionForBoth) {
  LobbyProcess lobby;
  ASSERT_TRUE(lobby.Ready()) << lobby.Output();
  UseLobby(lobby.httpPort);

  net::LobbyResponse empty = ListRooms(true);
  EXPECT_EQ(empty.status, 200u);
  // With no rooms, the body is exactly this compact text, not merely equivalent JSON.
  EXPECT_EQ(empty.body, "{\"rooms\":[]}");
  ExpectError(CallAsOldRuntime(LobbyOperation::kListRooms, {}), 426, "old version");
  // An empty header list sends no version header at all, which the client never does. The answer
  // is still 426 and is still JSON.
  HttpAnswer noVersion = HttpRequest(lobby.httpPort, "GET", "/api/rooms?available=1", {});
  EXPECT_EQ(noVersion.status, 426);
  EXPECT_NE(noVersion.headers.find("Content-Type: application/json"), std::string::npos);

  LiveMatch match = StartLiveMatch(lobby.httpPort);
  // The host's start answer and the guest's first heartbeat after it must describe the same relay
  // on the relay port the server printed.
  for (const std::string& status : {match.hostStatus, match.guestStatus}) {
    EXPECT_EQ(TextOf(status, "status"), "in_match");
    EXPECT_EQ(TextOf(status, "relayTransport"), "udp");
    EXPECT_EQ(TextOf(status, "relayPublicIp"), "127.0.0.1");
    EXPECT_EQ(NumberOf(status, "relayUdpPort"), lobby.relayPort);
    // Only the low 32 bits must be nonzero. For example, a seed of 0x100000000 masks to 0 and
    // fails.
    EXPECT_NE(NumberOf(status, "matchSeed") & 0xFFFFFFFFu, 0u);
  }
  EXPECT_NE(match.sessionId, 0u);
  // The session key is 64 lowercase hex characters, and the guest's heartbeat below must carry the
  // same key.
  EXPECT_TRUE(std::regex_match(match.sessionKey, std::regex("[0-9a-f]{64}")));
  EXPECT_EQ(TextOf(match.guestStatus, "sessionKey"), match.sessionKey);
  EXPECT_EQ(NumberOf(match.guestStatus, "sessionId"), match.sessionId);
  EXPECT_EQ(NumberOf(match.guestStatus, "matchSeed"), NumberOf(match.hostStatus, "matchSeed"));

  // Terminate sends SIGTERM and waits up to 10 s. A result of 0 means the server exited by itself
  // with status 0, so its log is complete before it is searched.
  EXPECT_EQ(lobby.Terminate(), 0);
  std::string output = lobby.Output();
  // Neither token, the session key or the full room code may appear anywhere in the server's
  // output.
  for (const std::string& secret :
       {match.hostToken, match.guestToken, match.sessionKey, match.roomCode}) {
    EXPECT_EQ(output.find(secret), std::string::npos) << "printed: " << secret;
  }
  // The code may appear only masked: its first two characters followed by four asterisks.
  EXPECT_NE(output.find(match.roomCode.substr(0, 2) + "****"), std::string::npos) << output;
}

// Describes one room call that carries a room id and auth token. `spoil` damages a copy of the
// host's values so that the call earns a 400 whose text contains `badField`.
struct PlayerEndpoint {
  LobbyOperation operation;
  const char* hostOnlyText;  // what a guest is told; null when guests may call it
  void (*spoil)(net::LobbyBodyValues&);
  const char* badField;  // what the 400 answer names
};

// The client copies a name's bytes as they are; bytes that are not UTF-8 make no JSON document.
void NotUtf8Token(net::LobbyBodyValues& values) {
  // A lone 0xFF byte is not UTF-8, so the server refuses the whole body and its 400 names "body"
  // rather than a field.
  values.authToken.assign(1, '\xff');
}
void StageFive(net::LobbyBodyValues& values) {
  // Stage 5 is refused with a 400 that names "stageIndex". NewRoom uses 1, and the start test uses
  // 2.
  values.stageIndex = 5;
}

TEST_F(LobbyServerApi, PlayerEndpointsAnswerEachCase) {
  LobbyProcess lobby;
  ASSERT_TRUE(lobby.Ready()) << lobby.Output();
  // Only StartMatch is spoiled through its stage. Every other row breaks the token bytes.
  const PlayerEndpoint endpoints[] = {
      {LobbyOperation::kSetReady, nullptr, NotUtf8Token, "body"},
      {LobbyOperation::kHeartbeat, nullptr, NotUtf8Token, "body"},
      {LobbyOperation::kReadyHeartbeat, nullptr, NotUtf8Token, "body"},
      {LobbyOperation::kResumeHeartbeat, nullptr, NotUtf8Token, "body"},
      {LobbyOperation::kSetVisibility, "Only the room host can change visibility.", NotUtf8Token,
       "body"},
      {LobbyOperation::kStartMatch, "Only the host can start the match.", StageFive, "stageIndex"},
      {LobbyOperation::kKickGuest, "Only the host can kick a player.", NotUtf8Token, "body"},
      {LobbyOperation::kLeaveRoom, nullptr, NotUtf8Token, "body"},
  };
  for (const PlayerEndpoint& endpoint : endpoints) {
    SCOPED_TRACE(net::LobbyPath(endpoint.operation));
    // Each row gets a fresh room, because a row's own calls (kick, leave, start) change the room
    // it runs on.
    LiveMatch room = SeatTwoPlayers(lobby.httpPort);
    // Readying the guest first lets the host's final StartMatch in this row answer 200.
    net::LobbyBodyValues ready = room.Guest();
    ready.ready = true;
    CallOk(LobbyOperation::kSetReady, ready);

    net::LobbyBodyValues spoiled = room.Host();
    endpoint.spoil(spoiled);
    // The refusal cases run before any successful host call, so every one of them still meets an
    // intact room.
    std::string bad = ExpectError(Call(endpoint.operation, spoiled), 400, "bad field");
    EXPECT_NE(bad.find(endpoint.badField), std::string::npos) << bad;
    ExpectError(CallAsOldRuntime(endpoint.operation, room.Host()), 426, "old version");
    // Uses a real host token with a room that does not exist: 404. The next line uses the real
    // room with a token it never issued: 403.
    ExpectError(Call(endpoint.operation, Seat(kUnknownRoom, room.hostToken)), 404, "unknown room");
    ExpectError(Call(endpoint.operation, Seat(room.roomId, kForeignToken)), 403, "foreign token");

    // The guest calls before the host's final call, so kick or leave by the host has not yet
    // removed the guest.
    net::LobbyResponse byGuest = Call(endpoint.operation, room.Guest());
    if (endpoint.hostOnlyText != nullptr) {
      EXPECT_EQ(ExpectError(byGuest, 403, "guest as host"), endpoint.hostOnlyText);
    } else {
      EXPECT_EQ(byGuest.status, 200u) << byGuest.body;
    }
    // The host's 200 answer echoes the room id for every row, including leave and kick.
    EXPECT_EQ(TextOf(CallOk(endpoint.operation, room.Host()), "roomId"), room.roomId);
  }
}

// Describes one call that seats a player. A null `notFoundText` marks CreateRoom, which always
// makes a new room and so has no full case.
struct JoinEndpoint {
  LobbyOperation operation;
  void (*spoil)(net::LobbyBodyValues&);
  const char* badField;
  const char* notFoundText;  // null: the endpoint cannot miss
};

void NotUtf8Name(net::LobbyBodyValues& values) {
  values.playerName.assign(1, '\xff');
}

TEST_F(LobbyServerApi, JoiningEndpointsAnswerEachCase) {
  LobbyProcess lobby;
  ASSERT_TRUE(lobby.Ready()) << lobby.Output();
  UseLobby(lobby.httpPort);
  const JoinEndpoint endpoints[] = {
      {LobbyOperation::kCreateRoom, StageFive, "stageIndex", nullptr},
      {LobbyOperation::kJoinRoom, NotUtf8Name, "body", "Room not found or no longer open."},
      {LobbyOperation::kJoinRoomByCode, NotUtf8Name, "body", "Invalid or expired room code."},
      {LobbyOperation::kQuickMatch, NotUtf8Name, "body", "No open public rooms found."},
  };
  for (const JoinEndpoint& endpoint : endpoints) {
    SCOPED_TRACE(net::LobbyPath(endpoint.operation));
    // The endpoint's path doubles as the region, so a quick match in this row's region can only
    // find this row's "Open" room.
    std::string region = net::LobbyPath(endpoint.operation);
    std::string created = CallOk(LobbyOperation::kCreateRoom, NewRoom("Open", true, region));
    // One set of values carries both the create fields and the join fields, so it serves all four
    // operations.
    net::LobbyBodyValues values = NewRoom("Mine", true, region);
    values.playerName = "Guest";
    values.roomId = TextOf(created, "roomId");
    values.roomCode = TextOf(created, "roomCode");

    net::LobbyBodyValues spoiled = values;
    endpoint.spoil(spoiled);
    std::string bad = ExpectError(Call(endpoint.operation, spoiled), 400, "bad field");
    EXPECT_NE(bad.find(endpoint.badField), std::string::npos) << bad;
    ExpectError(CallAsOldRuntime(endpoint.operation, values), 426, "old version");

    // For CreateRoom this makes a second room named "Mine". For the others it seats "Guest" in
    // "Open", leaving it with host plus guest.
    std::string joined = CallOk(endpoint.operation, values);
    EXPECT_TRUE(std::regex_match(TextOf(joined, "authToken"), std::regex("[0-9a-f]{32}")));
    EXPECT_EQ(TextOf(joined, "status"), "waiting");
    if (endpoint.notFoundText != nullptr) {
      EXPECT_EQ(TextOf(joined, "roomId"), values.roomId);
      EXPECT_EQ(NumberOf(joined, "playerCount"), 2u);
      // The room is full now: nothing else to join.
      EXPECT_EQ(ExpectError(Call(endpoint.operation, values), 404, "full"), endpoint.notFoundText);
    }
  }
}

TEST_F(LobbyServerApi, PrivateRoomsJoinByCodeOnly) {
  LobbyProcess lobby;
  ASSERT_TRUE(lobby.Ready()) << lobby.Output();
  UseLobby(lobby.httpPort);
  std::string created = CallOk(LobbyOperation::kCreateRoom, NewRoom("Hidden", false));
  net::LobbyBodyValues joiner = Joiner("Bob");
  joiner.roomId = TextOf(created, "roomId");
  joiner.roomCode = TextOf(created, "roomCode");
  // Even with region "all", neither a join by id nor a quick match reaches a private room: both
  // answer 404.
  joiner.region = "all";
  ExpectError(Call(LobbyOperation::kJoinRoom, joiner), 404, "by id");
  ExpectError(Call(LobbyOperation::kQuickMatch, joiner), 404, "quick match");
  // The unfiltered list (available=false) still leaves the private room out.
  EXPECT_TRUE(net::ReadLobbyRooms(ListRooms(false).body).empty());
  // The code is sent in lower case and still joins, so the server does not require the case it
  // issued.
  for (char& c : joiner.roomCode) c = static_cast<char>(std::tolower(c));
  std::string joined = CallOk(LobbyOperation::kJoinRoomByCode, joiner);
  EXPECT_EQ(TextOf(joined, "guestName"), "Bob");
  // The guest is given the host's LAN candidate: 40000 comes from NewRoom, while Joiner uses
  // 40001.
  EXPECT_EQ(TextOf(joined, "peerLanIp"), "127.0.0.1");
  EXPECT_EQ(NumberOf(joined, "peerLanPort"), 40000u);
}

TEST_F(LobbyServerApi, StartWaitsForGuestThenReadinessThenSharesOneSession) {
  LobbyProcess lobby;
  ASSERT_TRUE(lobby.Ready()) << lobby.Output();
  UseLobby(lobby.httpPort);
  std::string created = CallOk(LobbyOperation::kCreateRoom, NewRoom("Arena", true));
  LiveMatch room;
  room.roomId = TextOf(created, "roomId");
  room.hostToken = TextOf(created, "authToken");
  net::LobbyBodyValues start = room.Host();
  start.stageIndex = 2;

  net::LobbyResponse alone = Call(LobbyOperation::kStartMatch, start);
  EXPECT_EQ(ExpectError(alone, 409, "alone"), "Cannot start match yet (need 2 players).");
  // The two 409s differ for the client in whether they contain "ready": this one must not, and the
  // next one must.
  EXPECT_EQ(alone.body.find("ready"), std::string::npos) << "the client retries on \"ready\"";

  net::LobbyBodyValues joiner = Joiner("Bob");
  joiner.roomId = room.roomId;
  room.guestToken = TextOf(CallOk(LobbyOperation::kJoinRoom, joiner), "authToken");
  net::LobbyResponse notReady = Call(LobbyOperation::kStartMatch, start);
  EXPECT_EQ(ExpectError(notReady, 409, "guest not ready"), "Waiting for guest ready.");
  EXPECT_NE(notReady.body.find("ready"), std::string::npos) << "the client retries on \"ready\"";

  // The guest's background heartbeat marks it ready and brings its public candidate.
  net::LobbyBodyValues beat = room.Guest();
  beat.lanIp = "127.0.0.1";
  beat.lanPort = 40001;
  beat.publicIp = "127.0.0.1";
  beat.publicPort = 40002;
  // Readiness comes only from this heartbeat body, not from kSetReady. The public candidate 40002
  // is what the host should see after the start.
  net::HeartbeatResult readied = net::SendHeartbeat(
      room.roomId, net::BuildLobbyBody(LobbyOperation::kReadyHeartbeat, beat), true);
  ASSERT_EQ(readied.status, 200u) << readied.body;
  bool guestReady = false;
  // The check passes only if the key is present and reads true.
  EXPECT_TRUE(net::JsonReadBool(readied.body, "guestReady", guestReady) && guestReady);

  std::string host = CallOk(LobbyOperation::kStartMatch, start);
  std::string guest = CallOk(LobbyOperation::kResumeHeartbeat, room.Guest());
  for (const std::string& status : {host, guest}) {
    EXPECT_EQ(TextOf(status, "status"), "in_match");
    // Both answers carry stage 2 from the start call, not the 1 that NewRoom set.
    EXPECT_EQ(NumberOf(status, "stageIndex"), 2u);
    bool hostReady = false;
    EXPECT_TRUE(net::JsonReadBool(status, "hostReady", hostReady) && hostReady);
  }
  for (const char* key : {"sessionId", "matchSeed"}) {
    EXPECT_EQ(NumberOf(host, key), NumberOf(guest, key)) << key;
  }
  EXPECT_EQ(TextOf(host, "sessionKey"), TextOf(guest, "sessionKey"));
  // The host sees the guest's public candidate from the heartbeat, and the guest sees the host's
  // LAN port from room creation.
  EXPECT_EQ(TextOf(host, "peerPublicIp"), "127.0.0.1");
  EXPECT_EQ(NumberOf(host, "peerPublicPort"), 40002u);
  EXPECT_EQ(NumberOf(guest, "peerLanPort"), 40000u);
  EXPECT_EQ(TextOf(CallOk(LobbyOperation::kStartMatch, start), "sessionKey"),
            TextOf(host, "sessionKey"))
      << "a repeated start answers with the same session";

  // A second match on the same server, while the first room is still in its match, must get its
  // own session id and key.
  LiveMatch other = StartLiveMatch(lobby.httpPort);
  EXPECT_NE(other.sessionId, NumberOf(host, "sessionId"));
  EXPECT_NE(other.sessionKey, TextOf(host, "sessionKey"));
}

TEST_F(LobbyServerApi, KickedGuestAndClosedRoomReachTheOtherPlayer) {
  LobbyProcess lobby;
  ASSERT_TRUE(lobby.Ready()) << lobby.Output();
  LiveMatch room = SeatTwoPlayers(lobby.httpPort);
  // The guest learns of the kick only through its next heartbeat, which still answers 200 and
  // carries kicked=true.
  CallOk(LobbyOperation::kKickGuest, room.Host());
  std::string kicked = CallOk(LobbyOperation::kResumeHeartbeat, room.Guest());
  bool isKicked = false;
  EXPECT_TRUE(net::JsonReadBool(kicked, "kicked", isKicked) && isKicked) << kicked;

  // The freed seat takes a new guest through the same room code.
  net::LobbyBodyValues joiner = Joiner("Cy");
  joiner.roomCode = room.roomCode;
  room.guestToken = TextOf(CallOk(LobbyOperation::kJoinRoomByCode, joiner), "authToken");
  // When the host leaves, the room closes. The guest's heartbeat answers 200 with status "closed"
  // rather than an error.
  CallOk(LobbyOperation::kLeaveRoom, room.Host());
  EXPECT_EQ(TextOf(CallOk(LobbyOperation::kResumeHeartbeat, room.Guest()), "status"), "closed");
}

// Names that look like keys, quotes or whole objects stay names: the client reads the real
// fields first, and the room list (filtered by such a region) gives them back unchanged.
TEST_F(LobbyServerApi, PlayerTextsCannotShadowRealKeys) {
  LobbyProcess lobby;
  ASSERT_TRUE(lobby.Ready()) << lobby.Output();
  UseLobby(lobby.httpPort);
  const std::string names[] = {
      "kicked",
      "\"status\":\"closed\"",
      "}{\"status\":\"closed\",\"kicked\":true,\"roomId\":\"x\"}",
      "eu west & \"sessionKey\"",
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    // Each name serves at once as room name, host name, region and guest name, so every text field
    // is tested in one room.
    net::LobbyBodyValues values = NewRoom(name, true, name);
    values.hostName = name;
    std::string created = CallOk(LobbyOperation::kCreateRoom, values);
    net::LobbyBodyValues joiner = Joiner(name);
    joiner.roomCode = TextOf(created, "roomCode");
    std::string joined = CallOk(LobbyOperation::kJoinRoomByCode, joiner);
    EXPECT_EQ(TextOf(joined, "status"), "waiting");
    EXPECT_EQ(TextOf(joined, "roomId"), TextOf(created, "roomId"));
    bool kicked = true;
    // `kicked` starts as true, so a missing key, or a value picked up from inside a name, fails
    // the check.
    EXPECT_TRUE(net::JsonReadBool(joined, "kicked", kicked) && !kicked);
    for (const char* key : {"roomName", "region", "hostName", "guestName"}) {
      EXPECT_EQ(TextOf(joined, key), name) << key;
    }

    // Filtering by this row's odd region returns exactly this room. Earlier rows used other
    // regions, so their rooms stay out.
    std::vector<net::LobbyRoom> listed = net::ReadLobbyRooms(ListRooms(false, name).body);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].roomId, TextOf(created, "roomId"));
    EXPECT_EQ(listed[0].roomName, name);
    EXPECT_EQ(listed[0].region, name);
    EXPECT_EQ(listed[0].status, "waiting");
    EXPECT_EQ(listed[0].playerCount, 2);
    EXPECT_EQ(listed[0].maxPlayers, 2);
    EXPECT_EQ(listed[0].stageIndex, 1);
    // With available=true, the full room (two of two players) is left out.
    EXPECT_TRUE(net::ReadLobbyRooms(ListRooms(true, name).body).empty()) << "the room is full";
  }
}

TEST_F(LobbyServerApi, BodiesOverSixteenKibibytesAreRefused) {
  LobbyProcess lobby;
  ASSERT_TRUE(lobby.Ready()) << lobby.Output();
  // The wrapper adds 13 bytes, so the body is 16397 bytes, just past 16 KiB. It is sent raw,
  // outside the client.
  std::string name(16 * 1024, 'x');
  std::string body = "{\"roomId\":\"" + name + "\"}";
  HttpAnswer tooLarge = PostJson(lobby.httpPort, "/api/rooms/heartbeat", body);
  EXPECT_EQ(tooLarge.status, 413);
  EXPECT_EQ(nlohmann::json::parse(tooLarge.body, nullptr, false).size(), 1u) << tooLarge.body;
  UseLobby(lobby.httpPort);
  // After the refusal, a normal list on a new connection still answers 200.
  EXPECT_EQ(ListRooms(false).status, 200u) << "the server goes on";
}

bool HaveProgram(const char* name) {
  // `command -v` through /bin/sh exits 0 only when the program is found on PATH.
  ps4::test::ProcessRun run = ps4::test::RunProcess(
      {.program = "/bin/sh", .arguments = {"-c", std::string("command -v ") + name}});
  return run.exitCode == 0;
}

TEST_F(LobbyServerApi, ServesHttpsWithItsCertificate) {
  // Skips rather than fails when openssl is not installed.
  if (!HaveProgram("openssl")) GTEST_SKIP() << "needs openssl";
  ps4::test::ScratchFolder folder;
  std::string certificate = folder.path() + "/cert.pem", key = folder.path() + "/key.pem";
  ps4::test::ProcessRun made = ps4::test::RunProcess(
      {.program = "openssl",
       .arguments = {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                     "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key,
                     "-out", certificate}});
  ASSERT_EQ(made.exitCode, 0) << made.output;

  // These arguments are added after the loopback listen options, so the server keeps the free
  // ports.
  LobbyProcess lobby({"--tls-cert", certificate, "--tls-key", key});
  ASSERT_TRUE(lobby.Ready()) << lobby.Output();
  UseLobby(lobby.httpPort, "https");
  net::LobbyResponse untrusted = ListRooms(true);
  // No CA file is set yet, so the client rejects the self-signed certificate and no answer is
  // accepted.
  EXPECT_FALSE(untrusted.ok) << "the client checks the certificate";

  // The certificate itself becomes the trusted CA for the calls that follow.
  setenv("QUELMAR_CA_FILE", certificate.c_str(), 1);
  net::LobbyResponse listed = ListRooms(true);
  EXPECT_EQ(listed.status, 200u) << listed.error;
  EXPECT_EQ(listed.body, "{\"rooms\":[]}");
  std::string created = CallOk(LobbyOperation::kCreateRoom, NewRoom("Secure", true));
  EXPECT_EQ(TextOf(created, "status"), "waiting");
  // Status 0 means ParseHttpAnswer found no complete HTTP/1.1 answer in whatever came back.
  EXPECT_EQ(HttpRequest(lobby.httpPort, "GET", "/api/rooms?available=1").status, 0)
      << "plain HTTP gets no answer from a TLS port";
}

// A plain test with no fixture and no LobbyProcess: the binary runs in the foreground with a 20 s
// limit.
TEST(LobbyServerOptions, RefusesBadCommandLines) {
  ps4::test::ProcessRun run =
      ps4::test::RunProcess({.program = kLobbyBinary,
                             .arguments = {"--relay-transport", "carrier-pigeon"},
                             .timeLimitSeconds = 20});
  // An unknown relay transport ends the server with exit code 2, and its output names the option
  // it refused.
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_NE(run.output.find("--relay-transport"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace ps4::server::test
