// The default room store: every room in this process's memory, one lock around each operation.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>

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
  // The live room the key names after the clock is applied, or null.
  Room* Find(const RoomKey& key, uint64_t nowMs);
  Room* Live(Room& room, uint64_t nowMs);
  bool CodeInUse(const std::string& code) const;

  RoomStoreLimits limits_;
  std::mutex lock_;
  // Keyed by creation order, so iteration is oldest first.
  std::map<uint64_t, Room> rooms_;
  uint64_t nextOrder_ = 0;
};

}  // namespace ps4::server
