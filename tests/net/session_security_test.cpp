// Packet sealing against published vectors and the openssl command, tampering, short packets,
// the replay window, key decoding and the nonce counter.
#include "net/session_security.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runtime_process.h"
#include "scratch_folder.h"

namespace ps4::net {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes FromHex(std::string_view hex) {
  Bytes bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

std::string ToHex(std::span<const uint8_t> bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (uint8_t byte : bytes) {
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 15]);
  }
  return hex;
}

Bytes Pattern(size_t length, uint8_t seed) {
  Bytes bytes(length);
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(seed + 7 * i);
  return bytes;
}

// The counter blocks of a nonce as the keystream layout defines them, written out by hand:
// nonce little-endian, four zero bytes, block index little-endian.
Bytes CounterBlocks(uint64_t nonce, size_t count) {
  Bytes blocks(count * 16, 0);
  for (size_t b = 0; b < count; ++b) {
    for (int i = 0; i < 8; ++i) blocks[b * 16 + i] = static_cast<uint8_t>(nonce >> (8 * i));
    blocks[b * 16 + 12] = static_cast<uint8_t>(b);
  }
  return blocks;
}

constexpr std::string_view kKeyHex =
    "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";

SessionKey TestKey() {
  SessionKey key;
  EXPECT_TRUE(DecodeSessionKey(kKeyHex, key));
  return key;
}

TEST(SessionSecurity, AesMatchesFips197AppendixC1) {
  Bytes key = FromHex("000102030405060708090a0b0c0d0e0f");
  auto out = AesEcbEncrypt(std::span<const uint8_t, 16>(key.data(), 16),
                           FromHex("00112233445566778899aabbccddeeff"));
  ASSERT_TRUE(out);
  EXPECT_EQ(ToHex(*out), "69c4e0d86a7b0430d8cdb78070b4c55a");
}

TEST(SessionSecurity, HmacMatchesRfc4231TruncatedCase) {
  Bytes key(20, 0x0c);
  std::string data = "Test With Truncation";
  auto mac = HmacSha256(key, std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
  ASSERT_TRUE(mac);
  EXPECT_EQ(ToHex(std::span(mac->data(), 16)), "a3b6167473100ee06e0c796c2955552b");
}

// The keystream and tag recomputed by the openssl command from the packet layout alone.
TEST(SessionSecurity, SealedPacketMatchesTheOpensslCommand) {
  test::ScratchFolder folder;
  const uint64_t nonce = 0x8000000000012345;
  Bytes header = Pattern(16, 1);
  Bytes payload = Pattern(37, 90);

  Bytes counters = CounterBlocks(nonce, 3);
  std::string in = folder.Write("counters", counters);
  test::ProcessRun aes = test::RunProcess({
      .program = "openssl",
      .arguments = {"enc", "-aes-128-ecb", "-nopad", "-K", std::string(kKeyHex.substr(0, 32)),
                    "-in", in, "-out", folder.path() + "/stream"},
      .timeLimitSeconds = 30,
  });
  if (aes.exitCode == -1 && aes.output.starts_with("cannot start")) {
    GTEST_SKIP() << "no openssl command: " << aes.output;
  }
  ASSERT_EQ(aes.exitCode, 0) << aes.output;
  std::string stream = folder.Read("stream");
  ASSERT_EQ(stream.size(), counters.size());

  Bytes expected = header;
  for (int i = 0; i < 8; ++i) expected.push_back(static_cast<uint8_t>(nonce >> (8 * i)));
  for (size_t j = 0; j < payload.size(); ++j) {
    expected.push_back(payload[j] ^ static_cast<uint8_t>(stream[j]));
  }
  std::string covered = folder.Write("covered", expected);
  test::ProcessRun mac = test::RunProcess({
      .program = "openssl",
      .arguments = {"dgst", "-sha256", "-mac", "HMAC", "-macopt",
                    "hexkey:" + std::string(kKeyHex.substr(32)), "-r", covered},
      .timeLimitSeconds = 30,
  });
  ASSERT_EQ(mac.exitCode, 0) << mac.output;
  Bytes tag = FromHex(mac.output.substr(0, 32));
  expected.insert(expected.end(), tag.begin(), tag.end());

  auto sealed = SealPacket(TestKey(), nonce, header, payload);
  ASSERT_TRUE(sealed);
  EXPECT_EQ(ToHex(*sealed), ToHex(expected));
}

TEST(SessionSecurity, PayloadsRoundTripOverTheirKeystreamBlocks) {
  SessionKey key = TestKey();
  for (size_t length : {0u, 1u, 16u, 17u, 116u}) {
    SCOPED_TRACE(length);
    const uint64_t nonce = 1000 + length;
    Bytes payload = Pattern(length, 3);
    auto sealed = SealPacket(key, nonce, Pattern(16, 0), payload);
    ASSERT_TRUE(sealed);
    ASSERT_EQ(sealed->size(), 16 + kSealOverheadBytes + length);

    // Ciphertext XOR plaintext is the keystream: AES of the counter blocks 0, 1, ...
    Bytes counters = CounterBlocks(nonce, (length + 15) / 16);
    auto stream = AesEcbEncrypt(std::span<const uint8_t, 16>(key.bytes.data(), 16), counters);
    ASSERT_TRUE(stream);
    for (size_t j = 0; j < length; ++j) {
      ASSERT_EQ((*sealed)[24 + j] ^ payload[j], (*stream)[j]) << "byte " << j;
    }

    auto opened = OpenPacket(key, *sealed);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->nonce, nonce);
    EXPECT_EQ(opened->payload, payload);
  }
}

TEST(SessionSecurity, EveryFlippedBitFailsToOpen) {
  SessionKey key = TestKey();
  auto sealed = SealPacket(key, 77, Pattern(16, 5), Pattern(17, 9));
  ASSERT_TRUE(sealed);
  for (size_t bit = 0; bit < sealed->size() * 8; ++bit) {
    Bytes tampered = *sealed;
    tampered[bit / 8] ^= static_cast<uint8_t>(1 << (bit % 8));
    EXPECT_FALSE(OpenPacket(key, tampered)) << "bit " << bit;
  }
}

TEST(SessionSecurity, ShortPacketsWrongKeysAndNoKeyFail) {
  SessionKey key = TestKey();
  auto empty = SealPacket(key, 5, Pattern(16, 2), {});
  ASSERT_TRUE(empty);
  ASSERT_EQ(empty->size(), 40u);
  EXPECT_TRUE(OpenPacket(key, *empty));
  for (size_t length = 0; length < 40; ++length) {
    EXPECT_FALSE(OpenPacket(key, std::span(empty->data(), length))) << length;
  }

  SessionKey other = key;
  other.bytes[20] ^= 1;
  EXPECT_FALSE(OpenPacket(other, *empty));

  SessionKey none = key;
  none.haveKey = false;
  EXPECT_FALSE(SealPacket(none, 5, Pattern(16, 2), Pattern(4, 1)));
  EXPECT_FALSE(OpenPacket(none, *empty));
}

TEST(SessionSecurity, ReplayWindow) {
  struct Step {
    uint64_t nonce;
    bool accepted;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"same packet twice", {{10, true}, {10, false}}},
      {"older unseen inside the window", {{100, true}, {37, true}, {37, false}, {99, true}}},
      {"64 below the highest is too old", {{100, true}, {36, false}}},
      {"63 below still counts", {{100, true}, {37, true}}},
      {"a far jump keeps only the new nonce",
       {{5, true}, {6, true}, {500, true}, {437, true}, {437, false}, {436, false}, {500, false}}},
      {"a shift inside the window keeps the old bits",
       {{50, true}, {60, true}, {50, false}, {55, true}}},
      {"guest nonces above host ones",
       {{kGuestNonceBit | 3, true}, {kGuestNonceBit | 3, false}, {kGuestNonceBit | 2, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReplayWindow window;
    for (const Step& step : c.steps)
      EXPECT_EQ(AcceptNonce(window, step.nonce), step.accepted) << step.nonce;
  }
}

TEST(SessionSecurity, KeyDecoding) {
  std::string lower(kKeyHex);
  std::string mixed = lower;
  std::transform(mixed.begin(), mixed.begin() + 31, mixed.begin(), ::toupper);
  SessionKey expected = TestKey();
  SessionKey fromMixed;
  ASSERT_TRUE(DecodeSessionKey(mixed, fromMixed));
  EXPECT_EQ(fromMixed.bytes, expected.bytes);
  EXPECT_EQ(expected.bytes[0], 0x00);
  EXPECT_EQ(expected.bytes[31], 0x1f);

  const std::string bad[] = {
      lower.substr(0, 63),
      lower + "0",
      "",
      lower.substr(0, 63) + "g",
      std::string("g").append(lower, 1),
      lower.substr(0, 30) + " 1" + lower.substr(32),
  };
  for (const std::string& text : bad) {
    SessionKey key = expected;
    key.bytes[3] = 0xEE;
    EXPECT_FALSE(DecodeSessionKey(text, key)) << text;
    EXPECT_EQ(key.bytes[3], 0xEE) << "a failed decode changed the key: " << text;
  }
}

TEST(SessionSecurity, GuestNoncesCarryBit63AndTheCounterMovesOn) {
  PacketCounter host{41};
  PacketCounter guest{41};
  uint64_t fromHost = NextNonce(host, false);
  uint64_t fromGuest = NextNonce(guest, true);
  EXPECT_EQ(fromHost, 41u);
  EXPECT_EQ(fromGuest, 41u | kGuestNonceBit);
  EXPECT_EQ(NextNonce(host, false), 42u);
  EXPECT_EQ(NextNonce(guest, true), 42u | kGuestNonceBit);

  PacketCounter started = StartPacketCounter();
  EXPECT_EQ(started.next >> 62, 0u) << "bits 62 and 63 stay free";
}

// A match resumed by a new process keeps its key; its nonces must not repeat the old ones.
TEST(SessionSecurity, ASecondProcessStartsAboveTheFirstProcessesLastNonce) {
  PacketCounter first = StartPacketCounter();
  uint64_t last = 0;
  for (int i = 0; i < 100; ++i) last = NextNonce(first, false);
  // The clock has to pass what this process used; the counter rises by one per microsecond
  // of sending at most, so a real process never outruns it.
  for (int i = 0; i < 1000 && StartPacketCounter().next <= last; ++i) usleep(100);

  int channel[2];
  ASSERT_EQ(pipe(channel), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    PacketCounter second = StartPacketCounter();
    uint64_t nonce = NextNonce(second, false);
    _exit(write(channel[1], &nonce, sizeof nonce) == sizeof nonce ? 0 : 1);
  }
  close(channel[1]);
  uint64_t secondFirst = 0;
  ssize_t got = read(channel[0], &secondFirst, sizeof secondFirst);
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_EQ(got, static_cast<ssize_t>(sizeof secondFirst));
  EXPECT_GT(secondFirst, last);
}

}  // namespace
}  // namespace ps4::net
