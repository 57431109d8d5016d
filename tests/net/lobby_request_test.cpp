// One lobby request against the loopback fixture: the exact bytes sent, the bodies of the
// catalogue, the body cap, statuses, elapsed time and the transport failures' messages.
#include <gtest/gtest.h>

#include "config/settings.h"
#include "http_fixture.h"
#include "lobby_request_fixture.h"
#include "net/lobby_client.h"
#include "net/lobby_json.h"

namespace ps4::net {
namespace {

// The single message the client gives when a body ends short or is over the size cap.
constexpr const char* kBadBody = "Incomplete or oversized response from lobby server.";

// The fixture's one request after the client sent method, target and body, with the fixture's
// address in the Host line written as "fixture".
std::string RawRequest(const char* method, const std::string& target, const std::string& body) {
  // Each call starts its own fixture with one 200 reply, so the list of recorded requests holds
  // exactly what this call sent.
  test::HttpFixture server({test::HttpReply(200, "{}")});
  SetSettingsLobbyUrl(server.Url());
  LobbyResponse response = SendLobbyRequest(method, target, body);
  EXPECT_TRUE(response.ok) << response.error;
  std::vector<std::string> requests = server.Requests();
  // A count returned in place of bytes can never equal an expected request, and it shows in the
  // failure output how many requests arrived.
  if (requests.size() != 1) return "requests: " + std::to_string(requests.size());
  // The port changes with each run, so the Host line is replaced before comparison to keep the
  // expected text fixed.
  std::string host = "\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n";
  size_t at = requests[0].find(host);
  if (at != std::string::npos) requests[0].replace(at, host.size(), "\r\nHost: fixture\r\n");
  return requests[0];
}

TEST_F(LobbyRequest, ExactRequestBytes) {
  struct Case {
    const char* override;
    const char* version;
  };
  // The null case must come first, because it leaves the variable unset and later cases overwrite
  // it; TearDown clears it after the test. An empty override falls back to the default version.
  const Case cases[] = {{nullptr, "quelmar-win64-2.1"},
                        {"", "quelmar-win64-2.1"},
                        {"test-version-9", "test-version-9"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    if (c.override != nullptr) setenv("QUELMAR_PROTOCOL_OVERRIDE", c.override, 1);
    std::string body = R"({"roomId":"r","authToken":"t"})";
    EXPECT_EQ(RawRequest("POST", "/api/rooms/leave", body),
              "POST /api/rooms/leave HTTP/1.1\r\nHost: fixture\r\n"
              "User-Agent: QuelmarPort/1.0\r\n"
              "Content-Type: application/json\r\n"
              "X-Quelmar-Version: " +
                  std::string(c.version) + "\r\nContent-Length: " + std::to_string(body.size()) +
                  "\r\n\r\n" + body);
    // A GET with no body still sends Content-Type but has no Content-Length line.
    EXPECT_EQ(RawRequest("GET", "/api/rooms?available=1&region=eu", ""),
              "GET /api/rooms?available=1&region=eu HTTP/1.1\r\nHost: fixture\r\n"
              "User-Agent: QuelmarPort/1.0\r\n"
              "Content-Type: application/json\r\n"
              "X-Quelmar-Version: " +
                  std::string(c.version) + "\r\n\r\n");
  }
}

TEST_F(LobbyRequest, CatalogueBodies) {
  LobbyBodyValues v;
  // These values carry quotes, backslashes, a newline and a control byte. The expected bodies show
  // quotes and backslashes escaped and the newline and 0x01 byte dropped.
  v.roomName = "Ro\"om\\1\n";
  v.hostName = "Host\x01";
  v.playerName = "Pl\"ayer";
  v.region = "eu";
  v.roomId = "r1";
  v.roomCode = "AB12CD";
  v.authToken = "tok";
  v.isPublic = true;
  v.stageIndex = -2;
  v.inputDelayFrames = 3;
  v.autoInputDelay = false;
  v.lanIp = "192.168.1.5";
  v.lanPort = 27900;
  v.publicIp = "203.0.113.9";
  v.publicPort = 40000;
  v.ready = false;
  struct Case {
    LobbyOperation operation;
    const char* method;
    const char* path;
    const char* body;
  };
  // Each operation writes only its own fields, in a fixed order. The list operation has no body.
  // The ready heartbeat sends ready true although v.ready is false, while kSetReady sends v.ready.
  const Case cases[] = {
      {LobbyOperation::kCreateRoom, "POST", "/api/rooms/create",
       R"({"roomName":"Ro\"om\\1","hostName":"Host","region":"eu","isPublic":true,)"
       R"("stageIndex":-2,"inputDelayFrames":3,"autoInputDelay":false,"lanIp":"192.168.1.5",)"
       R"("lanPort":27900})"},
      {LobbyOperation::kJoinRoom, "POST", "/api/rooms/join",
       R"({"roomId":"r1","playerName":"Pl\"ayer","lanIp":"192.168.1.5","lanPort":27900})"},
      {LobbyOperation::kJoinRoomByCode, "POST", "/api/rooms/join_code",
       R"({"roomCode":"AB12CD","playerName":"Pl\"ayer","lanIp":"192.168.1.5","lanPort":27900})"},
      {LobbyOperation::kQuickMatch, "POST", "/api/quickmatch",
       R"({"region":"eu","playerName":"Pl\"ayer","lanIp":"192.168.1.5","lanPort":27900})"},
      {LobbyOperation::kListRooms, "GET", "/api/rooms", ""},
      {LobbyOperation::kSetReady, "POST", "/api/rooms/ready",
       R"({"roomId":"r1","authToken":"tok","ready":false})"},
      {LobbyOperation::kHeartbeat, "POST", "/api/rooms/heartbeat",
       R"({"roomId":"r1","authToken":"tok","lanIp":"192.168.1.5","lanPort":27900,)"
       R"("publicIp":"203.0.113.9","publicPort":40000})"},
      {LobbyOperation::kReadyHeartbeat, "POST", "/api/rooms/ready",
       R"({"roomId":"r1","authToken":"tok","lanIp":"192.168.1.5","lanPort":27900,)"
       R"("publicIp":"203.0.113.9","publicPort":40000,"ready":true})"},
      {LobbyOperation::kResumeHeartbeat, "POST", "/api/rooms/heartbeat",
       R"({"roomId":"r1","authToken":"tok"})"},
      {LobbyOperation::kSetVisibility, "POST", "/api/rooms/visibility",
       R"({"roomId":"r1","authToken":"tok","isPublic":true})"},
      {LobbyOperation::kStartMatch, "POST", "/api/rooms/start",
       R"({"roomId":"r1","authToken":"tok","stageIndex":-2})"},
      {LobbyOperation::kKickGuest, "POST", "/api/rooms/kick",
       R"({"roomId":"r1","authToken":"tok"})"},
      {LobbyOperation::kLeaveRoom, "POST", "/api/rooms/leave",
       R"({"roomId":"r1","authToken":"tok"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_STREQ(LobbyMethod(c.operation), c.method);
    EXPECT_STREQ(LobbyPath(c.operation), c.path);
    EXPECT_EQ(BuildLobbyBody(c.operation, v), c.body);
  }
}

TEST_F(LobbyRequest, RoomListTargetEncodesTheRegion) {
  struct Case {
    bool available;
    const char* region;
    const char* target;
  };
  // An empty region or "all" leaves out the region parameter. Otherwise it is percent-encoded with
  // uppercase hex, keeping only letters, digits and "-._~", so "&" and "=" in a region cannot add
  // parameters.
  const Case cases[] = {
      {true, "eu", "/api/rooms?available=1&region=eu"},
      {false, "", "/api/rooms?available=0"},
      {true, "all", "/api/rooms?available=1"},
      {true, "eu&available=0", "/api/rooms?available=1&region=eu%26available%3D0"},
      {false, "us west/2~x.y_z-\xc3\xa9",
       "/api/rooms?available=0&region=us%20west%2F2~x.y_z-%C3%A9"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ListRoomsTarget(c.available, c.region), c.target) << c.region;
  }
}

// The readiness flag alone picks the endpoint: /api/rooms/ready when ready and
// /api/rooms/heartbeat otherwise. The given body is sent as is, and the result echoes the room id.
TEST_F(LobbyRequest, HeartbeatGoesToTheEndpointOfItsReadiness) {
  for (bool ready : {false, true}) {
    test::HttpFixture server({test::HttpReply(200, R"({"status":"waiting"})")});
    SetSettingsLobbyUrl(server.Url());
    HeartbeatResult result = SendHeartbeat("room-7", R"({"roomId":"room-7"})", ready);
    EXPECT_EQ(result.roomId, "room-7");
    EXPECT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.status, 200u);
    EXPECT_EQ(result.body, R"({"status":"waiting"})");
    std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const char* line = ready ? "POST /api/rooms/ready " : "POST /api/rooms/heartbeat ";
    EXPECT_TRUE(requests[0].starts_with(line)) << requests[0];
    EXPECT_TRUE(requests[0].ends_with(R"({"roomId":"room-7"})"));
  }
}

TEST_F(LobbyRequest, BodyCapWithLengthAndChunked) {
  // The cap is 0x100000 = 1048576 bytes. One byte more fails both with a Content-Length and
  // chunked.
  const size_t cap = 0x100000;
  std::string full(cap, 'a');
  std::string over(cap + 1, 'a');
  auto chunked = [](const std::string& body) {
    std::vector<std::string> parts;
    // Splits into 100000-byte chunks, so the cap-sized body becomes 10 full chunks and one of
    // 48576 bytes, testing the count across chunk boundaries.
    for (size_t at = 0; at < body.size(); at += 100000) parts.push_back(body.substr(at, 100000));
    return test::ChunkedReply(200, parts);
  };
  struct Case {
    const char* name;
    test::ScriptedReply reply;
    bool ok;
    size_t length;
  };
  const Case cases[] = {
      {"exactly the cap with a length", test::HttpReply(200, full), true, cap},
      {"one more with a length", test::HttpReply(200, over), false, 0},
      {"exactly the cap chunked", chunked(full), true, cap},
      {"one more chunked", chunked(over), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::HttpFixture server({c.reply});
    SetSettingsLobbyUrl(server.Url());
    LobbyResponse response = SendLobbyRequest("GET", "/api/rooms?available=1", "");
    EXPECT_EQ(response.ok, c.ok);
    // The status line is still reported when the body is rejected, but the body comes back empty.
    EXPECT_EQ(response.status, 200u);
    EXPECT_EQ(response.body.size(), c.length);
    EXPECT_EQ(response.error, c.ok ? "" : kBadBody);
  }
}

TEST_F(LobbyRequest, StatusesAndBrokenBodies) {
  // Announces 100 bytes, sends 50, then the fixture closes the connection.
  test::ScriptedReply shortBody{
      "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n" + std::string(50, 'x')};
  struct Case {
    const char* name;
    test::ScriptedReply reply;
    bool ok;
    uint32_t status;
    std::string error;
  };
  // Any status that arrives with a whole body counts as ok; the caller reads the status and the
  // error text. A 302 is returned as it stands.
  const Case cases[] = {
      {"a short body", shortBody, false, 200, kBadBody},
      {"a 500 with an error text", test::HttpReply(500, R"({"error":"Room is full"})"), true, 500,
       ""},
      {"a 302 is not followed",
       test::HttpReply(302, "", "Location: http://127.0.0.1:1/elsewhere\r\n"), true, 302, ""},
      {"a 426", test::HttpReply(426, R"({"error":"Update"})"), true, 426, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The second reply would answer any follow-up request, such as a followed redirect or a retry.
    // The count of one below proves the client made none.
    test::HttpFixture server({c.reply, test::HttpReply(200, "followed")});
    SetSettingsLobbyUrl(server.Url());
    LobbyResponse response = SendLobbyRequest("POST", "/api/rooms/join", "{}");
    EXPECT_EQ(response.ok, c.ok);
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.error, c.error);
    EXPECT_EQ(server.Requests().size(), 1u);
  }

  // A server error text is read from the body of a 500 reply with the ordinary field readers.
  test::HttpFixture server({test::HttpReply(500, R"({"error":"Room is full"})")});
  SetSettingsLobbyUrl(server.Url());
  std::string error;
  EXPECT_TRUE(JsonReadString(SendLobbyRequest("GET", "/api/rooms", "").body, "error", error));
  EXPECT_EQ(error, "Room is full");
}

// The fixture answers 300 ms late, so a written elapsed time is at least that; without the
// request for it, nothing is written.
TEST_F(LobbyRequest, ElapsedAfterAGoodAndAFailedBody) {
  test::ScriptedReply good = test::HttpReply(200, "{}");
  // Announces 10 bytes but sends 3, so the body fails while the status line has already been read.
  test::ScriptedReply failed{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"};
  good.delayMs = failed.delayMs = 300;
  for (const test::ScriptedReply& reply : {good, failed}) {
    test::HttpFixture server({reply});
    SetSettingsLobbyUrl(server.Url());
    LobbyResponse timed = SendLobbyRequest("GET", "/api/rooms?available=1", "", true);
    EXPECT_EQ(timed.status, 200u);
    EXPECT_GE(timed.elapsed, 300u) << timed.error;
    EXPECT_LT(timed.elapsed, 60000u);
    // The second request reaches the same fixture, whose last reply repeats. Passing false must
    // leave elapsed at zero.
    LobbyResponse untimed = SendLobbyRequest("GET", "/api/rooms?available=1", "", false);
    EXPECT_EQ(untimed.elapsed, 0u);
  }
}

TEST_F(LobbyRequest, TransportFailureMessages) {
  // A port that was bound and then released, so the connection is refused and the message names
  // the URL and a network error code.
  std::string closed = "http://127.0.0.1:" + std::to_string(test::ClosedLoopbackPort());
  SetSettingsLobbyUrl(closed);
  EXPECT_EQ(SendLobbyRequest("GET", "/api/rooms", "").error,
            "Lobby server unreachable (" + closed + "; network error 12029)");

  // The default lobby URL is expected to fail name lookup, which gives a separate DNS message
  // naming the host.
  SetSettingsLobbyUrl(DefaultSettings().lobbyServerUrl);
  LobbyResponse dns = SendLobbyRequest("GET", "/api/rooms", "");
  EXPECT_FALSE(dns.ok);
  EXPECT_EQ(dns.error,
            "DNS could not find lobby.quelmar.invalid. Check your connection or retry after DNS "
            "updates. (network error 12007)");
}

// Nothing arrives after the request: the client gives up after five seconds without progress.
TEST_F(LobbyRequest, ASilentServerTimesOut) {
  test::HttpFixture server({test::ScriptedReply{.bytes = "", .silent = true}});
  // The trailing slash is kept in the URL, and the error message echoes it as set.
  SetSettingsLobbyUrl(server.Url() + "/");
  LobbyResponse response = SendLobbyRequest("GET", "/api/rooms", "");
  EXPECT_FALSE(response.ok);
  // Status stays 0 because no status line ever arrived.
  EXPECT_EQ(response.status, 0u);
  EXPECT_EQ(response.error,
            "Lobby server unreachable (" + server.Url() + "/; network error 12002)");
}

}  // namespace
}  // namespace ps4::net
