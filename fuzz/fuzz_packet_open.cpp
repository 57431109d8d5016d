// Packet opening and the replay window on arbitrary bytes. Beyond not crashing: bytes that were
// not sealed with the key never open, what is sealed opens to itself and fails with any byte
// changed, and the replay window agrees with a plain record of every nonce accepted.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <span>
#include <vector>

#include "net/session_security.h"

namespace {

void Require(bool condition) {
  if (!condition) abort();
}

const ps4::net::SessionKey& FuzzKey() {
  static const ps4::net::SessionKey key = [] {
    ps4::net::SessionKey decoded;
    ps4::net::DecodeSessionKey("00112233445566778899aabbccddeeff0f1e2d3c4b5a69788796a5b4c3d2e1f0",
                               decoded);
    return decoded;
  }();
  return key;
}

void CheckOpen(std::span<const uint8_t> bytes) {
  Require(!ps4::net::OpenPacket(FuzzKey(), bytes));
  if (bytes.size() < ps4::net::kPacketHeaderBytes) return;
  std::span<const uint8_t> header = bytes.first(ps4::net::kPacketHeaderBytes);
  std::span<const uint8_t> payload = bytes.subspan(ps4::net::kPacketHeaderBytes);
  uint64_t nonce = 0;
  memcpy(&nonce, header.data(), sizeof nonce);
  auto sealed = ps4::net::SealPacket(FuzzKey(), nonce, header, payload);
  Require(sealed.has_value());
  auto opened = ps4::net::OpenPacket(FuzzKey(), *sealed);
  Require(
      opened && opened->nonce == nonce &&
      std::equal(opened->payload.begin(), opened->payload.end(), payload.begin(), payload.end()));
  std::vector<uint8_t> tampered = *sealed;
  tampered[nonce % tampered.size()] ^= static_cast<uint8_t>(1 | (nonce >> 8));
  Require(!ps4::net::OpenPacket(FuzzKey(), tampered));
}

// Each pair of input bytes is one nonce from a narrow range, so that repeats, near neighbours
// and nonces that fell out of the window are all common.
void CheckReplayWindow(std::span<const uint8_t> bytes) {
  ps4::net::ReplayWindow window;
  std::set<uint64_t> accepted;
  uint64_t highest = 0;
  for (size_t at = 0; at + 2 <= bytes.size(); at += 2) {
    uint64_t nonce = 1000 + bytes[at] * 3 + (bytes[at + 1] & 0x3F);
    bool expected = nonce > highest || (highest - nonce < 64 && !accepted.contains(nonce));
    Require(ps4::net::AcceptNonce(window, nonce) == expected);
    if (expected) accepted.insert(nonce);
    if (nonce > highest) highest = nonce;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  CheckOpen(bytes);
  CheckReplayWindow(bytes);
  return 0;
}
