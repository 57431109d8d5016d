// Brings a room of the running server into a match over HTTP, as two clients would: create,
// join by code, guest ready, host start. The answers the tests go on with.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "tests/server/lobby_process.h"

namespace ps4::server::test {

struct LiveMatch {
  std::string roomId;
  std::string roomCode;
  std::string hostToken;
  std::string guestToken;
  nlohmann::json hostStatus;   // the host's start answer
  nlohmann::json guestStatus;  // the guest's heartbeat after the start
  uint64_t sessionId = 0;
  std::string sessionKey;
};

inline nlohmann::json JsonOf(const HttpAnswer& answer) {
  return nlohmann::json::parse(answer.body, nullptr, false);
}

inline nlohmann::json PostOk(uint16_t port, const std::string& path, const nlohmann::json& body) {
  HttpAnswer answer = PostJson(port, path, body.dump());
  EXPECT_EQ(answer.status, 200) << path << ": " << answer.body;
  return JsonOf(answer);
}

// A room with both players seated and nothing started.
inline LiveMatch SeatTwoPlayers(uint16_t port) {
  LiveMatch match;
  nlohmann::json created = PostOk(port, "/api/rooms/create",
                                  {{"roomName", "Arena"},
                                   {"hostName", "Ada"},
                                   {"region", "eu"},
                                   {"isPublic", false},
                                   {"stageIndex", 1},
                                   {"inputDelayFrames", 2},
                                   {"autoInputDelay", true},
                                   {"lanIp", "127.0.0.1"},
                                   {"lanPort", 40000}});
  match.roomId = created.value("roomId", "");
  match.roomCode = created.value("roomCode", "");
  match.hostToken = created.value("authToken", "");
  nlohmann::json joined = PostOk(port, "/api/rooms/join_code",
                                 {{"roomCode", match.roomCode},
                                  {"playerName", "Bob"},
                                  {"lanIp", "127.0.0.1"},
                                  {"lanPort", 40001}});
  match.guestToken = joined.value("authToken", "");
  return match;
}

inline LiveMatch StartLiveMatch(uint16_t port) {
  LiveMatch match = SeatTwoPlayers(port);
  PostOk(port, "/api/rooms/ready",
         {{"roomId", match.roomId}, {"authToken", match.guestToken}, {"ready", true}});
  match.hostStatus =
      PostOk(port, "/api/rooms/start",
             {{"roomId", match.roomId}, {"authToken", match.hostToken}, {"stageIndex", 1}});
  match.guestStatus = PostOk(port, "/api/rooms/heartbeat",
                             {{"roomId", match.roomId}, {"authToken", match.guestToken}});
  match.sessionId = std::stoull(match.hostStatus.value("sessionId", "0"));
  match.sessionKey = match.hostStatus.value("sessionKey", "");
  return match;
}

}  // namespace ps4::server::test
