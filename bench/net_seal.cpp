// Sealing and opening one full-size match payload (116 bytes) against a single HMAC-SHA-256 over
// a whole sealed packet's bytes (156), the one cost sealing cannot avoid.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/ratio_reporter.h"
#include "net/session_security.h"

namespace {

constexpr size_t kPayloadBytes = 116;
// Bytes in one whole sealed packet (header, seal overhead and payload), so that Hmac hashes as
// many bytes as SealOpen produces.
constexpr size_t kSealedBytes =
    ps4::net::kPacketHeaderBytes + ps4::net::kSealOverheadBytes + kPayloadBytes;

// A fixed key decoded from hex, so that every run seals and hashes with the same key.
ps4::net::SessionKey BenchKey() {
  ps4::net::SessionKey key;
  ps4::net::DecodeSessionKey("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
                             key);
  return key;
}

void SealOpen(benchmark::State& state) {
  ps4::net::SessionKey key = BenchKey();
  std::vector<uint8_t> header(ps4::net::kPacketHeaderBytes, 7);
  std::vector<uint8_t> payload(kPayloadBytes, 9);
  // The nonce rises by one each iteration, starting at 1, so no nonce repeats within a run.
  uint64_t nonce = 1;
  for (auto _ : state) {
    auto sealed = ps4::net::SealPacket(key, nonce++, header, payload);
    // Each iteration times both directions: the packet just sealed is opened again.
    auto opened = ps4::net::OpenPacket(key, *sealed);
    benchmark::DoNotOptimize(opened);
  }
}

void Hmac(benchmark::State& state) {
  ps4::net::SessionKey key = BenchKey();
  std::vector<uint8_t> packet(kSealedBytes, 5);
  for (auto _ : state) {
    // Keyed with the session key's bytes from offset 16 on.
    auto mac = ps4::net::HmacSha256(std::span(key.bytes).subspan(16), packet);
    benchmark::DoNotOptimize(mac);
  }
}

BENCHMARK(Hmac);
BENCHMARK(SealOpen);

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarksWithRatios(argc, argv, [](const RatioReporter& reporter) {
    // SealOpen's CPU time per iteration over Hmac's, against a target of 5.
    PrintRatioLine(reporter, "seal_open_vs_hmac", "SealOpen", "Hmac", 5);
  });
}
