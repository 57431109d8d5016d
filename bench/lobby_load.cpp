// quelmar-lobby under the load of a busy evening, on 127.0.0.1 only: 250 rooms of two players
// heartbeating every 400 ms on fresh connections, and 50 matches relaying 60 packets a second
// each way through the UDP relay. The 99th-percentile heartbeat time and relay delay are
// compared with those of one idle client measured first in the same run. The load runs 20 s;
// everything stops by itself after 60 s at most.
#include <netinet/in.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <nlohmann/json.hpp>
#include <span>
#include <thread>
#include <vector>

#include "bench/ratio_reporter.h"
#include "net/session_security.h"
#include "server/short_turns.h"
#include "tests/server/lobby_process.h"

namespace {

using namespace ps4::server::test;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

constexpr int kRooms = 250;
constexpr int kRelaySessions = 50;
constexpr auto kHeartbeatEvery = std::chrono::milliseconds(400);
constexpr auto kRelayEvery = std::chrono::microseconds(1000000 / 60);
constexpr auto kLoadTime = std::chrono::seconds(20);
constexpr auto kHardStop = std::chrono::seconds(60);
constexpr int kHeartbeatThreads = 8;
// The idle 99th percentiles rest on enough samples (1000 heartbeat times, 600 relay delays) that
// the two or three slow ones any machine has now and then do not halve or double the ratios.
constexpr int kIdleHeartbeats = 1000;
constexpr auto kIdleRelayTime = std::chrono::seconds(5);

const Clock::time_point kStart = Clock::now();

bool PastHardStop() {
  return Clock::now() - kStart > kHardStop;
}

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double Percentile99(std::vector<double> samples) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  return samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
}

struct Player {
  std::string roomId;
  std::string token;
};

struct Room {
  Player host;
  Player guest;
  std::string code;
};

std::atomic<int> errors{0};

json Post(uint16_t port, const std::string& path, const json& body) {
  HttpAnswer answer = PostJson(port, path, body.dump());
  if (answer.status != 200) ++errors;
  return json::parse(answer.body, nullptr, false);
}

Room MakeRoom(uint16_t port) {
  Room room;
  json created = Post(port, "/api/rooms/create",
                      {{"roomName", "Load"},
                       {"hostName", "H"},
                       {"region", "eu"},
                       {"isPublic", false},
                       {"stageIndex", 0},
                       {"inputDelayFrames", 2},
                       {"autoInputDelay", true}});
  room.host = {created.value("roomId", ""), created.value("authToken", "")};
  room.code = created.value("roomCode", "");
  json joined = Post(port, "/api/rooms/join_code", {{"roomCode", room.code}, {"playerName", "G"}});
  room.guest = {room.host.roomId, joined.value("authToken", "")};
  return room;
}

// One heartbeat on a fresh connection; its time in milliseconds.
double Heartbeat(uint16_t port, const Player& player) {
  Clock::time_point start = Clock::now();
  HttpAnswer answer = PostJson(port, "/api/rooms/heartbeat",
                               json{{"roomId", player.roomId},
                                    {"authToken", player.token},
                                    {"lanIp", "127.0.0.1"},
                                    {"lanPort", 40000},
                                    {"publicIp", "127.0.0.1"},
                                    {"publicPort", 40001}}
                                   .dump());
  if (answer.status != 200) ++errors;
  return MillisecondsSince(start);
}

void PutLittleEndian(std::vector<uint8_t>& out, uint64_t value) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Both players of one running match, admitted to the UDP relay.
struct RelayPair {
  uint64_t sessionId = 0;
  std::unique_ptr<UdpClient> sockets[2];
  std::vector<uint8_t> tokens[2];
};

std::vector<uint8_t> Header(uint8_t type, uint8_t role, uint64_t sessionId) {
  std::vector<uint8_t> header = {'Q', 'L', 'M', 'P', type, role, 0, 0};
  PutLittleEndian(header, sessionId);
  return header;
}

std::vector<uint8_t> RelayPrefix(uint64_t sessionId, uint8_t role,
                                 const std::vector<uint8_t>& token) {
  std::vector<uint8_t> prefix = {'R'};
  PutLittleEndian(prefix, sessionId);
  prefix.push_back(role);
  prefix.insert(prefix.end(), token.begin(), token.end());
  return prefix;
}

// Starts the room's match and takes both relay seats; false when any step fails.
bool StartRelayPair(uint16_t httpPort, uint16_t relayPort, const Room& room, RelayPair& pair) {
  Post(httpPort, "/api/rooms/ready",
       {{"roomId", room.guest.roomId}, {"authToken", room.guest.token}, {"ready", true}});
  json started = Post(httpPort, "/api/rooms/start",
                      {{"roomId", room.host.roomId}, {"authToken", room.host.token}});
  ps4::net::SessionKey key;
  if (!ps4::net::DecodeSessionKey(started.value("sessionKey", ""), key)) return false;
  pair.sessionId = std::stoull(started.value("sessionId", "0"));
  for (uint8_t role = 1; role <= 2; ++role) {
    auto& socket = pair.sockets[role - 1];
    socket = std::make_unique<UdpClient>(500);
    auto sealed = ps4::net::SealPacket(key, 1000 + role, Header(1, role, pair.sessionId),
                                       std::vector<uint8_t>(8, 0));
    if (!sealed) return false;
    std::vector<uint8_t> request = RelayPrefix(pair.sessionId, role, std::vector<uint8_t>(16, 0));
    request.insert(request.end(), sealed->begin(), sealed->end());
    std::optional<std::vector<uint8_t>> grant;
    for (int attempt = 0; attempt < 3 && !grant; ++attempt) {
      socket->Send(relayPort, request);
      grant = socket->Receive();
    }
    if (!grant || grant->size() != 26 || (*grant)[0] != 'S') return false;
    pair.tokens[role - 1].assign(grant->begin() + 10, grant->end());
  }
  return true;
}

uint64_t MicrosecondsNow() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch())
          .count());
}

// Where a relayed packet carries its send time: as sent, after the 26-byte prefix with the
// token and the 16-byte header; as relayed (plain form), after the 10-byte prefix and the header.
constexpr size_t kSentTimeAsSent = 42;
constexpr size_t kSentTimeAsRelayed = 26;

// An input-sized relayed packet with room for its send time; the relay reads only the clear
// header, so the body need not be sealed for this measurement.
std::vector<uint8_t> TimedPacket(const RelayPair& pair, uint8_t role) {
  std::vector<uint8_t> datagram = RelayPrefix(pair.sessionId, role, pair.tokens[role - 1]);
  std::vector<uint8_t> header = Header(5, role, pair.sessionId);
  datagram.insert(datagram.end(), header.begin(), header.end());
  datagram.resize(datagram.size() + 8 + 116 + 16, 0);
  return datagram;
}

void StampSendTime(std::vector<uint8_t>& datagram) {
  uint64_t now = MicrosecondsNow();
  for (size_t i = 0; i < 8; ++i)
    datagram[kSentTimeAsSent + i] = static_cast<uint8_t>(now >> (8 * i));
}

// Milliseconds since the send time a relayed packet carries.
std::optional<double> RelayDelay(std::span<const uint8_t> datagram) {
  if (datagram.size() < kSentTimeAsRelayed + 8 || datagram[0] != 'R') return std::nullopt;
  uint64_t sent = 0;
  for (size_t i = 8; i-- > 0;) sent = sent << 8 | datagram[kSentTimeAsRelayed + i];
  return (MicrosecondsNow() - sent) / 1000.0;
}

struct RelayLoad {
  std::vector<double> delays;
  uint64_t sent = 0;
  uint64_t received = 0;
};

// Collects what arrives on the players' sockets until a second after sending stops. The
// generator's own work per packet is part of every delay it measures, so it is kept small: epoll
// names the sockets that have something (instead of a scan of all of them on every wake), each
// is read once per pass into one buffer, and a socket with more waiting is named again.
void ReceiveRelayed(std::vector<RelayPair>& pairs, const std::atomic<bool>& sending,
                    RelayLoad& load) {
  // The receiver stands for the players' machines, which do not share the server's processors.
  // Here it does, and it often wakes while the sender or a heartbeat thread runs: with the
  // default turn it would wait out a whole default turn of theirs (over a millisecond) before
  // reading, a delay no player sees. It takes the server's short turns instead.
  ps4::server::AskForShortTurns();
  int poller = epoll_create1(EPOLL_CLOEXEC);
  for (auto& pair : pairs) {
    for (auto& socket : pair.sockets) {
      epoll_event interest{};
      interest.events = EPOLLIN;
      interest.data.fd = socket->Descriptor();
      epoll_ctl(poller, EPOLL_CTL_ADD, socket->Descriptor(), &interest);
    }
  }
  std::vector<epoll_event> ready(std::max<size_t>(1, pairs.size() * 2));
  std::array<uint8_t, 4096> buffer;
  Clock::time_point drainEnd = Clock::time_point::max();
  while (Clock::now() < drainEnd && !PastHardStop()) {
    if (!sending && drainEnd == Clock::time_point::max()) {
      drainEnd = Clock::now() + std::chrono::seconds(1);
    }
    int count = epoll_wait(poller, ready.data(), static_cast<int>(ready.size()), 50);
    for (int i = 0; i < count; ++i) {
      ssize_t size = recv(ready[i].data.fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
      auto delay =
          size > 0 ? RelayDelay(std::span<const uint8_t>(buffer.data(), static_cast<size_t>(size)))
                   : std::nullopt;
      if (!delay) continue;
      load.delays.push_back(*delay);
      ++load.received;
    }
  }
  close(poller);
}

// Sends from both players of every pair at the given pace until stop, while collecting what
// arrives; then waits a second for stragglers.
RelayLoad RunRelay(std::vector<RelayPair>& pairs, uint16_t relayPort, Clock::time_point until) {
  RelayLoad load;
  // Room for every delay up front: growing the list would stall the receiver now and then.
  load.delays.reserve(pairs.size() * 2 * ((until - Clock::now()) / kRelayEvery + 1));
  std::vector<std::vector<uint8_t>> packets;
  for (auto& pair : pairs) {
    for (uint8_t role = 1; role <= 2; ++role) packets.push_back(TimedPacket(pair, role));
  }
  std::atomic<bool> sending{true};
  std::thread receiver([&] { ReceiveRelayed(pairs, sending, load); });
  // Each player sends on a beat of its own: matches keep their own clocks, so their packets do
  // not reach the relay in one burst a tick.
  const Clock::time_point start = Clock::now();
  for (uint64_t turn = 0; !packets.empty() && !PastHardStop(); ++turn) {
    Clock::time_point due = start + kRelayEvery * turn / packets.size();
    if (due >= until) break;
    std::this_thread::sleep_until(due);
    size_t i = turn % packets.size();
    StampSendTime(packets[i]);
    pairs[i / 2].sockets[i % 2]->Send(relayPort, packets[i]);
    ++load.sent;
  }
  sending = false;
  receiver.join();
  return load;
}

// Every player heartbeats on its own 400 ms beat, spread over the beat, until the time is up.
std::vector<double> RunHeartbeats(uint16_t port, const std::vector<Player>& players,
                                  Clock::time_point until) {
  std::vector<double> times;
  std::mutex lock;
  std::vector<std::thread> threads;
  for (int t = 0; t < kHeartbeatThreads; ++t) {
    threads.emplace_back([&, t] {
      std::vector<std::pair<Clock::time_point, size_t>> due;
      Clock::time_point start = Clock::now();
      for (size_t i = t; i < players.size(); i += kHeartbeatThreads) {
        due.push_back({start + kHeartbeatEvery * i / players.size(), i});
      }
      std::vector<double> mine;
      while (!due.empty() && !PastHardStop()) {
        auto next = std::min_element(due.begin(), due.end());
        if (next->first >= until) break;
        std::this_thread::sleep_until(next->first);
        mine.push_back(Heartbeat(port, players[next->second]));
        next->first += kHeartbeatEvery;
      }
      std::lock_guard<std::mutex> guard(lock);
      times.insert(times.end(), mine.begin(), mine.end());
    });
  }
  for (auto& thread : threads) thread.join();
  return times;
}

}  // namespace

int main() {
  LobbyProcess lobby;
  if (!lobby.Ready()) {
    std::fprintf(stderr, "quelmar-lobby did not start:\n%s", lobby.Output().c_str());
    return 1;
  }

  // One idle client first: its heartbeat times and relay delays are the baseline.
  Room idleRoom = MakeRoom(lobby.httpPort);
  std::vector<double> idleHeartbeats;
  for (int i = 0; i < kIdleHeartbeats && !PastHardStop(); ++i) {
    idleHeartbeats.push_back(Heartbeat(lobby.httpPort, idleRoom.host));
    Heartbeat(lobby.httpPort, idleRoom.guest);
  }
  std::vector<RelayPair> idlePair(1);
  if (!StartRelayPair(lobby.httpPort, lobby.relayPort, idleRoom, idlePair[0])) {
    ++errors;
    idlePair.clear();
  }
  RelayLoad idleRelay = RunRelay(idlePair, lobby.relayPort, Clock::now() + kIdleRelayTime);

  std::vector<Room> rooms;
  std::vector<Player> players;
  for (int i = 0; i < kRooms && !PastHardStop(); ++i) {
    rooms.push_back(MakeRoom(lobby.httpPort));
    players.push_back(rooms.back().host);
    players.push_back(rooms.back().guest);
  }
  std::vector<RelayPair> pairs;
  for (int i = 0; i < kRelaySessions && i < static_cast<int>(rooms.size()); ++i) {
    RelayPair pair;
    if (StartRelayPair(lobby.httpPort, lobby.relayPort, rooms[i], pair)) {
      pairs.push_back(std::move(pair));
    } else {
      ++errors;
    }
  }

  Clock::time_point until = Clock::now() + kLoadTime;
  RelayLoad busyRelay;
  std::thread relay([&] { busyRelay = RunRelay(pairs, lobby.relayPort, until); });
  std::vector<double> busyHeartbeats = RunHeartbeats(lobby.httpPort, players, until);
  relay.join();
  if (PastHardStop()) ++errors;
  errors += static_cast<int>(idleRelay.sent - idleRelay.received);
  errors += static_cast<int>(busyRelay.sent - busyRelay.received);
  if (lobby.Terminate() != 0) ++errors;

  double idleHeartbeat = Percentile99(idleHeartbeats), busyHeartbeat = Percentile99(busyHeartbeats);
  double idleDelay = Percentile99(idleRelay.delays), busyDelay = Percentile99(busyRelay.delays);
  std::printf("heartbeats: idle p99 %.3f ms, loaded p99 %.3f ms over %zu requests\n", idleHeartbeat,
              busyHeartbeat, busyHeartbeats.size());
  std::printf("relay: idle p99 %.3f ms, loaded p99 %.3f ms over %llu packets\n", idleDelay,
              busyDelay, static_cast<unsigned long long>(busyRelay.received));
  PrintRatioLine("lobby_heartbeat_p99_vs_idle",
                 idleHeartbeat > 0 ? busyHeartbeat / idleHeartbeat : 0, 5);
  PrintRatioLine("lobby_relay_p99_vs_idle", idleDelay > 0 ? busyDelay / idleDelay : 0, 5);
  std::printf("errors: %d\n", errors.load());
  return 0;
}
