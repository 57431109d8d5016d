// The default room store: every room in this process's memory, one lock around each operation.
// Rooms are found by id and by session without walking the others: heartbeats name a room by
// id, and the relay asks for sessions it does not know, which anyone on the network can name.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>

#include "server/room_store.h"

namespace ps4::server {

struct RoomStoreLimits {
  uint64_t playerTimeoutMs = 20000;
  size_t maxRooms = 1000;
};

class InMemoryRoomStore final : public RoomStore {
 public:
  explicit InMemoryRoomStore(RoomStoreLimits limits) : limits_(limits) {}

  std::optional<Room> Create(Room room, uint64_t nowMs) override;
  std::optional<Room> Update(const RoomKey& key, uint64_t nowMs, const RoomChange& change) override;
  std::vector<Room> List(uint64_t nowMs) override;
  std::optional<Room> FindSession(uint64_t sessionId, uint64_t nowMs) override;
  std::vector<Room> Sweep(uint64_t nowMs) override;

 private:
  using Rooms = std::map<uint64_t, Room>;

  // The live room the key names after the clock is applied, or the end.
  Rooms::iterator Find(const RoomKey& key, uint64_t nowMs);
  // The live room stored under this creation order, or the end.
  Rooms::iterator LiveAt(std::optional<uint64_t> order, uint64_t nowMs);
  Room* Live(Room& room, uint64_t nowMs);
  bool CodeInUse(const std::string& code) const;
  // Keeps the session index in step after a room's session may have changed from previous.
  void IndexSession(uint64_t previous, const Rooms::value_type& entry);

  RoomStoreLimits limits_;
  std::mutex lock_;
  // Keyed by creation order, so iteration is oldest first.
  Rooms rooms_;
  std::unordered_map<std::string, uint64_t> orderById_;
  std::unordered_map<uint64_t, uint64_t> orderBySession_;
  uint64_t nextOrder_ = 0;
};

}  // namespace ps4::server
