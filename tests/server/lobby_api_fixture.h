// Drives the lobby's request handlers directly, with an in-memory store and a clock the test
// moves, the way the network glue calls them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>

#include "server/lobby_api.h"
#include "server/room_store_memory.h"

namespace ps4::server::test {

// Sent as the version field of every request these helpers build; tests that pass std::nullopt in
// its place expect 426 instead.
inline constexpr const char* kProtocol = "quelmar-win64-2.1";
// The store is built with this value, and the tests step the clock by it: 20000 here, so a player
// silent for 20001 ms has timed out while half of it, 10000, is a safe heartbeat interval.
inline constexpr uint64_t kPlayerTimeoutMs = 20000;

// Holds the roomId, roomCode and authToken fields of the create answer, plus the guest's authToken
// once a join succeeds.
struct TestRoom {
  std::string id;
  std::string code;
  std::string hostToken;
  std::string guestToken;  // empty until someone joined
};

class LobbyApiTest : public ::testing::Test {
 protected:
  // The default source is the address the per-source room-code limit counts against; only the
  // guessing test passes others. Every request sees now_, so time moves only when a test moves it.
  ApiResponse Post(const std::string& path, const nlohmann::json& body,
                   const std::string& source = "192.0.2.1") {
    return HandleApiRequest({"POST", path, kProtocol, body.dump(), source}, context_, now_);
  }
  ApiResponse Get(const std::string& target) {
    return HandleApiRequest({"GET", target, kProtocol, "", "192.0.2.1"}, context_, now_);
  }
  // Parses without exceptions: a body that is not JSON becomes a discarded value, so the
  // expectation on it fails instead of the test aborting.
  static nlohmann::json Json(const ApiResponse& response) {
    return nlohmann::json::parse(response.body, nullptr, false);
  }

  // The fixed stageIndex 1, inputDelayFrames 3 and autoInputDelay false are what later tests read
  // back from status and room lists. A refused create gives empty strings through the value
  // defaults, not an exception.
  TestRoom Create(bool isPublic = true, const std::string& region = "eu",
                  const std::string& name = "Arena") {
    ApiResponse response = Post("/api/rooms/create", {{"roomName", name},
                                                      {"hostName", "Ada"},
                                                      {"region", region},
                                                      {"isPublic", isPublic},
                                                      {"stageIndex", 1},
                                                      {"inputDelayFrames", 3},
                                                      {"autoInputDelay", false},
                                                      {"lanIp", "192.168.1.5"},
                                                      {"lanPort", 40000}});
    EXPECT_EQ(response.status, 200u) << response.body;
    nlohmann::json status = Json(response);
    return {status.value("roomId", ""), status.value("roomCode", ""), status.value("authToken", ""),
            ""};
  }

  // The room with a guest seated by code.
  TestRoom CreateJoined(bool isPublic = true) {
    // The guest joins by code with its own LAN candidate, which the candidate test expects the
    // host to see as peerLanIp.
    TestRoom room = Create(isPublic);
    ApiResponse joined = Post("/api/rooms/join_code", {{"roomCode", room.code},
                                                       {"playerName", "Bob"},
                                                       {"lanIp", "192.168.1.6"},
                                                       {"lanPort", 40001}});
    EXPECT_EQ(joined.status, 200u) << joined.body;
    room.guestToken = Json(joined).value("authToken", "");
    return room;
  }

  // extra is a copy, so roomId and authToken are added to it and override any keys of the same
  // name that the caller put there.
  ApiResponse Call(const std::string& path, const TestRoom& room, const std::string& token,
                   nlohmann::json extra = nlohmann::json::object()) {
    extra["roomId"] = room.id;
    extra["authToken"] = token;
    return Post(path, extra);
  }

  // Ready guest, then start by the host.
  ApiResponse StartMatch(const TestRoom& room) {
    // The guest must be ready before the host starts, or start answers 409. Stage 2 differs from
    // the create's stage 1, so a test can tell that start set it.
    EXPECT_EQ(Call("/api/rooms/ready", room, room.guestToken, {{"ready", true}}).status, 200u);
    return Call("/api/rooms/start", room, room.hostToken, {{"stageIndex", 2}});
  }

  // Moves the clock on by ms while the host keeps heartbeating, so that only the others age.
  void KeepHostAlive(const TestRoom& room, uint64_t ms) {
    // Steps of at most half the timeout, with a host heartbeat after each: for ms 59999 that is
    // five steps of 10000 and one of 9999, so the host's silence never reaches 20000 while the
    // guest's grows by the whole 59999.
    while (ms > 0) {
      uint64_t step = std::min<uint64_t>(ms, kPlayerTimeoutMs / 2);
      now_ += step;
      ms -= step;
      Call("/api/rooms/heartbeat", room, room.hostToken);
    }
  }

  // Each fixture gets a fresh in-memory store, so rooms never carry over from one test to the
  // next.
  InMemoryRoomStore store_{{kPlayerTimeoutMs, 100}};
  // These relay values come back in the relayTransport, relayPublicIp and relayUdpPort fields once
  // a match starts.
  LobbyContext context_{store_, kProtocol, {"udp", "203.0.113.7", 27881}};
  // The handlers' clock in milliseconds; nothing advances it except the tests.
  uint64_t now_ = 1000;
};

}  // namespace ps4::server::test
