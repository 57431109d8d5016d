// The running server when players go quiet, when it dies and comes back, and when a client
// stops halfway through a request.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "net/session_security.h"
#include "tests/server/lobby_match.h"

namespace ps4::server::test {
namespace {

// The room's status as this player reads it by the runtime's background heartbeat, polled until
// it shows `until` or 10 s pass; the last status read.
std::string HeartbeatUntil(const LiveMatch& room, const std::string& token,
                           const std::function<bool(const std::string&)>& until) {
  std::string status;
  std::string body = net::BuildLobbyBody(LobbyOperation::kHeartbeat, Seat(room.roomId, token));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    status = net::SendHeartbeat(room.roomId, body, false).body;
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
  std::string afterGuest = HeartbeatUntil(room, room.hostToken, [](const std::string& status) {
    bool connected = true;
    net::JsonReadBool(status, "guestConnected", connected);
    return !connected;
  });
  EXPECT_EQ(TextOf(afterGuest, "status"), "waiting") << afterGuest;
  EXPECT_EQ(NumberOf(afterGuest, "playerCount"), 1u);

  // A new guest who then keeps heartbeating sees the host's silence close the room.
  net::LobbyBodyValues joiner = Joiner("Cy");
  joiner.roomCode = room.roomCode;
  room.guestToken = TextOf(CallOk(LobbyOperation::kJoinRoomByCode, joiner), "authToken");
  std::string afterHost = HeartbeatUntil(room, room.guestToken, [](const std::string& status) {
    return TextOf(status, "status") != "waiting";
  });
  EXPECT_EQ(TextOf(afterHost, "status"), "closed") << afterHost;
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
  UseLobby(lobby.httpPort);
  net::HeartbeatResult gone = net::SendHeartbeat(
      match.roomId, net::BuildLobbyBody(LobbyOperation::kHeartbeat, match.Host()), false);
  EXPECT_EQ(gone.status, 404u) << gone.body;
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

// With room for one connection, a client that keeps its connection open still leaves the
// room to the next one: before it says anything, and once its one request is answered.
TEST(LobbyServerFaults, AnIdleConnectionHoldsNoPlace) {
  struct Case {
    const char* name;
    std::string sent;
  };
  const Case cases[] = {
      {"says nothing", ""},
      {"stays after its answer",
       std::string("GET /api/rooms?available=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n") + kVersionHeader +
           "\r\nConnection: close\r\n\r\n"},
  };
  for (const Case& c : cases) {
    LobbyProcess lobby({"--max-connections", "1"});
    ASSERT_TRUE(lobby.Ready()) << lobby.Output();
    int held = ConnectTcp(lobby.httpPort);
    ASSERT_GE(held, 0);
    if (!c.sent.empty()) {
      ASSERT_EQ(send(held, c.sent.data(), c.sent.size(), MSG_NOSIGNAL),
                static_cast<ssize_t>(c.sent.size()));
      EXPECT_EQ(ParseHttpAnswer(ReadUntilClosed(held)).status, 200) << c.name;
    }
    EXPECT_EQ(HttpRequest(lobby.httpPort, "GET", "/api/rooms?available=1").status, 200) << c.name;
    close(held);
  }
}

// The scheduler's turn of a thread in nanoseconds, from the kernel's per-thread report; 0 when the
// kernel does not report it.
uint64_t TurnOf(const std::string& schedFile) {
  std::ifstream file(schedFile);
  std::string line;
  while (std::getline(file, line)) {
    if (line.starts_with("se.slice")) return std::stoull(line.substr(line.find(':') + 1));
  }
  return 0;
}

// Whether this kernel keeps a turn asked for by one thread, tried on a thread of the test's own.
bool KernelKeepsAskedTurns() {
  struct {
    uint32_t size = 48, policy = SCHED_OTHER;
    uint64_t flags = 0;
    int32_t nice = 0;
    uint32_t priority = 0;
    uint64_t runtimeNs = 200 * 1000, deadlineNs = 0, periodNs = 0;
  } attributes;
  uint64_t turn = 0;
  std::thread probe([&] {
    attributes.nice = getpriority(PRIO_PROCESS, 0);
    if (syscall(SYS_sched_setattr, 0, &attributes, 0) == 0) {
      turn = TurnOf("/proc/thread-self/sched");
    }
  });
  probe.join();
  return turn == attributes.runtimeNs;
}

// The HTTP thread and the relay's and STUN's threads.
TEST(LobbyServerFaults, EveryThreadAsksForShortTurns) {
  if (!KernelKeepsAskedTurns()) GTEST_SKIP() << "this kernel has no per-thread turns to ask for";
  LobbyProcess lobby;
  ASSERT_TRUE(lobby.Ready()) << lobby.Output();
  std::string tasks = "/proc/" + std::to_string(lobby.Pid()) + "/task";
  std::vector<uint64_t> turns;
  // The datagram threads ask once they have started; the listening line can come first.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  do {
    turns.clear();
    for (const auto& task : std::filesystem::directory_iterator(tasks)) {
      turns.push_back(TurnOf(task.path().string() + "/sched"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (std::count(turns.begin(), turns.end(), 100000u) < 3 &&
           std::chrono::steady_clock::now() < deadline);
  EXPECT_EQ(turns, std::vector<uint64_t>(3, 100000u));
}

}  // namespace
}  // namespace ps4::server::test
