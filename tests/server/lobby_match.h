// Talks to the running server through the runtime's own lobby client, the way two players'
// runtimes would, and brings a room into a match: create, join by code, guest ready, host start.
// Answers are read with the client's field readers, so the tests see what the runtime sees.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "config/settings.h"
#include "net/lobby_client.h"
#include "net/lobby_json.h"
#include "tests/server/lobby_process.h"

namespace ps4::server::test {

using net::LobbyOperation;

// The runtime's lobby URL setting now names this server.
inline void UseLobby(uint16_t port, const char* scheme = "http") {
  SetSettingsLobbyUrl(std::string(scheme) + "://127.0.0.1:" + std::to_string(port));
}

// One catalogue request with the body the client builds from these values.
inline net::LobbyResponse Call(LobbyOperation operation, const net::LobbyBodyValues& values) {
  return net::SendLobbyRequest(net::LobbyMethod(operation), net::LobbyPath(operation),
                               net::BuildLobbyBody(operation, values));
}

// The body of a 200 answer; a failed request or another status fails the test.
inline std::string CallOk(LobbyOperation operation, const net::LobbyBodyValues& values) {
  net::LobbyResponse response = Call(operation, values);
  EXPECT_TRUE(response.ok) << response.error;
  EXPECT_EQ(response.status, 200u) << net::LobbyPath(operation) << ": " << response.body;
  return response.body;
}

inline std::string TextOf(const std::string& body, const char* key) {
  std::string value;
  net::JsonReadString(body, key, value);
  return value;
}

inline uint64_t NumberOf(const std::string& body, const char* key) {
  uint64_t value = 0;
  net::JsonReadUint64(body, key, value);
  return value;
}

// The values a player's later calls on its room carry.
inline net::LobbyBodyValues Seat(const std::string& roomId, const std::string& token) {
  net::LobbyBodyValues values;
  values.roomId = roomId;
  values.authToken = token;
  return values;
}

inline net::LobbyBodyValues NewRoom(const std::string& roomName, bool isPublic,
                                    const std::string& region = "eu") {
  net::LobbyBodyValues values;
  values.roomName = roomName;
  values.hostName = "Ada";
  values.region = region;
  values.isPublic = isPublic;
  values.stageIndex = 1;
  values.inputDelayFrames = 2;
  values.autoInputDelay = true;
  values.lanIp = "127.0.0.1";
  values.lanPort = 40000;
  return values;
}

inline net::LobbyBodyValues Joiner(const std::string& playerName) {
  net::LobbyBodyValues values;
  values.playerName = playerName;
  values.lanIp = "127.0.0.1";
  values.lanPort = 40001;
  return values;
}

struct LiveMatch {
  std::string roomId;
  std::string roomCode;
  std::string hostToken;
  std::string guestToken;
  std::string hostStatus;   // the host's start answer
  std::string guestStatus;  // the guest's heartbeat after the start
  uint64_t sessionId = 0;
  std::string sessionKey;

  net::LobbyBodyValues Host() const { return Seat(roomId, hostToken); }
  net::LobbyBodyValues Guest() const { return Seat(roomId, guestToken); }
};

// A private room of the server on this port with both players seated and nothing started; the
// lobby client is left pointing at it.
inline LiveMatch SeatTwoPlayers(uint16_t port) {
  UseLobby(port);
  LiveMatch match;
  std::string created = CallOk(LobbyOperation::kCreateRoom, NewRoom("Arena", false));
  match.roomId = TextOf(created, "roomId");
  match.roomCode = TextOf(created, "roomCode");
  match.hostToken = TextOf(created, "authToken");
  net::LobbyBodyValues joiner = Joiner("Bob");
  joiner.roomCode = match.roomCode;
  match.guestToken = TextOf(CallOk(LobbyOperation::kJoinRoomByCode, joiner), "authToken");
  return match;
}

inline LiveMatch StartLiveMatch(uint16_t port) {
  LiveMatch match = SeatTwoPlayers(port);
  net::LobbyBodyValues ready = match.Guest();
  ready.ready = true;
  CallOk(LobbyOperation::kSetReady, ready);
  net::LobbyBodyValues start = match.Host();
  start.stageIndex = 1;
  match.hostStatus = CallOk(LobbyOperation::kStartMatch, start);
  match.guestStatus = CallOk(LobbyOperation::kResumeHeartbeat, match.Guest());
  match.sessionId = NumberOf(match.hostStatus, "sessionId");
  match.sessionKey = TextOf(match.hostStatus, "sessionKey");
  return match;
}

}  // namespace ps4::server::test
