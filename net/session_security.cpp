/*
 * Seals and opens match packets and keeps the nonce state they depend on. SealPacket lays out
 * header, nonce, payload, XORs the payload in place with an AES keystream derived from the nonce,
 * then appends the first 16 bytes of an HMAC over everything before it. OpenPacket checks the
 * length, recomputes that HMAC, compares it, and only then reads the nonce and decrypts with the
 * same keystream. The replay window is separate: OpenPacket does not consult it, so AcceptNonce is
 * its own step on the returned nonce.
 */
#include "net/session_security.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <memory>

#include "net/online_clock.h"

namespace ps4::net {
namespace {

constexpr size_t kBlockBytes = 16;
// Real-time microseconds stay far below this for millennia; the mask only keeps bit 63 free
// for the guest's mark whatever the clock says.
constexpr uint64_t kCounterMask = (uint64_t{1} << 62) - 1;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void StoreLittleEndian(uint8_t* out, uint64_t value, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint64_t LoadLittleEndian64(const uint8_t* in) {
  uint64_t value = 0;
  for (size_t i = 0; i < 8; ++i) value |= uint64_t{in[i]} << (8 * i);
  return value;
}

std::span<const uint8_t, 16> AesKey(const SessionKey& key) {
  return std::span<const uint8_t, 16>(key.bytes.data(), 16);
}

std::span<const uint8_t> MacKey(const SessionKey& key) {
  return std::span<const uint8_t>(key.bytes).subspan(16);
}

// XORs data with the keystream of the nonce: block i is AES of (nonce LE | 4 zero bytes | i LE).
// OpenSSL's own counter mode counts big-endian over the whole block, which is not our layout.
bool ApplyKeystream(const SessionKey& key, uint64_t nonce, std::span<uint8_t> data) {
  if (data.empty()) return true;
  // Rounds up to whole blocks: a 20-byte payload needs (20 + 15) / 16 = 2 blocks, 32 keystream
  // bytes, of which the last 12 go unused.
  size_t blockCount = (data.size() + kBlockBytes - 1) / kBlockBytes;
  std::vector<uint8_t> counters(blockCount * kBlockBytes, 0);
  for (size_t i = 0; i < blockCount; ++i) {
    uint8_t* block = counters.data() + i * kBlockBytes;
    StoreLittleEndian(block, nonce, 8);
    // Bytes 8..11 stay zero from the vector's initialization, so each block differs only in nonce
    // and index.
    StoreLittleEndian(block + 12, i, 4);
  }
  std::optional<std::vector<uint8_t>> stream = AesEcbEncrypt(AesKey(key), counters);
  if (!stream) return false;
  // XOR is its own inverse, so the same call encrypts when sealing and decrypts when opening.
  for (size_t j = 0; j < data.size(); ++j) data[j] ^= (*stream)[j];
  return true;
}

}  // namespace

bool DecodeSessionKey(std::string_view text, SessionKey& key) {
  // Exactly 64 digits, two per byte, high digit first: "0aff..." gives 0x0a, 0xff, and so on.
  if (text.size() != 2 * kSessionKeyBytes) return false;
  std::array<uint8_t, kSessionKeyBytes> bytes{};
  for (size_t i = 0; i < bytes.size(); ++i) {
    int high = HexDigit(text[2 * i]);
    int low = HexDigit(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    bytes[i] = static_cast<uint8_t>(high << 4 | low);
  }
  // The key is written only after every digit has decoded, so a bad digit anywhere leaves it
  // unchanged.
  key.bytes = bytes;
  key.haveKey = true;
  return true;
}

PacketCounter StartPacketCounter() {
  uint64_t micros = RealtimeMicros() & kCounterMask;
  // A masked clock of 0 becomes 1, the counter's default first value.
  return PacketCounter{micros == 0 ? 1 : micros};
}

uint64_t NextNonce(PacketCounter& counter, bool guest) {
  // Post-increment: the caller gets the current value. Starting below 2^62 keeps the increments
  // far from bit 63, so host and guest nonces stay disjoint.
  uint64_t nonce = counter.next++;
  return guest ? nonce | kGuestNonceBit : nonce;
}

bool AcceptNonce(ReplayWindow& window, uint64_t nonce) {
  if (nonce > window.highest) {
    uint64_t shift = nonce - window.highest;
    // Slides the bitmap by the gap and marks the new highest as bit 0: highest 100, seen 0b1,
    // nonce 103 gives seen 0b1001. A gap of 64 or more starts over, since shifting a 64-bit value
    // by 64 is undefined.
    window.seen = shift < 64 ? (window.seen << shift) | 1 : 1;
    window.highest = nonce;
    return true;
  }
  uint64_t distance = window.highest - nonce;
  // With highest 103, nonce 101 has distance 2: accepted once and its bit set, refused the second
  // time; nonce 39 is refused outright.
  if (distance >= 64 || (window.seen >> distance & 1) != 0) return false;
  window.seen |= uint64_t{1} << distance;
  return true;
}

std::optional<std::vector<uint8_t>> SealPacket(const SessionKey& key, uint64_t nonce,
                                               std::span<const uint8_t> header,
                                               std::span<const uint8_t> payload) {
  if (!key.haveKey) return std::nullopt;
  std::vector<uint8_t> packet(header.begin(), header.end());
  // Makes room for the nonce right after the header.
  packet.resize(header.size() + kNonceBytes);
  StoreLittleEndian(packet.data() + header.size(), nonce, kNonceBytes);
  packet.insert(packet.end(), payload.begin(), payload.end());
  // Only the payload copy is encrypted; header and nonce stay readable.
  std::span<uint8_t> body = std::span<uint8_t>(packet).subspan(header.size() + kNonceBytes);
  if (!ApplyKeystream(key, nonce, body)) return std::nullopt;
  // The tag covers header, nonce and ciphertext, and only its first 16 bytes are appended.
  std::optional<std::array<uint8_t, 32>> tag = HmacSha256(MacKey(key), packet);
  if (!tag) return std::nullopt;
  packet.insert(packet.end(), tag->begin(), tag->begin() + kTagBytes);
  return packet;
}

std::optional<OpenedPacket> OpenPacket(const SessionKey& key, std::span<const uint8_t> packet,
                                       size_t headerLength) {
  // With the default 16-byte header the smallest packet is 40 bytes, carrying an empty payload.
  if (!key.haveKey || packet.size() < headerLength + kSealOverheadBytes) return std::nullopt;
  // Everything but the trailing tag, the same bytes SealPacket fed to HMAC.
  std::span<const uint8_t> covered = packet.first(packet.size() - kTagBytes);
  std::optional<std::array<uint8_t, 32>> tag = HmacSha256(MacKey(key), covered);
  // CRYPTO_memcmp looks at every byte, so the time taken tells nothing about where they differ.
  if (!tag || CRYPTO_memcmp(tag->data(), packet.data() + covered.size(), kTagBytes) != 0) {
    return std::nullopt;
  }
  OpenedPacket opened;
  // The nonce is read only after the tag matched, so it is authenticated; replay is still
  // unchecked here.
  opened.nonce = LoadLittleEndian64(packet.data() + headerLength);
  std::span<const uint8_t> ciphertext = covered.subspan(headerLength + kNonceBytes);
  opened.payload.assign(ciphertext.begin(), ciphertext.end());
  if (!ApplyKeystream(key, opened.nonce, opened.payload)) return std::nullopt;
  return opened;
}

std::optional<std::vector<uint8_t>> AesEcbEncrypt(std::span<const uint8_t, 16> key,
                                                  std::span<const uint8_t> blocks) {
  // ECB without padding accepts whole blocks only; ApplyKeystream always hands in whole counter
  // blocks.
  if (blocks.size() % kBlockBytes != 0) return std::nullopt;
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                          EVP_CIPHER_CTX_free);
  std::vector<uint8_t> out(blocks.size());
  int written = 0;
  bool ok = context &&
            EVP_EncryptInit_ex(context.get(), EVP_aes_128_ecb(), nullptr, key.data(), nullptr) == 1;
  // Padding off keeps output the same length as the input, so the update call alone yields every
  // block and no final call is made.
  ok = ok && EVP_CIPHER_CTX_set_padding(context.get(), 0) == 1;
  ok = ok && EVP_EncryptUpdate(context.get(), out.data(), &written, blocks.data(),
                               static_cast<int>(blocks.size())) == 1;
  if (!ok || static_cast<size_t>(written) != blocks.size()) return std::nullopt;
  return out;
}

std::optional<std::array<uint8_t, 32>> HmacSha256(std::span<const uint8_t> key,
                                                  std::span<const uint8_t> data) {
  std::array<uint8_t, 32> digest{};
  unsigned int length = 0;
  // One-shot HMAC; any result other than the full 32 bytes counts as failure.
  if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), data.data(), data.size(),
           digest.data(), &length) == nullptr ||
      length != digest.size()) {
    return std::nullopt;
  }
  return digest;
}

}  // namespace ps4::net
