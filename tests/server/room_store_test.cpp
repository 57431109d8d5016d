// The in-memory room store on a manual clock: ids and codes, the room cap, what time does to
// players and rooms, and which room each kind of key finds.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <set>

#include "server/room_rules.h"
#include "server/room_store_memory.h"

namespace ps4::server {
namespace {

// This value is passed as the player timeout, the first store option. The second option is the
// room cap, which CapCountsLiveRoomsOnly shows refusing a third room when set to 2.
constexpr uint64_t kTimeoutMs = 20000;

// The room has only the host seated, last seen at nowMs. The store fills in id and code on Create.
Room NewRoom(const std::string& region, bool isPublic, uint64_t nowMs) {
  Room room;
  room.region = region;
  room.isPublic = isPublic;
  room.host.token = RandomHex(16);
  room.host.lastSeenMs = nowMs;
  return room;
}

// The guest's silence is measured from nowMs.
void SeatGuest(Room& room, uint64_t nowMs) {
  room.guest.token = RandomHex(16);
  room.guest.lastSeenMs = nowMs;
}

// The room after one transaction that changes nothing.
std::optional<Room> Look(RoomStore& store, const std::string& id, uint64_t nowMs) {
  // A no-op Update still applies the store's clock at nowMs, so timeouts and closing take effect
  // here. Once the room is swept, this returns nothing.
  return store.Update({RoomKey::Kind::Id, id}, nowMs, [](Room&) {});
}

// Creating 1500 rooms at time 0 stays under the cap of 2000. The sets prove that no id and no code
// repeats.
TEST(RoomStore, IdsAreHexAndCodesAreUniqueAlphanumerics) {
  InMemoryRoomStore store({kTimeoutMs, 2000});
  std::set<std::string> ids, codes;
  const std::regex idPattern("[0-9a-f]{32}"), codePattern("[A-Z0-9]{6}");
  for (int i = 0; i < 1500; ++i) {
    std::optional<Room> room = store.Create(NewRoom("eu", true, 0), 0);
    ASSERT_TRUE(room);
    EXPECT_TRUE(std::regex_match(room->id, idPattern)) << room->id;
    EXPECT_TRUE(std::regex_match(room->code, codePattern)) << room->code;
    ids.insert(room->id);
    codes.insert(room->code);
  }
  EXPECT_EQ(ids.size(), 1500u);
  EXPECT_EQ(codes.size(), 1500u);
}

// A room closed at 10 still counts against the cap of 2 at 10. It no longer counts at 10 +
// kLingerMs, so Create succeeds there.
TEST(RoomStore, CapCountsLiveRoomsOnly) {
  InMemoryRoomStore store({kTimeoutMs, 2});
  std::optional<Room> first = store.Create(NewRoom("eu", true, 0), 0);
  ASSERT_TRUE(first);
  ASSERT_TRUE(store.Create(NewRoom("eu", true, 0), 0));
  EXPECT_FALSE(store.Create(NewRoom("eu", true, 0), 0));
  store.Update({RoomKey::Kind::Id, first->id}, 10, [](Room& room) { CloseRoom(room, 10); });
  EXPECT_FALSE(store.Create(NewRoom("eu", true, 10), 10)) << "a lingering room still counts";
  EXPECT_TRUE(store.Create(NewRoom("eu", true, 10 + kLingerMs), 10 + kLingerMs));
}

// The host is last seen at 0. At exactly kTimeoutMs the room still waits, so the timeout needs
// strictly more. At 20001 the room closes, and it stays readable through 20000 + kLingerMs. Sweep
// ends it only at 20001 + kLingerMs, after which no key finds it.
TEST(RoomStore, SilentHostClosesTheRoomWhichLingersThenEnds) {
  InMemoryRoomStore store({kTimeoutMs, 10});
  std::optional<Room> room = store.Create(NewRoom("eu", true, 0), 0);
  ASSERT_TRUE(room);
  EXPECT_EQ(Look(store, room->id, kTimeoutMs)->phase, RoomPhase::Waiting);
  std::optional<Room> closed = Look(store, room->id, kTimeoutMs + 1);
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->phase, RoomPhase::Closed);
  EXPECT_TRUE(Look(store, room->id, kTimeoutMs + kLingerMs)) << "closed rooms answer a minute";
  EXPECT_TRUE(store.Sweep(kTimeoutMs + kLingerMs).empty());
  std::vector<Room> ended = store.Sweep(kTimeoutMs + 1 + kLingerMs);
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0].id, room->id);
  EXPECT_FALSE(Look(store, room->id, kTimeoutMs + 1 + kLingerMs));
}

TEST(RoomStore, SilentGuestFreesTheSeatAndAMatchStaysAMatch) {
  struct Case {
    RoomPhase phase;
    RoomPhase after;
  } cases[] = {{RoomPhase::Waiting, RoomPhase::Waiting}, {RoomPhase::InMatch, RoomPhase::InMatch}};
  for (const Case& test : cases) {
    InMemoryRoomStore store({kTimeoutMs, 10});
    std::optional<Room> room = store.Create(NewRoom("eu", true, 0), 0);
    ASSERT_TRUE(room);
    store.Update({RoomKey::Kind::Id, room->id}, 0, [&](Room& live) {
      SeatGuest(live, 0);
      live.phase = test.phase;
    });
    // The host keeps talking; the guest does not.
    std::optional<Room> after;
    // Refreshing the host at 10000 keeps it inside the timeout at 20001, so only the guest, last
    // seen at 0, has gone silent by then.
    for (uint64_t now : {kTimeoutMs / 2, kTimeoutMs + 1}) {
      after = store.Update({RoomKey::Kind::Id, room->id}, now,
                           [&](Room& live) { live.host.lastSeenMs = now; });
    }
    ASSERT_TRUE(after);
    EXPECT_TRUE(after->guest.token.empty());
    EXPECT_EQ(after->phase, test.after);
    // Only a waiting room reopens to joiners when its guest seat frees. A match keeps its phase
    // and stays closed to them.
    EXPECT_EQ(IsOpen(*after), test.phase == RoomPhase::Waiting);
  }
}

// The guest is kicked at 0 with kickedUntilMs = kLingerMs. The token still reads kicked at
// kLingerMs − 1 but not at kLingerMs, so the end is exclusive. The store also clears kickedToken
// at that point. RemoveGuest leaves the token no role.
TEST(RoomStore, KickedTokenReadsKickedForItsLingerOnly) {
  InMemoryRoomStore store({kTimeoutMs, 10});
  std::optional<Room> room = store.Create(NewRoom("eu", true, 0), 0);
  ASSERT_TRUE(room);
  std::string guestToken;
  store.Update({RoomKey::Kind::Id, room->id}, 0, [&](Room& live) {
    SeatGuest(live, 0);
    guestToken = live.guest.token;
    live.kickedToken = live.guest.token;
    live.kickedUntilMs = kLingerMs;
    RemoveGuest(live);
  });
  auto keepHost = [&](uint64_t now) {
    return store.Update({RoomKey::Kind::Id, room->id}, now,
                        [&](Room& live) { live.host.lastSeenMs = now; });
  };
  // The host is refreshed every half timeout across the whole linger, so a host timeout never
  // closes the room during the check.
  for (uint64_t now = 0; now < kLingerMs; now += kTimeoutMs / 2) keepHost(now);
  EXPECT_TRUE(IsKickedToken(*keepHost(kLingerMs - 1), guestToken, kLingerMs - 1));
  std::optional<Room> later = keepHost(kLingerMs);
  EXPECT_FALSE(IsKickedToken(*later, guestToken, kLingerMs));
  EXPECT_TRUE(later->kickedToken.empty());
  EXPECT_EQ(RoleOf(*later, guestToken), Role::None);
}

// Five rooms are created in order at time 0: a private eu room, a full eu room, the expected open
// eu room, an open us room, and a later open eu room. With equal times, the earlier created room
// wins. Both "all" and "" match any region and find the eu room, which precedes the us room.
// "asia" finds nothing.
TEST(RoomStore, OldestOpenPublicRoomOfTheRegion) {
  InMemoryRoomStore store({kTimeoutMs, 10});
  auto create = [&](const std::string& region, bool isPublic, bool full) {
    Room room = NewRoom(region, isPublic, 0);
    if (full) SeatGuest(room, 0);
    return store.Create(room, 0)->id;
  };
  create("eu", false, false);
  create("eu", true, true);
  std::string eu = create("eu", true, false);
  std::string us = create("us", true, false);
  create("eu", true, false);
  struct Case {
    std::string region;
    std::string expected;
  } cases[] = {{"eu", eu}, {"us", us}, {"all", eu}, {"", eu}, {"asia", ""}};
  for (const Case& test : cases) {
    std::optional<Room> found =
        store.Update({RoomKey::Kind::OldestOpenPublic, test.region}, 0, [](Room&) {});
    EXPECT_EQ(found ? found->id : "", test.expected) << "region " << test.region;
  }
}

// Each key kind looks only at its own field. An id given as a code fails, a code given as an id
// fails, and an empty id fails.
TEST(RoomStore, KeysFindOnlyTheirRoom) {
  InMemoryRoomStore store({kTimeoutMs, 10});
  std::optional<Room> room = store.Create(NewRoom("eu", false, 0), 0);
  ASSERT_TRUE(room);
  EXPECT_TRUE(store.Update({RoomKey::Kind::Code, room->code}, 0, [](Room&) {}));
  EXPECT_FALSE(store.Update({RoomKey::Kind::Code, room->id}, 0, [](Room&) {}));
  EXPECT_FALSE(store.Update({RoomKey::Kind::Id, room->code}, 0, [](Room&) {}));
  EXPECT_FALSE(store.Update({RoomKey::Kind::Id, ""}, 0, [](Room&) {}));
}

// FindSession succeeds only for the current session of a room in a match. It fails while the room
// waits, for id 0, and for a session that has been replaced.
TEST(RoomStore, SessionsAreFoundOnlyWhileTheMatchIsOn) {
  InMemoryRoomStore store({kTimeoutMs, 10});
  std::optional<Room> room = store.Create(NewRoom("eu", true, 0), 0);
  ASSERT_TRUE(room);
  MatchSession session;
  ASSERT_TRUE(NewMatchSession(session));
  store.Update({RoomKey::Kind::Id, room->id}, 0, [&](Room& live) { live.session = session; });
  EXPECT_FALSE(store.FindSession(session.sessionId, 0)) << "still waiting";
  store.Update({RoomKey::Kind::Id, room->id}, 0,
               [](Room& live) { live.phase = RoomPhase::InMatch; });
  std::optional<Room> found = store.FindSession(session.sessionId, 0);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->session.sessionKey, session.sessionKey);
  EXPECT_FALSE(store.FindSession(0, 0));

  MatchSession replaced;
  ASSERT_TRUE(NewMatchSession(replaced));
  store.Update({RoomKey::Kind::Id, room->id}, 0, [&](Room& live) { live.session = replaced; });
  EXPECT_FALSE(store.FindSession(session.sessionId, 0)) << "a replaced session is gone";
  EXPECT_TRUE(store.FindSession(replaced.sessionId, 0));
  // With the host last seen at 0, the lookup at kTimeoutMs + 1 closes the room. The room then
  // stays unfindable by session at any time, and after the sweep it is gone by id too.
  EXPECT_FALSE(store.FindSession(replaced.sessionId, kTimeoutMs + 1)) << "host gone, room closed";
  store.Sweep(kTimeoutMs + 1 + kLingerMs);
  EXPECT_FALSE(store.FindSession(replaced.sessionId, 0)) << "swept rooms leave no session";
  EXPECT_FALSE(store.Update({RoomKey::Kind::Id, room->id}, 0, [](Room&) {})) << "nor an id";
}

// The check covers 200 fresh sessions. Each has a nonzero id, a seed whose low 32 bits are
// nonzero, and a key of 64 lowercase hex characters, the form DecodeSessionKey takes in the relay
// tests.
TEST(RoomStore, NewSessionsAreUsableAndDistinct) {
  std::set<uint64_t> ids;
  for (int i = 0; i < 200; ++i) {
    MatchSession session;
    ASSERT_TRUE(NewMatchSession(session));
    EXPECT_NE(session.sessionId, 0u);
    EXPECT_NE(session.matchSeed & 0xFFFFFFFFu, 0u);
    EXPECT_TRUE(std::regex_match(session.sessionKey, std::regex("[0-9a-f]{64}")));
    for (const RelayToken& token : {session.hostRelayToken, session.guestRelayToken}) {
      // No relay token may begin with the four bytes that open every sealed packet header in the
      // relay tests. No token may equal the default token, which those tests send when asking for
      // a grant.
      EXPECT_NE(std::memcmp(token.data(), "QLMP", 4), 0);
      EXPECT_NE(token, RelayToken{});
    }
    EXPECT_NE(session.hostRelayToken, session.guestRelayToken);
    ids.insert(session.sessionId);
  }
  EXPECT_EQ(ids.size(), 200u);
}

}  // namespace
}  // namespace ps4::server
