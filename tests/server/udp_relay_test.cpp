// The UDP relay on an in-memory store: who gets a token, what a token allows, where packets go.
// Every answer is checked not to be larger than the datagram that caused it and to leave from
// the address that datagram reached.
#include "server/udp_relay.h"

#include <gtest/gtest.h>

#include "net/session_security.h"
#include "server/room_rules.h"
#include "server/room_store_memory.h"

namespace ps4::server {
namespace {

// These values go at header offset 4 as the packet type byte.
constexpr uint8_t kKeepalive = 1;
constexpr uint8_t kInput = 5;
// Each path pairs a sender endpoint with the local address it reached. The host and the stranger
// differ only in port, while the guest reached a different local address. Checking path equality
// therefore shows that an answer leaves from the address its receiver talks to.
const UdpPath kHostPath{{0x7F000001, 5001}, 0x7F000001};
const UdpPath kGuestPath{{0x7F000001, 5002}, 0x7F000002};
const UdpPath kStrangerPath{{0x7F000001, 5003}, 0x7F000001};

// The value is written low byte first. For example, 0x0102 becomes 02 01 followed by six zero
// bytes.
void PutLittleEndian(std::vector<uint8_t>& out, uint64_t value) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Each test gets one room already in a match, created at time 0. The fixture holds its session and
// the decoded key. relay_ is declared after store_, so the store is built before the relay that is
// given it.
class LobbyServerRelay : public ::testing::Test {
 protected:
  void SetUp() override {
    Room room;
    room.host.token = RandomHex(16);
    room.guest.token = RandomHex(16);
    room.phase = RoomPhase::InMatch;
    ASSERT_TRUE(NewMatchSession(room.session));
    session_ = store_.Create(room, 0)->session;
    ASSERT_TRUE(net::DecodeSessionKey(session_.sessionKey, key_));
  }

  // With the defaults, the shape describes a host keepalive for the fixture's own session.
  struct PacketShape {
    uint8_t type = kKeepalive;
    Role sender = Role::Host;
    uint64_t sessionId = 0;  // 0: the match's
  };

  // A sealed packet as a client makes it, with a fresh nonce.
  std::vector<uint8_t> Packet(PacketShape shape, const net::SessionKey* key = nullptr) {
    // The 16-byte header is the "QLMP" tag, the type, the sender's role, two zero bytes and the
    // session id in little-endian order. Every call takes the next nonce from 1000 upward and
    // records it in lastNonce_ for the acknowledgement check.
    std::vector<uint8_t> header = {
        'Q', 'L', 'M', 'P', shape.type, static_cast<uint8_t>(shape.sender), 0, 0};
    PutLittleEndian(header, shape.sessionId ? shape.sessionId : session_.sessionId);
    std::vector<uint8_t> payload(8, 0x42);
    lastNonce_ = nextNonce_++;
    return *net::SealPacket(key ? *key : key_, lastNonce_, header, payload);
  }

  // The 10-byte prefix is 'R', the session id in little-endian order and the role byte. Grants and
  // acknowledgements reuse it with the first byte changed.
  std::vector<uint8_t> Prefix(Role role, uint64_t sessionId = 0) {
    std::vector<uint8_t> prefix = {'R'};
    PutLittleEndian(prefix, sessionId ? sessionId : session_.sessionId);
    prefix.push_back(static_cast<uint8_t>(role));
    return prefix;
  }

  // An admitted datagram is the prefix, then a relay token, then the sealed packet. An empty token
  // is the request for a grant.
  std::vector<uint8_t> Admitted(Role role, const RelayToken& token,
                                const std::vector<uint8_t>& packet, uint64_t sessionId = 0) {
    std::vector<uint8_t> datagram = Prefix(role, sessionId);
    datagram.insert(datagram.end(), token.begin(), token.end());
    datagram.insert(datagram.end(), packet.begin(), packet.end());
    return datagram;
  }

  // The plain form has no token. It is both what the relay forwards and what it accepts from an
  // already admitted address.
  std::vector<uint8_t> Plain(Role role, const std::vector<uint8_t>& packet) {
    std::vector<uint8_t> datagram = Prefix(role);
    datagram.insert(datagram.end(), packet.begin(), packet.end());
    return datagram;
  }

  // Every answer the relay produces is checked to be no larger than the datagram that caused it.
  std::vector<OutgoingDatagram> Send(const std::vector<uint8_t>& datagram, const UdpPath& from) {
    std::vector<OutgoingDatagram> out;
    relay_.Receive(datagram, from, 1, out);
    for (const OutgoingDatagram& sent : out) {
      EXPECT_LE(sent.bytes.size(), datagram.size()) << "an answer larger than its request";
    }
    return out;
  }

  // Admits both players with zero-token keepalives.
  void AdmitBoth() {
    // Each zero-token keepalive must get exactly one answer, its grant, before the seat counts as
    // taken.
    ASSERT_EQ(Send(Admitted(Role::Host, {}, Packet({})), kHostPath).size(), 1u);
    ASSERT_EQ(Send(Admitted(Role::Guest, {}, Packet({.sender = Role::Guest})), kGuestPath).size(),
              1u);
  }

  // The store uses a 20000 ms player timeout and a cap of 10 rooms.
  InMemoryRoomStore store_{{20000, 10}};
  UdpRelay relay_{store_};
  MatchSession session_;
  net::SessionKey key_;
  uint64_t nextNonce_ = 1000;
  uint64_t lastNonce_ = 0;
};

// Each refused datagram differs from a valid grant request in one way. The one-bit flip breaks the
// seal's tag, and the cut to 60 bytes leaves an incomplete datagram.
TEST_F(LobbyServerRelay, GrantGoesOnlyToAFreshKeepaliveSealedForThisSessionAndRole) {
  net::SessionKey otherKey;
  ASSERT_TRUE(net::DecodeSessionKey(std::string(64, 'a'), otherKey));
  std::vector<uint8_t> flipped = Packet({});
  flipped[30] ^= 1;
  const uint64_t otherSession = session_.sessionId + 1;
  std::vector<uint8_t> truncated = Admitted(Role::Host, {}, Packet({}));
  truncated.resize(60);
  struct Case {
    const char* what;
    std::vector<uint8_t> datagram;
  } refused[] = {
      {"header of another session", Admitted(Role::Host, {}, Packet({.sessionId = otherSession}))},
      {"header of the other role", Admitted(Role::Host, {}, Packet({.sender = Role::Guest}))},
      {"tag does not verify", Admitted(Role::Host, {}, flipped)},
      {"sealed with another key", Admitted(Role::Host, {}, Packet({}, &otherKey))},
      {"not a keepalive", Admitted(Role::Host, {}, Packet({.type = kInput}))},
      {"unknown session",
       Admitted(Role::Host, {}, Packet({.sessionId = otherSession}), otherSession)},
      {"truncated", truncated},
  };
  for (const Case& test : refused) {
    EXPECT_TRUE(Send(test.datagram, kHostPath).empty()) << test.what;
  }

  // The grant returns on the request's own path as the prefix with 'S' in front, followed by the
  // host's relay token. Sending the same bytes again from another path gets nothing, because their
  // nonce has already been used.
  std::vector<uint8_t> request = Admitted(Role::Host, {}, Packet({}));
  std::vector<OutgoingDatagram> grant = Send(request, kHostPath);
  ASSERT_EQ(grant.size(), 1u);
  EXPECT_EQ(grant[0].path, kHostPath);
  std::vector<uint8_t> expected = Prefix(Role::Host);
  expected[0] = 'S';
  expected.insert(expected.end(), session_.hostRelayToken.begin(), session_.hostRelayToken.end());
  EXPECT_EQ(grant[0].bytes, expected);
  EXPECT_TRUE(Send(request, kStrangerPath).empty()) << "a replayed keepalive takes no seat";
}

// A keepalive carrying the guest's token is answered on the guest's path. The answer is the prefix
// with 'U', the token, and that keepalive's nonce in little-endian order. The host's token, or the
// guest's token with one bit flipped, gets no answer.
TEST_F(LobbyServerRelay, TokenKeepaliveIsAcknowledgedWithItsNonce) {
  AdmitBoth();
  std::vector<uint8_t> keepalive = Packet({.sender = Role::Guest});
  std::vector<OutgoingDatagram> ack =
      Send(Admitted(Role::Guest, session_.guestRelayToken, keepalive), kGuestPath);
  ASSERT_EQ(ack.size(), 1u);
  EXPECT_EQ(ack[0].path, kGuestPath);
  std::vector<uint8_t> expected = Prefix(Role::Guest);
  expected[0] = 'U';
  expected.insert(expected.end(), session_.guestRelayToken.begin(), session_.guestRelayToken.end());
  PutLittleEndian(expected, lastNonce_);
  EXPECT_EQ(ack[0].bytes, expected);

  RelayToken wrong = session_.guestRelayToken;
  wrong[15] ^= 1;
  EXPECT_TRUE(Send(Admitted(Role::Guest, session_.hostRelayToken, Packet({.sender = Role::Guest})),
                   kGuestPath)
                  .empty())
      << "the other role's token";
  EXPECT_TRUE(
      Send(Admitted(Role::Guest, wrong, Packet({.sender = Role::Guest})), kGuestPath).empty());
}

TEST_F(LobbyServerRelay, PacketsPassToTheOtherRoleInPlainForm) {
  // A host input sent before the guest is admitted is dropped, not queued. Only input sent after
  // both seats are taken is forwarded.
  std::vector<uint8_t> early = Packet({.type = kInput});
  ASSERT_EQ(Send(Admitted(Role::Host, {}, Packet({})), kHostPath).size(), 1u);
  EXPECT_TRUE(Send(Admitted(Role::Host, session_.hostRelayToken, early), kHostPath).empty())
      << "nobody to pass it to yet";
  ASSERT_EQ(Send(Admitted(Role::Guest, {}, Packet({.sender = Role::Guest})), kGuestPath).size(),
            1u);

  struct Case {
    Role sender;
    RelayToken token;
    UdpPath from;
    UdpPath to;
  } cases[] = {{Role::Host, session_.hostRelayToken, kHostPath, kGuestPath},
               {Role::Guest, session_.guestRelayToken, kGuestPath, kHostPath}};
  // Each role's input reaches the other role's path in plain form: the prefix and the packet with
  // the token stripped.
  for (const Case& test : cases) {
    std::vector<uint8_t> packet = Packet({.type = kInput, .sender = test.sender});
    std::vector<OutgoingDatagram> passed =
        Send(Admitted(test.sender, test.token, packet), test.from);
    ASSERT_EQ(passed.size(), 1u);
    EXPECT_EQ(passed[0].path, test.to) << "leaves from the address the receiver talks to";
    EXPECT_EQ(passed[0].bytes, Plain(test.sender, packet));
  }
}

// Plain input is accepted only from the path that holds the claimed seat. A stranger, or the guest
// claiming to be host, is ignored.
TEST_F(LobbyServerRelay, PlainFormOnlyFromTheAdmittedAddress) {
  AdmitBoth();
  std::vector<uint8_t> packet = Packet({.type = kInput});
  EXPECT_TRUE(Send(Plain(Role::Host, packet), kStrangerPath).empty());
  EXPECT_TRUE(Send(Plain(Role::Host, packet), kGuestPath).empty()) << "the guest posing as host";
  std::vector<OutgoingDatagram> passed = Send(Plain(Role::Host, packet), kHostPath);
  ASSERT_EQ(passed.size(), 1u);
  EXPECT_EQ(passed[0].path, kGuestPath);
  EXPECT_EQ(passed[0].bytes, Plain(Role::Host, packet));
}

// A token keepalive from a new port moves the host's seat there. The guest's input then goes to
// the new path, and plain input from the old path is dropped.
TEST_F(LobbyServerRelay, TokenMovesTheSeatToANewAddress) {
  AdmitBoth();
  const UdpPath moved{{0x7F000001, 6001}, 0x7F000001};
  ASSERT_EQ(Send(Admitted(Role::Host, session_.hostRelayToken, Packet({})), moved).size(), 1u);
  std::vector<uint8_t> packet = Packet({.type = kInput, .sender = Role::Guest});
  std::vector<OutgoingDatagram> passed =
      Send(Admitted(Role::Guest, session_.guestRelayToken, packet), kGuestPath);
  ASSERT_EQ(passed.size(), 1u);
  EXPECT_EQ(passed[0].path, moved);
  EXPECT_TRUE(Send(Plain(Role::Host, Packet({.type = kInput})), kHostPath).empty())
      << "the old address lost the seat";
}

// The room closes at 0, so sweeping at kLingerMs returns it. Each swept session id is passed to
// Forget, and afterwards neither a token keepalive nor a zero-token keepalive gets an answer.
TEST_F(LobbyServerRelay, EndedSessionsAreForgotten) {
  AdmitBoth();
  store_.Update({RoomKey::Kind::Id, store_.List(0)[0].id}, 0,
                [](Room& room) { CloseRoom(room, 0); });
  for (const Room& ended : store_.Sweep(kLingerMs)) relay_.Forget(ended.session.sessionId);
  EXPECT_TRUE(Send(Admitted(Role::Host, session_.hostRelayToken, Packet({})), kHostPath).empty());
  EXPECT_TRUE(Send(Admitted(Role::Host, {}, Packet({})), kHostPath).empty());
}

}  // namespace
}  // namespace ps4::server
