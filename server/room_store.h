// The lobby's rooms and the seam to where they are kept. Every operation is one transaction on
// one room at the time the caller gives, and hands back copies, so that a request makes one call
// and a shared backend (many server instances over one database) can stand behind the seam.
// Relays keep their live peer addresses in their own process; only the room record lives here.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ps4::server {

enum class RoomPhase { Waiting, InMatch, Closed };

// Player roles as the wire numbers them.
enum class Role : uint8_t { None = 0, Host = 1, Guest = 2 };

// A network candidate a player reported; an empty ip means none.
struct Candidate {
  std::string ip;
  uint16_t port = 0;
};

struct Player {
  std::string token;  // 32 hex digits; empty while the seat is free
  std::string name;
  bool ready = false;
  uint64_t lastSeenMs = 0;
  Candidate lan;
  Candidate publicAddress;
};

using RelayToken = std::array<uint8_t, 16>;

// Fixed once the match starts; every later start answers with the same session.
struct MatchSession {
  uint64_t sessionId = 0;
  uint64_t matchSeed = 0;
  std::string sessionKey;  // 64 hex digits
  RelayToken hostRelayToken{};
  RelayToken guestRelayToken{};
};

struct Room {
  std::string id;    // 32 hex digits, set by the store
  std::string code;  // 6 of A-Z0-9, unique among the store's rooms, set by the store
  std::string name;
  std::string region;
  bool isPublic = true;
  int stageIndex = 0;
  int inputDelayFrames = 2;
  bool autoInputDelay = true;
  RoomPhase phase = RoomPhase::Waiting;
  uint64_t createdMs = 0;
  uint64_t closedMs = 0;
  Player host;
  Player guest;
  // A guest the host removed keeps reading "kicked" until kickedUntilMs.
  std::string kickedToken;
  uint64_t kickedUntilMs = 0;
  MatchSession session;
};

// Which room a transaction is about.
struct RoomKey {
  enum class Kind { Id, Code, OldestOpenPublic } kind = Kind::Id;
  std::string value;  // the id, the code, or the region ("" or "all" for any)
};

// The work of one request on one room's record. A backend may run it more than once (an
// optimistic retry), so it keeps its results in what it captures and changes nothing else.
using RoomChange = std::function<void(Room&)>;

class RoomStore {
 public:
  virtual ~RoomStore() = default;
  // Stores a new room under a fresh id and code; nothing when the room cap is reached.
  virtual std::optional<Room> Create(Room room, uint64_t nowMs) = 0;
  // Runs change on the room the key names, after the clock's effects (timed-out players, ended
  // kicks) are applied; the room as it is afterwards, or nothing when no such room is live.
  virtual std::optional<Room> Update(const RoomKey& key, uint64_t nowMs,
                                     const RoomChange& change) = 0;
  // Every live room, oldest first.
  virtual std::vector<Room> List(uint64_t nowMs) = 0;
  // The room whose match has this session identifier, while the match is on.
  virtual std::optional<Room> FindSession(uint64_t sessionId, uint64_t nowMs) = 0;
  // Applies the clock to every room and removes the rooms that ended; returns those rooms.
  virtual std::vector<Room> Sweep(uint64_t nowMs) = 0;
};

}  // namespace ps4::server
