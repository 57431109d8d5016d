// The running server when players go quiet, when it dies and comes back, and when a client
// stops halfway through a request.
#include <gtest/gtest.h>

#include "net/session_security.h"
#include "tests/server/lobby_match.h"

namespace ps4::server::test {
namespace {

using nlohmann::json;

// The room's status as this player reads it by heartbeat, polled until it shows `until` or 10 s
// pass; the last status read.
json HeartbeatUntil(uint16_t port, const LiveMatch& room, const std::string& token,
                    const std::function<bool(const json&)>& until) {
  json status;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    status = JsonOf(PostJson(port, "/api/rooms/heartbeat",
                             json{{"roomId", room.roomId}, {"authToken", token}}.dump()));
    if (until(status)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return status;
}

TEST(LobbyServerFaults, QuietPlayersTimeOut) {
  LobbyProcess lobby({"--player-timeout-ms", "300"});
  ASSERT_TRUE(lobby.Ready()) << lobby.Output();
  LiveMatch room = SeatTwoPlayers(lobby.httpPort);
  // The host keeps heartbeating, the guest does not: the seat frees, the room waits again.
  json afterGuest = HeartbeatUntil(lobby.httpPort, room, room.hostToken, [](const json& status) {
    return status.value("guestConnected", true) == false;
  });
  EXPECT_EQ(afterGuest.value("status", ""), "waiting") << afterGuest.dump();
  EXPECT_EQ(afterGuest.value("playerCount", 0), 1);

  // A new guest who then keeps heartbeating sees the host's silence close the room.
  json joined = PostOk(lobby.httpPort, "/api/rooms/join_code",
                       {{"roomCode", room.roomCode}, {"playerName", "Cy"}});
  room.guestToken = joined.value("authToken", "");
  json afterHost = HeartbeatUntil(lobby.httpPort, room, room.guestToken, [](const json& status) {
    return status.value("status", "") != "waiting";
  });
  EXPECT_EQ(afterHost.value("status", ""), "closed") << afterHost.dump();
}

std::vector<uint8_t> ZeroTokenKeepalive(const LiveMatch& match, uint64_t nonce) {
  net::SessionKey key;
  EXPECT_TRUE(net::DecodeSessionKey(match.sessionKey, key));
  std::vector<uint8_t> prefix = {'R'};
  std::vector<uint8_t> header = {'Q', 'L', 'M', 'P', 1, 1, 0, 0};
  for (int i = 0; i < 8; ++i) {
    prefix.push_back(static_cast<uint8_t>(match.sessionId >> (8 * i)));
    header.push_back(static_cast<uint8_t>(match.sessionId >> (8 * i)));
  }
  prefix.push_back(1);
  prefix.insert(prefix.end(), 16, 0);
  std::vector<uint8_t> payload(8, 0);
  std::vector<uint8_t> packet = *net::SealPacket(key, nonce, header, payload);
  prefix.insert(prefix.end(), packet.begin(), packet.end());
  return prefix;
}

// The first answer to the datagram within a few tries; UDP on a busy machine may drop one.
std::optional<std::vector<uint8_t>> Ask(const UdpClient& client, uint16_t port,
                                        const std::vector<uint8_t>& datagram) {
  std::optional<std::vector<uint8_t>> answer;
  for (int attempt = 0; attempt < 3 && !answer; ++attempt) {
    client.Send(port, datagram);
    answer = client.Receive();
  }
  return answer;
}

TEST(LobbyServerFaults, AKilledServerForgetsItsRoomsAndRelaySeats) {
  LobbyProcess lobby;
  ASSERT_TRUE(lobby.Ready()) << lobby.Output();
  LiveMatch match = StartLiveMatch(lobby.httpPort);
  UdpClient client(400);
  std::optional<std::vector<uint8_t>> grant =
      Ask(client, lobby.relayPort, ZeroTokenKeepalive(match, 10));
  ASSERT_TRUE(grant && grant->size() == 26 && (*grant)[0] == 'S');

  lobby.Restart();
  ASSERT_TRUE(lobby.Ready()) << lobby.Output();
  HttpAnswer gone = PostJson(lobby.httpPort, "/api/rooms/heartbeat",
                             json{{"roomId", match.roomId}, {"authToken", match.hostToken}}.dump());
  EXPECT_EQ(gone.status, 404) << gone.body;
  EXPECT_FALSE(Ask(client, lobby.relayPort, ZeroTokenKeepalive(match, 11)));
  std::vector<uint8_t> withToken = ZeroTokenKeepalive(match, 12);
  std::copy(grant->begin() + 10, grant->end(), withToken.begin() + 10);
  EXPECT_FALSE(Ask(client, lobby.relayPort, withToken));
}

TEST(LobbyServerFaults, AHalfSentRequestBlocksNobody) {
  LobbyProcess lobby;
  ASSERT_TRUE(lobby.Ready()) << lobby.Output();
  int stalled = ConnectTcp(lobby.httpPort);
  ASSERT_GE(stalled, 0);
  std::string half =
      "POST /api/rooms/create HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 500\r\n\r\n{";
  ASSERT_EQ(send(stalled, half.data(), half.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(half.size()));
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(HttpRequest(lobby.httpPort, "GET", "/api/rooms?available=1").status, 200);
  }
  close(stalled);
}

}  // namespace
}  // namespace ps4::server::test
