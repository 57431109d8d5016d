/*
 * Keeps every room in a map ordered by creation, with two side indexes that map an id or a session
 * identifier to that creation order. Each public operation takes the one lock for its whole run,
 * and reaches rooms through Live, which applies the clock to the record in place (timed-out
 * players, ended kicks) before deciding whether the room still counts. Rooms that have ended stay
 * stored, but unseen, until Sweep erases them together with their index entries. Update notes the
 * session identifier before running the change, so that IndexSession can follow a match that the
 * change started.
 */
#include "server/room_store_memory.h"

#include "server/room_rules.h"

namespace ps4::server {
namespace {

// The creation order stored under key in either index, or nothing when the key is absent; LiveAt
// turns nothing into the end.
template <typename Index, typename Key>
std::optional<uint64_t> OrderIn(const Index& index, const Key& key) {
  auto found = index.find(key);
  if (found == index.end()) return std::nullopt;
  return found->second;
}

}  // namespace

std::optional<Room> InMemoryRoomStore::Create(Room room, uint64_t nowMs) {
  std::lock_guard<std::mutex> guard(lock_);
  size_t live = 0;
  // Counting goes through Live, so rooms that have ended but are not yet swept do not count toward
  // the cap.
  for (auto& [order, existing] : rooms_) live += Live(existing, nowMs) != nullptr;
  if (live >= limits_.maxRooms) return std::nullopt;
  room.id = RandomHex(16);
  // Retries until no stored room has the code, including ended rooms not yet swept; an empty code
  // also stops the loop and is refused just below.
  do {
    room.code = RandomRoomCode();
  } while (!room.code.empty() && CodeInUse(room.code));
  if (room.id.empty() || room.code.empty()) return std::nullopt;
  room.createdMs = nowMs;
  // nextOrder_ only grows, so a new room sorts after every older one and List and Find see it
  // last.
  auto stored = rooms_.emplace(nextOrder_++, room).first;
  orderById_[room.id] = stored->first;
  // With a previous value of 0, a room that arrives already carrying a session identifier is
  // indexed, and one with identifier 0 is left out.
  IndexSession(0, *stored);
  return room;
}

std::optional<Room> InMemoryRoomStore::Update(const RoomKey& key, uint64_t nowMs,
                                              const RoomChange& change) {
  std::lock_guard<std::mutex> guard(lock_);
  Rooms::iterator entry = Find(key, nowMs);
  if (entry == rooms_.end()) return std::nullopt;
  // Read before change runs, because the change may set or replace the session.
  uint64_t previousSession = entry->second.session.sessionId;
  change(entry->second);
  IndexSession(previousSession, *entry);
  return entry->second;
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
  // Identifier 0 means no match, and IndexSession never stores it.
  if (sessionId == 0) return std::nullopt;
  Rooms::iterator entry = LiveAt(OrderIn(orderBySession_, sessionId), nowMs);
  if (entry == rooms_.end() || entry->second.phase != RoomPhase::InMatch) return std::nullopt;
  return entry->second;
}

std::vector<Room> InMemoryRoomStore::Sweep(uint64_t nowMs) {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<Room> ended;
  for (auto entry = rooms_.begin(); entry != rooms_.end();) {
    if (Live(entry->second, nowMs) == nullptr) {
      orderById_.erase(entry->second.id);
      // The session index never holds 0, so for a room without a match this erase finds nothing.
      orderBySession_.erase(entry->second.session.sessionId);
      ended.push_back(std::move(entry->second));
      entry = rooms_.erase(entry);
    } else {
      ++entry;
    }
  }
  return ended;
}

InMemoryRoomStore::Rooms::iterator InMemoryRoomStore::Find(const RoomKey& key, uint64_t nowMs) {
  // Id lookups use the index; Code and OldestOpenPublic walk the map oldest first, so the first
  // hit is the oldest room that qualifies.
  if (key.kind == RoomKey::Kind::Id) return LiveAt(OrderIn(orderById_, key.value), nowMs);
  bool anyRegion = key.value.empty() || key.value == "all";
  for (auto entry = rooms_.begin(); entry != rooms_.end(); ++entry) {
    Room* room = Live(entry->second, nowMs);
    if (room == nullptr) continue;
    bool found = key.kind == RoomKey::Kind::Code
                     ? room->code == key.value
                     : IsOpen(*room) && room->isPublic && (anyRegion || room->region == key.value);
    if (found) return entry;
  }
  return rooms_.end();
}

InMemoryRoomStore::Rooms::iterator InMemoryRoomStore::LiveAt(std::optional<uint64_t> order,
                                                             uint64_t nowMs) {
  Rooms::iterator entry = order ? rooms_.find(*order) : rooms_.end();
  if (entry == rooms_.end() || Live(entry->second, nowMs) == nullptr) return rooms_.end();
  return entry;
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

void InMemoryRoomStore::IndexSession(uint64_t previous, const Rooms::value_type& entry) {
  uint64_t current = entry.second.session.sessionId;
  if (current == previous) return;
  // When previous is 0 this finds nothing, since 0 is never stored.
  orderBySession_.erase(previous);
  if (current != 0) orderBySession_[current] = entry.first;
}

}  // namespace ps4::server
