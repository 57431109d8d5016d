#include "server/room_store_memory.h"

#include "server/room_rules.h"

namespace ps4::server {

std::optional<Room> InMemoryRoomStore::Create(Room room, uint64_t nowMs) {
  std::lock_guard<std::mutex> guard(lock_);
  size_t live = 0;
  for (auto& [order, existing] : rooms_) live += Live(existing, nowMs) != nullptr;
  if (live >= limits_.maxRooms) return std::nullopt;
  room.id = RandomHex(16);
  do {
    room.code = RandomRoomCode();
  } while (!room.code.empty() && CodeInUse(room.code));
  if (room.id.empty() || room.code.empty()) return std::nullopt;
  room.createdMs = nowMs;
  rooms_.emplace(nextOrder_++, room);
  return room;
}

std::optional<Room> InMemoryRoomStore::Update(const RoomKey& key, uint64_t nowMs,
                                              const RoomChange& change) {
  std::lock_guard<std::mutex> guard(lock_);
  Room* room = Find(key, nowMs);
  if (room == nullptr) return std::nullopt;
  change(*room);
  return *room;
}

std::vector<Room> InMemoryRoomStore::List(uint64_t nowMs) {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<Room> copies;
  for (auto& [order, room] : rooms_) {
    if (Live(room, nowMs) != nullptr) copies.push_back(room);
  }
  return copies;
}

std::optional<Room> InMemoryRoomStore::FindSession(uint64_t sessionId, uint64_t nowMs) {
  std::lock_guard<std::mutex> guard(lock_);
  if (sessionId == 0) return std::nullopt;
  for (auto& [order, room] : rooms_) {
    bool match = room.session.sessionId == sessionId && Live(room, nowMs) != nullptr &&
                 room.phase == RoomPhase::InMatch;
    if (match) return room;
  }
  return std::nullopt;
}

std::vector<Room> InMemoryRoomStore::Sweep(uint64_t nowMs) {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<Room> ended;
  for (auto entry = rooms_.begin(); entry != rooms_.end();) {
    if (Live(entry->second, nowMs) == nullptr) {
      ended.push_back(std::move(entry->second));
      entry = rooms_.erase(entry);
    } else {
      ++entry;
    }
  }
  return ended;
}

Room* InMemoryRoomStore::Find(const RoomKey& key, uint64_t nowMs) {
  bool anyRegion = key.value.empty() || key.value == "all";
  for (auto& [order, room] : rooms_) {
    if (Live(room, nowMs) == nullptr) continue;
    switch (key.kind) {
      case RoomKey::Kind::Id:
        if (room.id == key.value) return &room;
        break;
      case RoomKey::Kind::Code:
        if (room.code == key.value) return &room;
        break;
      case RoomKey::Kind::OldestOpenPublic:
        if (IsOpen(room) && room.isPublic && (anyRegion || room.region == key.value)) {
          return &room;
        }
        break;
    }
  }
  return nullptr;
}

Room* InMemoryRoomStore::Live(Room& room, uint64_t nowMs) {
  ApplyClock(room, nowMs, limits_.playerTimeoutMs);
  return HasEnded(room, nowMs) ? nullptr : &room;
}

bool InMemoryRoomStore::CodeInUse(const std::string& code) const {
  for (const auto& [order, room] : rooms_) {
    if (room.code == code) return true;
  }
  return false;
}

}  // namespace ps4::server
