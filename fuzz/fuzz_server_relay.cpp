// The UDP relay and the STUN service on arbitrary datagrams. A match is running, so admission,
// acknowledgement and forwarding are all reachable; whatever arrives, no answer is larger than
// the datagram that caused it (the relay must not amplify), and STUN answers only requests.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "server/room_rules.h"
#include "server/room_store_memory.h"
#include "server/stun.h"
#include "server/udp_relay.h"

namespace {

struct Relay {
  Relay() {
    ps4::server::Room room;
    room.host.token = "h";
    room.guest.token = "g";
    room.phase = ps4::server::RoomPhase::InMatch;
    // A fixed session, so that the fuzzer can find its identifier and tokens in the corpus.
    room.session.sessionId = 0x0102030405060708ull;
    room.session.matchSeed = 1;
    room.session.sessionKey = std::string(64, '1');
    room.session.hostRelayToken.fill(0x11);
    room.session.guestRelayToken.fill(0x22);
    store.Create(room, 0);
  }
  ps4::server::InMemoryRoomStore store{{UINT64_MAX / 2, 4}};
  ps4::server::UdpRelay relay{store};
};

}  // namespace

// Input: one byte choosing the sender's port, then the datagram.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Relay state;
  if (size == 0) return 0;
  std::span<const uint8_t> datagram(data + 1, size - 1);
  ps4::server::UdpPath from{{0x7F000001, static_cast<uint16_t>(5000 + data[0] % 3)}, 0x7F000001};
  std::vector<ps4::server::OutgoingDatagram> out;
  state.relay.Receive(datagram, from, 1, out);
  for (const auto& sent : out) {
    if (sent.bytes.size() > datagram.size()) abort();
  }
  auto answer = ps4::server::StunBindingAnswer(datagram, from.peer);
  if (answer && (datagram.size() < 20 || datagram[0] != 0 || datagram[1] != 1)) abort();
  return 0;
}
