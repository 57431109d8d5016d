// The lobby's request handlers with a clock the test moves: malformed requests, the match start,
// players leaving, kicks, time-outs, room lists and what player-typed texts do to the answers.
#include <regex>

#include "tests/server/lobby_api_fixture.h"

namespace ps4::server::test {
namespace {

using nlohmann::json;

// Every answer that is not 200 is {"error": text} and nothing else.
void ExpectError(const ApiResponse& response, unsigned status, const std::string& context) {
  // Its ASSERT returns only from this helper, so a body that is not an object skips the remaining
  // checks without ending the calling test.
  EXPECT_EQ(response.status, status) << context << ": " << response.body;
  json body = json::parse(response.body, nullptr, false);
  ASSERT_TRUE(body.is_object()) << context;
  EXPECT_EQ(body.size(), 1u) << context << ": " << response.body;
  EXPECT_TRUE(body.contains("error") && body["error"].is_string()) << context;
}

// What the runtime's lobby client never sends (the running server's tests drive the rest through
// it): a field of the wrong type or missing, and no version header at all.
struct MalformedCase {
  // The endpoint the case posts to.
  const char* path;
  json body;  // {id} stands for the room's id, {code} for its code, {token} for the host's
  // The field replaced by each wrong type and removed for the missing check; the error text must
  // name it.
  const char* badField;
  // False for optional fields: removing them must still be accepted, so the missing check is
  // skipped.
  bool required = true;
};

// Each case is sent four ways: twice with a wrong type, once without the field and once without a
// version, then once as written, so that the refusals can be blamed on the one change alone.
TEST_F(LobbyApiTest, WrongTypesMissingFieldsAndNoVersionAreRefused) {
  const MalformedCase cases[] = {
      {"/api/rooms/create",
       {{"roomName", "R"},
        {"hostName", "H"},
        {"region", "eu"},
        {"isPublic", true},
        {"stageIndex", 0},
        {"inputDelayFrames", 2},
        {"autoInputDelay", true}},
       "autoInputDelay"},
      {"/api/rooms/join", {{"roomId", "{id}"}, {"playerName", "G"}}, "playerName"},
      {"/api/rooms/join_code", {{"roomCode", "{code}"}, {"playerName", "G"}}, "roomCode"},
      {"/api/quickmatch", {{"region", "eu"}, {"playerName", "G"}}, "region"},
      {"/api/rooms/ready",
       {{"roomId", "{id}"}, {"authToken", "{token}"}, {"ready", true}},
       "ready"},
      {"/api/rooms/heartbeat",
       {{"roomId", "{id}"}, {"authToken", "{token}"}, {"lanIp", "10.1.1.1"}, {"lanPort", 5}},
       "lanPort",
       false},
      {"/api/rooms/visibility",
       {{"roomId", "{id}"}, {"authToken", "{token}"}, {"isPublic", false}},
       "isPublic"},
      {"/api/rooms/start",
       {{"roomId", "{id}"}, {"authToken", "{token}"}, {"stageIndex", 0}},
       "stageIndex",
       false},
      {"/api/rooms/kick", {{"roomId", "{id}"}, {"authToken", "{token}"}}, "roomId"},
      {"/api/rooms/leave", {{"roomId", "{id}"}, {"authToken", "{token}"}}, "authToken"},
  };
  // A fresh room per case, so a join from an earlier case cannot leave this one's room full.
  for (const MalformedCase& test : cases) {
    SCOPED_TRACE(test.path);
    TestRoom room = Create();
    json body = test.body;
    // Replaced by key, not by placeholder text: any body holding roomId, roomCode or authToken
    // gets the room's real value.
    const std::pair<const char*, std::string> placeholders[] = {
        {"roomId", room.id}, {"roomCode", room.code}, {"authToken", room.hostToken}};
    for (const auto& [key, value] : placeholders) {
      if (body.contains(key)) body[key] = value;
    }
    // An array and a non-integer number, wrong for every field here, strings, booleans and
    // integers alike.
    for (json wrongType : {json::array({1}), json(17.5)}) {
      json bad = body;
      bad[test.badField] = wrongType;
      ApiResponse refused = Post(test.path, bad);
      ExpectError(refused, 400, "wrong type");
      EXPECT_NE(Json(refused)["error"].get<std::string>().find(test.badField), std::string::npos);
    }
    json missing = body;
    missing.erase(test.badField);
    if (test.required) ExpectError(Post(test.path, missing), 400, "missing");
    // The body is the valid one, so the 426 can only come from the absent version.
    ExpectError(HandleApiRequest({"POST", test.path, std::nullopt, body.dump(), "192.0.2.1"},
                                 context_, now_),
                426, "no version");
    // Any status but 400 passes, since the request may still be refused for reasons other than its
    // shape.
    EXPECT_NE(Post(test.path, body).status, 400u) << "the same body, well formed";
  }
}

// Start is refused with 409 while the host is alone and again while the guest is not ready; after
// that both players read one shared session.
TEST_F(LobbyApiTest, StartWaitsForGuestThenReadinessThenSharesOneSession) {
  TestRoom room = Create();
  ApiResponse alone = Call("/api/rooms/start", room, room.hostToken, {{"stageIndex", 2}});
  ExpectError(alone, 409, "alone");
  EXPECT_EQ(Json(alone)["error"], "Cannot start match yet (need 2 players).");
  EXPECT_EQ(alone.body.find("ready"), std::string::npos) << "clients retry on \"ready\"";

  ApiResponse joined = Post("/api/rooms/join_code", {{"roomCode", room.code}, {"playerName", "G"}});
  room.guestToken = Json(joined).value("authToken", "");
  ApiResponse notReady = Call("/api/rooms/start", room, room.hostToken, {{"stageIndex", 2}});
  ExpectError(notReady, 409, "guest not ready");
  EXPECT_EQ(Json(notReady)["error"], "Waiting for guest ready.");

  ApiResponse started = StartMatch(room);
  ASSERT_EQ(started.status, 200u) << started.body;
  json host = Json(started);
  json guest = Json(Call("/api/rooms/heartbeat", room, room.guestToken));
  for (const json& status : {host, guest}) {
    EXPECT_EQ(status["status"], "in_match");
    EXPECT_EQ(status["hostReady"], true);
    EXPECT_EQ(status["stageIndex"], 2);
    EXPECT_EQ(status["relayTransport"], "udp");
    EXPECT_EQ(status["relayPublicIp"], "203.0.113.7");
    EXPECT_EQ(status["relayUdpPort"], 27881);
    // The session key is 64 lowercase hex characters.
    EXPECT_TRUE(
        std::regex_match(status["sessionKey"].get<std::string>(), std::regex("[0-9a-f]{64}")));
    EXPECT_NE(status["sessionId"], "0");
    // matchSeed travels as a decimal string; its low 32 bits must not be zero.
    uint64_t seed = std::stoull(status["matchSeed"].get<std::string>());
    EXPECT_NE(seed & 0xFFFFFFFFu, 0u);
  }
  // Host and guest must agree on all three, or they would play different sessions.
  for (const char* key : {"sessionId", "matchSeed", "sessionKey"}) {
    EXPECT_EQ(host[key], guest[key]) << key;
  }
  // A repeated start without stageIndex still answers in_match with the same key, and the running
  // match keeps stage 2.
  json repeated = Json(Call("/api/rooms/start", room, room.hostToken));
  EXPECT_EQ(repeated.value("status", ""), "in_match") << "stageIndex is optional";
  EXPECT_EQ(repeated["sessionKey"], host["sessionKey"]);
  EXPECT_EQ(repeated["stageIndex"], 2) << "a running match keeps its stage";

  // A second room's match gets its own session id and key.
  TestRoom other = CreateJoined();
  json second = Json(StartMatch(other));
  EXPECT_NE(second["sessionId"], host["sessionId"]);
  EXPECT_NE(second["sessionKey"], host["sessionKey"]);
}

// Each key must appear once, in order, in the raw text.
TEST_F(LobbyApiTest, StatusHasEveryKeyOnceInOrderWithNeutralSessionUntilTheMatch) {
  const std::vector<std::string> order = {
      "status",         "kicked",      "roomId",         "roomCode",         "isPublic",
      "guestConnected", "hostReady",   "guestReady",     "inputDelayFrames", "autoInputDelay",
      "playerCount",    "stageIndex",  "relayTransport", "relayPublicIp",    "relayUdpPort",
      "sessionId",      "matchSeed",   "sessionKey",     "peerPublicIp",     "peerPublicPort",
      "peerLanIp",      "peerLanPort", "region",         "roomName",         "hostName",
      "guestName"};
  TestRoom room = Create();
  ApiResponse waiting = Call("/api/rooms/heartbeat", room, room.hostToken);
  size_t previous = 0;
  for (const std::string& key : order) {
    // Matching the quoted key with its colon keeps a key such as status from matching inside a
    // longer name or a string value.
    std::string quoted = "\"" + key + "\":";
    size_t found = waiting.body.find(quoted);
    ASSERT_NE(found, std::string::npos) << key;
    // Comparing with the previous key's offset checks the order one pair at a time.
    EXPECT_GE(found, previous) << key << " out of order";
    EXPECT_EQ(waiting.body.find(quoted, found + 1), std::string::npos) << key << " twice";
    previous = found;
  }
  json status = Json(waiting);
  // The counts being equal means the body has no key beyond the listed ones.
  EXPECT_EQ(status.size(), order.size());
  // Until a match starts, the session fields hold neutral values: "0" ids, empty texts and port 0.
  EXPECT_EQ(status["sessionId"], "0");
  EXPECT_EQ(status["matchSeed"], "0");
  EXPECT_EQ(status["sessionKey"], "");
  EXPECT_EQ(status["relayTransport"], "");
  EXPECT_EQ(status["relayUdpPort"], 0);
  EXPECT_EQ(status["inputDelayFrames"], 3);
  EXPECT_EQ(status["autoInputDelay"], false);
  EXPECT_EQ(status["guestName"], "");

  // Also a join-style answer: authToken must be the body's first key.
  ApiResponse created = Post("/api/rooms/create", {{"roomName", "R"},
                                                   {"hostName", "H"},
                                                   {"region", "eu"},
                                                   {"isPublic", true},
                                                   {"stageIndex", 0},
                                                   {"inputDelayFrames", 2},
                                                   {"autoInputDelay", true}});
  EXPECT_EQ(created.body.find("{\"authToken\":"), 0u) << "join answers lead with the token";
}

// Typed texts lose control bytes, tab, 0x01 and 0x7f, and are cut to 64 bytes. Text that looks
// like JSON is stored as is, since it only ever appears as an escaped string value.
TEST_F(LobbyApiTest, PlayerTextsAreCleanedAndCannotShadowRealKeys) {
  struct Case {
    std::string typed;
    std::string stored;
  } cases[] = {
      {"kicked", "kicked"},
      {"\"peerPublicIp\":\"6.6.6.6\"", "\"peerPublicIp\":\"6.6.6.6\""},
      {"}{\"status\":\"closed\"}", "}{\"status\":\"closed\"}"},
      {"tab\there\x01\x7f", "tabhere"},
      {std::string(70, 'x'), std::string(64, 'x')},
      // 63 bytes of 'a' then a two-byte character: the character does not fit and goes whole.
      {std::string(63, 'a') + "\xc3\xa9", std::string(63, 'a')},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.typed);
    // The typed text serves as both region and room name, and then as the guest's name.
    TestRoom room = Create(true, test.typed, test.typed);
    ApiResponse joined =
        Post("/api/rooms/join_code", {{"roomCode", room.code}, {"playerName", test.typed}});
    ASSERT_EQ(joined.status, 200u) << joined.body;
    json status = Json(joined);
    EXPECT_EQ(status["roomName"], test.stored);
    EXPECT_EQ(status["region"], test.stored);
    EXPECT_EQ(status["guestName"], test.stored);
    // A scanner that takes a key's first occurrence meets the real value first.
    for (const char* key : {"kicked", "peerPublicIp", "status"}) {
      size_t first = joined.body.find(std::string("\"") + key + "\":");
      EXPECT_LT(first, joined.body.find("\"region\":")) << key;
    }
    EXPECT_EQ(status["kicked"], false);
    EXPECT_EQ(status["peerPublicIp"], "");
  }
  // Written as a raw string, because nlohmann::json's dump would throw on the invalid byte 0xff by
  // default.
  ExpectError(HandleApiRequest({"POST", "/api/rooms/join_code", kProtocol,
                                "{\"roomCode\":\"AAAAAA\",\"playerName\":\"\xff\"}", "192.0.2.1"},
                               context_, now_),
              400, "bytes that are not UTF-8");
}

// After a kick the guest still gets 200 with kicked true for 59999 ms; at 60000 ms it gets 403 and
// the seat is free.
TEST_F(LobbyApiTest, KickedGuestReadsKickedForAMinuteThenIsRefused) {
  TestRoom room = CreateJoined();
  json kicked = Json(Call("/api/rooms/kick", room, room.hostToken));
  EXPECT_EQ(kicked["guestConnected"], false);
  EXPECT_EQ(kicked["kicked"], false) << "the host is not the one kicked";
  for (const char* path : {"/api/rooms/heartbeat", "/api/rooms/leave"}) {
    ApiResponse read = Call(path, room, room.guestToken);
    EXPECT_EQ(read.status, 200u) << path;
    EXPECT_EQ(Json(read)["kicked"], true) << path;
  }
  // A malformed ready from the kicked guest is still answered 400.
  ExpectError(Call("/api/rooms/ready", room, room.guestToken, {{"ready", "yes"}}), 400, "bad");
  // Just below the minute; the next step of 1 ms reaches exactly 60000.
  KeepHostAlive(room, 59999);
  EXPECT_EQ(Json(Call("/api/rooms/heartbeat", room, room.guestToken))["kicked"], true);
  KeepHostAlive(room, 1);
  ExpectError(Call("/api/rooms/heartbeat", room, room.guestToken), 403, "after a minute");
  EXPECT_TRUE(Json(Post("/api/rooms/join_code", {{"roomCode", room.code}, {"playerName", "N"}}))
                  .contains("authToken"))
      << "the freed seat takes the next guest";
}

// The host leaves, or goes silent while the guest keeps heartbeating: three steps of 10000 put the
// host 30000 ms past its last contact, beyond the 20000 timeout.
TEST_F(LobbyApiTest, HostGoneClosesTheRoomForAMinute) {
  struct Case {
    const char* how;
  } cases[] = {{"leave"}, {"timeout"}};
  for (const Case& test : cases) {
    SCOPED_TRACE(test.how);
    TestRoom room = CreateJoined();
    if (std::string(test.how) == "leave") {
      Call("/api/rooms/leave", room, room.hostToken);
    } else {
      for (int step = 0; step < 3; ++step) {
        now_ += kPlayerTimeoutMs / 2;
        Call("/api/rooms/heartbeat", room, room.guestToken);
      }
    }
    EXPECT_EQ(Json(Call("/api/rooms/heartbeat", room, room.guestToken))["status"], "closed");
    // available=0 lists full rooms too, yet a closed room is not listed.
    EXPECT_EQ(Json(Get("/api/rooms?available=0")).at("rooms").size(), 0u);
    now_ += 60000;
    // A closed room still answers its guest for a minute, then the room is gone: 404.
    ExpectError(Call("/api/rooms/heartbeat", room, room.guestToken), 404, "after a minute");
  }
}

// A guest leaving a waiting room frees the seat, but a timed-out guest leaves a running match
// in_match with its guest shut out.
TEST_F(LobbyApiTest, GuestGoneFreesTheSeatButAMatchStaysAMatch) {
  TestRoom waiting = CreateJoined();
  Call("/api/rooms/leave", waiting, waiting.guestToken);
  json afterLeave = Json(Call("/api/rooms/heartbeat", waiting, waiting.hostToken));
  EXPECT_EQ(afterLeave["status"], "waiting");
  EXPECT_EQ(afterLeave["guestConnected"], false);
  EXPECT_EQ(afterLeave["playerCount"], 1);

  TestRoom playing = CreateJoined();
  ASSERT_EQ(StartMatch(playing).status, 200u);
  // 20001 ms puts the guest one millisecond past the timeout while the host stays fresh.
  KeepHostAlive(playing, kPlayerTimeoutMs + 1);
  json afterTimeout = Json(Call("/api/rooms/heartbeat", playing, playing.hostToken));
  EXPECT_EQ(afterTimeout["status"], "in_match");
  EXPECT_EQ(afterTimeout["guestConnected"], false);
  ExpectError(Call("/api/rooms/heartbeat", playing, playing.guestToken), 403, "timed-out guest");
}

// kMaxFailures wrong codes from one source block even the right code with 429 until kWindowMs has
// passed; another source is not blocked. The room is private, so a code join works without the
// room being listed.
TEST_F(LobbyApiTest, RoomCodeGuessesAreLimitedPerSource) {
  TestRoom room = Create(false);
  json guess = {{"roomCode", "ZZZZZZ"}, {"playerName", "G"}};
  for (unsigned i = 0; i < CodeAttemptLimiter::kMaxFailures; ++i) {
    ExpectError(Post("/api/rooms/join_code", guess, "198.51.100.9"), 404, "guess");
  }
  json right = {{"roomCode", room.code}, {"playerName", "G"}};
  ExpectError(Post("/api/rooms/join_code", right, "198.51.100.9"), 429, "blocked");
  // KeepHostAlive moves the clock so that the room is not closed for a silent host while the block
  // expires.
  KeepHostAlive(room, CodeAttemptLimiter::kWindowMs);
  EXPECT_EQ(Post("/api/rooms/join_code", right, "198.51.100.9").status, 200u);
  ExpectError(Post("/api/rooms/join_code", guess, "198.51.100.10"), 404, "other source");
}

// Each successful quickmatch seats a guest, so the cases depend on their order: us takes the us
// room, eu then the older eu room, all the later eu room, leaving nothing for "" or a second eu.
TEST_F(LobbyApiTest, QuickMatchTakesTheOldestOpenPublicRoomOfTheRegion) {
  Create(false, "eu");
  TestRoom first = Create(true, "eu");
  TestRoom later = Create(true, "eu");
  TestRoom us = Create(true, "us");
  struct Case {
    const char* region;
    std::string expected;
  } cases[] = {{"us", us.id}, {"eu", first.id}, {"all", later.id}, {"", ""}, {"eu", ""}};
  for (const Case& test : cases) {
    ApiResponse found = Post("/api/quickmatch", {{"region", test.region}, {"playerName", "G"}});
    if (test.expected.empty()) {
      ExpectError(found, 404, test.region);
    } else {
      EXPECT_EQ(Json(found).value("roomId", ""), test.expected) << test.region;
    }
  }
}

// Rooms listed in creation order: available=1 gives only rooms with a free seat, available=0 adds
// full ones, and the private and the closed room never appear. full has region "eu", so the
// decoded "eu west" filter excludes it, and region=all filters nothing.
TEST_F(LobbyApiTest, RoomListShowsPublicRoomsByAvailabilityAndRegion) {
  TestRoom open = Create(true, "eu west", "Open");
  TestRoom full = CreateJoined();
  Create(false, "eu west", "Hidden");
  TestRoom closed = Create(true, "eu west", "Closed");
  Call("/api/rooms/leave", closed, closed.hostToken);
  struct Case {
    const char* target;
    std::vector<std::string> ids;
  } cases[] = {
      {"/api/rooms?available=1", {open.id}},
      {"/api/rooms?available=0", {open.id, full.id}},
      {"/api/rooms?available=0&region=eu%20west", {open.id}},
      {"/api/rooms?region=all&available=0", {open.id, full.id}},
      {"/api/rooms?available=1&region=us", {}},
  };
  for (const Case& test : cases) {
    ApiResponse list = Get(test.target);
    ASSERT_EQ(list.status, 200u) << test.target;
    std::vector<std::string> ids;
    json body = Json(list);
    for (const json& entry : body["rooms"]) ids.push_back(entry.value("roomId", ""));
    EXPECT_EQ(ids, test.ids) << test.target;
  }
  // One room's entry: maxPlayers 2, and stageIndex 1 from Create.
  json entry = Json(Get("/api/rooms?available=1"))["rooms"][0];
  EXPECT_EQ(entry["roomName"], "Open");
  EXPECT_EQ(entry["status"], "waiting");
  EXPECT_EQ(entry["playerCount"], 1);
  EXPECT_EQ(entry["maxPlayers"], 2);
  EXPECT_EQ(entry["stageIndex"], 1);
  // available accepts 0 and 1; 2 is refused.
  ExpectError(Get("/api/rooms?available=2"), 400, "available");
  ExpectError(HandleApiRequest({"GET", "/api/rooms?available=1", std::nullopt, "", "192.0.2.1"},
                               context_, now_),
              426, "no version");
}

// A public candidate reaches the peer only when it is accepted whole: a host name, the address
// ::1, port 0 or port 70000 each leave both fields empty, while the LAN candidates from create and
// join stay as they were.
TEST_F(LobbyApiTest, CandidatesReachThePeerOnlyWhenUsable) {
  struct Case {
    json sent;
    std::string publicIp;
    int publicPort;
  } cases[] = {
      {{{"publicIp", "198.51.100.4"}, {"publicPort", 5000}}, "198.51.100.4", 5000},
      {{{"publicIp", "example.com"}, {"publicPort", 5000}}, "", 0},
      {{{"publicIp", "::1"}, {"publicPort", 5000}}, "", 0},
      {{{"publicIp", "198.51.100.4"}, {"publicPort", 0}}, "", 0},
      {{{"publicIp", "198.51.100.4"}, {"publicPort", 70000}}, "", 0},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.sent.dump());
    TestRoom room = CreateJoined();
    ASSERT_EQ(Call("/api/rooms/heartbeat", room, room.guestToken, test.sent).status, 200u);
    json seen = Json(Call("/api/rooms/heartbeat", room, room.hostToken));
    EXPECT_EQ(seen["peerPublicIp"], test.publicIp);
    EXPECT_EQ(seen["peerPublicPort"], test.publicPort);
    EXPECT_EQ(seen["peerLanIp"], "192.168.1.6") << "the join's LAN candidate stays";
    EXPECT_EQ(seen["peerLanPort"], 40001);
    // Each side sees the other's LAN candidate: the guest reads the host's 192.168.1.5.
    json guestView = Json(Call("/api/rooms/heartbeat", room, room.guestToken));
    EXPECT_EQ(guestView["peerLanIp"], "192.168.1.5");
  }
}

// inputDelayFrames is clamped into 1..12 (0 and -5 become 1, 99 becomes 12); stageIndex must be
// 0..3, so 4 and -1 are refused with 400.
TEST_F(LobbyApiTest, CreateClampsTheDelayAndRefusesStagesOutsideTheFour) {
  struct Case {
    int stage;
    int delay;
    unsigned status;
    int storedDelay;
  } cases[] = {{0, 0, 200, 1}, {3, 99, 200, 12}, {2, -5, 200, 1}, {4, 2, 400, 0}, {-1, 2, 400, 0}};
  for (const Case& test : cases) {
    ApiResponse created = Post("/api/rooms/create", {{"roomName", "R"},
                                                     {"hostName", "H"},
                                                     {"region", "eu"},
                                                     {"isPublic", true},
                                                     {"stageIndex", test.stage},
                                                     {"inputDelayFrames", test.delay},
                                                     {"autoInputDelay", true}});
    EXPECT_EQ(created.status, test.status) << test.stage << " " << test.delay;
    if (test.status == 200) {
      EXPECT_EQ(Json(created)["inputDelayFrames"], test.storedDelay);
    }
  }
}

// Bodies that are not JSON objects give 400, a known path with the wrong method gives 405, and an
// unknown path gives 404.
TEST_F(LobbyApiTest, RequestsOutsideTheCatalogue) {
  struct Case {
    const char* method;
    const char* target;
    std::string body;
    unsigned status;
  } cases[] = {
      {"POST", "/api/rooms/create", "not json", 400},
      {"POST", "/api/rooms/create", "[1,2]", 400},
      {"GET", "/api/rooms/create", "", 405},
      {"POST", "/api/rooms", "{}", 405},
      {"POST", "/api/rooms/nothing", "{}", 404},
      {"GET", "/", "", 404},
      {"GET", "/api", "", 404},
  };
  for (const Case& test : cases) {
    ExpectError(HandleApiRequest({test.method, test.target, kProtocol, test.body, "192.0.2.1"},
                                 context_, now_),
                test.status, std::string(test.method) + " " + test.target);
  }
}

// Malformed escapes stay literal and '+' stays '+'. The query is split on '&' before decoding, so
// e%26u yields e&u; a key without '=' gives an empty value, and a key only matches whole, so
// regionx gives nothing.
TEST(LobbyQuery, PercentDecodingAndValues) {
  EXPECT_EQ(PercentDecode("eu%20west%2Fx"), "eu west/x");
  EXPECT_EQ(PercentDecode("100%"), "100%");
  EXPECT_EQ(PercentDecode("%zz%4"), "%zz%4");
  EXPECT_EQ(PercentDecode("a+b"), "a+b");
  EXPECT_EQ(QueryValue("available=1&region=eu", "region"), "eu");
  EXPECT_EQ(QueryValue("available=1&region=e%26u", "region"), "e&u");
  EXPECT_EQ(QueryValue("available", "available"), "");
  EXPECT_EQ(QueryValue("regionx=1", "region"), std::nullopt);
}

}  // namespace
}  // namespace ps4::server::test
