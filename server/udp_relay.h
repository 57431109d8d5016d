// The UDP relay: admits each player of a running match with a token, acknowledges keepalives
// and passes sealed packets from one player to the other. It reads no packet contents beyond
// the clear header and, for admission, the packet's tag.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "net/session_security.h"
#include "server/room_store.h"
#include "server/stun.h"

namespace ps4::server {

// Where a datagram came from and which of our addresses it reached (host byte order); answers
// leave from that same address.
struct UdpPath {
  Ipv4Endpoint peer;
  uint32_t local = 0;
  bool operator==(const UdpPath&) const = default;
};

struct OutgoingDatagram {
  UdpPath path;
  std::vector<uint8_t> bytes;
};

class UdpRelay {
 public:
  explicit UdpRelay(RoomStore& store) : store_(store) {}

  // Handles one datagram and appends what it causes to be sent.
  void Receive(std::span<const uint8_t> datagram, const UdpPath& from, uint64_t nowMs,
               std::vector<OutgoingDatagram>& out);
  // Drops what the relay remembers of a session whose room ended.
  void Forget(uint64_t sessionId) { sessions_.erase(sessionId); }

 private:
  struct Seat {
    bool admitted = false;
    UdpPath path;
    net::ReplayWindow replay;
  };
  struct Session {
    MatchSession match;
    std::array<Seat, 2> seats;  // host, guest
  };

  Session* SessionFor(uint64_t sessionId, uint64_t nowMs);
  void Admit(Session& session, Role role, std::span<const uint8_t> packet, const UdpPath& from,
             std::vector<OutgoingDatagram>& out);
  void Relay(Session& session, Role role, std::span<const uint8_t> packet, const UdpPath& from,
             std::vector<OutgoingDatagram>& out);
  void Forward(Session& session, Role from, std::span<const uint8_t> packet,
               std::vector<OutgoingDatagram>& out);

  RoomStore& store_;
  std::unordered_map<uint64_t, Session> sessions_;
};

}  // namespace ps4::server
