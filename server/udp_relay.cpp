#include "server/udp_relay.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>

namespace ps4::server {
namespace {

// "R", session identifier (8, little-endian), sender role (1).
constexpr size_t kPrefixBytes = 10;
constexpr size_t kTokenBytes = 16;
constexpr size_t kSmallestPacket = net::kPacketHeaderBytes + net::kSealOverheadBytes;
constexpr uint8_t kKeepaliveType = 1;
constexpr char kMagic[] = "QLMP";

uint64_t ReadLittleEndian(std::span<const uint8_t> bytes, size_t at) {
  uint64_t value = 0;
  for (size_t i = 8; i-- > 0;) value = value << 8 | bytes[at + i];
  return value;
}

void PutLittleEndian(std::vector<uint8_t>& out, uint64_t value) {
  for (size_t i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

bool StartsWithMagic(std::span<const uint8_t> bytes) {
  return bytes.size() >= 4 && std::memcmp(bytes.data(), kMagic, 4) == 0;
}

// 'S', 'U' and the plain form all begin like this; room for the bytes that follow is made at
// once, so that each message costs one allocation.
std::vector<uint8_t> Prefixed(char kind, uint64_t sessionId, Role role, size_t following) {
  std::vector<uint8_t> message;
  message.reserve(kPrefixBytes + following);
  message.push_back(static_cast<uint8_t>(kind));
  PutLittleEndian(message, sessionId);
  message.push_back(static_cast<uint8_t>(role));
  return message;
}

const RelayToken& TokenOf(const MatchSession& match, Role role) {
  return role == Role::Host ? match.hostRelayToken : match.guestRelayToken;
}

size_t SeatIndex(Role role) {
  return role == Role::Host ? 0 : 1;
}

}  // namespace

void UdpRelay::Receive(std::span<const uint8_t> datagram, const UdpPath& from, uint64_t nowMs,
                       std::vector<OutgoingDatagram>& out) {
  if (datagram.size() < kPrefixBytes + kSmallestPacket || datagram[0] != 'R') return;
  uint64_t sessionId = ReadLittleEndian(datagram, 1);
  uint8_t roleByte = datagram[9];
  if (roleByte != 1 && roleByte != 2) return;
  Role role = static_cast<Role>(roleByte);
  // Relay tokens never start with the packet magic, so the two forms cannot be confused.
  bool plain = StartsWithMagic(datagram.subspan(kPrefixBytes));
  std::span<const uint8_t> packet =
      datagram.subspan(plain ? kPrefixBytes : kPrefixBytes + kTokenBytes);
  // The clear header must speak for the same session and sender as the prefix.
  bool consistent = packet.size() >= kSmallestPacket && StartsWithMagic(packet) &&
                    packet[5] == roleByte && ReadLittleEndian(packet, 8) == sessionId;
  if (!consistent) return;
  Session* session = SessionFor(sessionId, nowMs);
  if (session == nullptr) return;

  Seat& seat = session->seats[SeatIndex(role)];
  if (plain) {
    if (seat.admitted && seat.path == from) Forward(*session, role, packet, out);
    return;
  }
  std::span<const uint8_t> token = datagram.subspan(kPrefixBytes, kTokenBytes);
  if (std::all_of(token.begin(), token.end(), [](uint8_t byte) { return byte == 0; })) {
    return Admit(*session, role, packet, from, out);
  }
  const RelayToken& expected = TokenOf(session->match, role);
  if (CRYPTO_memcmp(token.data(), expected.data(), kTokenBytes) == 0) {
    Relay(*session, role, packet, from, out);
  }
}

UdpRelay::Session* UdpRelay::SessionFor(uint64_t sessionId, uint64_t nowMs) {
  auto known = sessions_.find(sessionId);
  if (known != sessions_.end()) return &known->second;
  std::optional<Room> room = store_.FindSession(sessionId, nowMs);
  if (!room) return nullptr;
  Session& session = sessions_[sessionId];
  session.match = room->session;
  return &session;
}

// A keepalive with the zero token asks for the role's token. Only a keepalive sealed with the
// session's key and never seen before gets it, so neither a stranger nor a replay can take over
// a player's seat.
void UdpRelay::Admit(Session& session, Role role, std::span<const uint8_t> packet,
                     const UdpPath& from, std::vector<OutgoingDatagram>& out) {
  if (packet[4] != kKeepaliveType) return;
  net::SessionKey key;
  if (!net::DecodeSessionKey(session.match.sessionKey, key)) return;
  std::optional<net::OpenedPacket> opened = net::OpenPacket(key, packet);
  Seat& seat = session.seats[SeatIndex(role)];
  if (!opened || !net::AcceptNonce(seat.replay, opened->nonce)) return;
  seat.admitted = true;
  seat.path = from;
  std::vector<uint8_t> grant = Prefixed('S', session.match.sessionId, role, kTokenBytes);
  const RelayToken& token = TokenOf(session.match, role);
  grant.insert(grant.end(), token.begin(), token.end());
  out.push_back({from, std::move(grant)});
}

// The token proves the seat: the sender's address becomes the seat's (a NAT may have moved it).
void UdpRelay::Relay(Session& session, Role role, std::span<const uint8_t> packet,
                     const UdpPath& from, std::vector<OutgoingDatagram>& out) {
  Seat& seat = session.seats[SeatIndex(role)];
  seat.admitted = true;
  seat.path = from;
  if (packet[4] != kKeepaliveType) return Forward(session, role, packet, out);
  std::vector<uint8_t> acknowledgement =
      Prefixed('U', session.match.sessionId, role, kTokenBytes + net::kNonceBytes);
  const RelayToken& token = TokenOf(session.match, role);
  acknowledgement.insert(acknowledgement.end(), token.begin(), token.end());
  acknowledgement.insert(acknowledgement.end(), packet.begin() + net::kPacketHeaderBytes,
                         packet.begin() + net::kPacketHeaderBytes + net::kNonceBytes);
  out.push_back({from, std::move(acknowledgement)});
}

void UdpRelay::Forward(Session& session, Role from, std::span<const uint8_t> packet,
                       std::vector<OutgoingDatagram>& out) {
  const Seat& other = session.seats[SeatIndex(from == Role::Host ? Role::Guest : Role::Host)];
  if (!other.admitted) return;
  std::vector<uint8_t> plain = Prefixed('R', session.match.sessionId, from, packet.size());
  plain.insert(plain.end(), packet.begin(), packet.end());
  out.push_back({other.path, std::move(plain)});
}

}  // namespace ps4::server
