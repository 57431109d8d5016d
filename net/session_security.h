// Sealing and opening of match packets: AES-128 in counter mode over the payload, then a
// truncated HMAC-SHA-256 over header, nonce and ciphertext; plus the nonce counter and the
// replay window that every opened packet passes before anything in it is used.
//
// Sealed packet: header (in the clear) | nonce, 8 bytes little-endian | ciphertext | 16-byte tag.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace ps4::net {

inline constexpr size_t kSessionKeyBytes = 32;  // AES key in 0..15, HMAC key in 16..31
inline constexpr size_t kPacketHeaderBytes = 16;
inline constexpr size_t kNonceBytes = 8;
inline constexpr size_t kTagBytes = 16;
inline constexpr size_t kSealOverheadBytes = kNonceBytes + kTagBytes;
inline constexpr uint64_t kGuestNonceBit = uint64_t{1} << 63;

struct SessionKey {
  std::array<uint8_t, kSessionKeyBytes> bytes{};
  bool haveKey = false;
};

// The 64 hexadecimal digits of a room status `sessionKey` (either case). On success the key is
// replaced and marked usable; any other text leaves it untouched.
bool DecodeSessionKey(std::string_view text, SessionKey& key);

// Nonces of this process. The first one is the real-time clock in microseconds rather than 1: a
// match resumed by a new process keeps its key, and a counter restarting at 1 would repeat the
// keystream of the earlier process.
struct PacketCounter {
  uint64_t next = 1;
};
PacketCounter StartPacketCounter();
// The counter's value, then the counter moves on; the guest's nonces carry bit 63 so that the
// two players never use the same counter block under their shared key.
uint64_t NextNonce(PacketCounter& counter, bool guest);

// The highest accepted nonce and a bitmap of the 64 below it (bit k: highest - k was accepted).
struct ReplayWindow {
  uint64_t highest = 0;
  uint64_t seen = 0;
};
// True, and recorded, the first time a nonce within the window arrives; false for a repeat or
// a nonce 64 or more below the highest.
bool AcceptNonce(ReplayWindow& window, uint64_t nonce);

// Nothing without a key or when the cryptography fails.
std::optional<std::vector<uint8_t>> SealPacket(const SessionKey& key, uint64_t nonce,
                                               std::span<const uint8_t> header,
                                               std::span<const uint8_t> payload);

struct OpenedPacket {
  uint64_t nonce = 0;
  std::vector<uint8_t> payload;
};
// Nothing without a key, for a packet too short to hold header, nonce and tag, or when the tag
// does not match.
std::optional<OpenedPacket> OpenPacket(const SessionKey& key, std::span<const uint8_t> packet,
                                       size_t headerLength = kPacketHeaderBytes);

// The two primitives underneath, set up afresh on every call. Whole 16-byte blocks only.
std::optional<std::vector<uint8_t>> AesEcbEncrypt(std::span<const uint8_t, 16> key,
                                                  std::span<const uint8_t> blocks);
std::optional<std::array<uint8_t, 32>> HmacSha256(std::span<const uint8_t> key,
                                                  std::span<const uint8_t> data);

}  // namespace ps4::net
