// The mixer's cost: 64 mono ADPCM voices at pitch 1.37 rendered into one 512-sample float grain
// of a 48 kHz system, decoding included, as a share of the 10.667 ms the grain lasts.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "audio/ngs2.h"
#include "bench/ratio_reporter.h"
#include "guest/memory.h"
#include "tests/guest/memory_test_support.h"

namespace {

constexpr uint32_t kVoices = 64;
constexpr uint32_t kGrain = 512;
// 65536 bytes per voice, made of 4096 units of 16 bytes each, as the fill loop below writes them.
constexpr uint32_t kVoiceBytes = 16 * 4096;
// 1e9 * 512 / 48000 = 10,666,667 ns.
constexpr double kGrainNanoseconds = 1e9 * kGrain / 48000.0;

using ps4::testing::Address;
using ps4::testing::CallSlot;

// Forwards the slot number and arguments to CallSlot through the Ngs2 binding table.
uint64_t Ngs2(uint32_t slot, std::initializer_list<uint64_t> arguments) {
  return CallSlot(ps4::Ngs2SlotBindings(), slot, arguments);
}

// Titles keep their sound data in direct memory, which the readability test knows without
// asking the kernel.
uint8_t* DirectMemory(uint64_t length) {
  // The first call writes a physical value into physical, and the second maps it and writes
  // address. Address stays 0 when mapping fails, which the caller checks.
  uint64_t physical = 0, address = 0;
  CallSlot(ps4::MemorySlotBindings(), 411, {0, 0, length, 0, 0, Address(&physical)});
  CallSlot(ps4::MemorySlotBindings(), 412, {Address(&address), length, 3, 0, physical, 0});
  return reinterpret_cast<uint8_t*>(address);
}

template <typename T>
void Put(std::vector<uint8_t>& bytes, size_t at, T value) {
  memcpy(&bytes[at], &value, sizeof value);
}

// Setup (ADPCM, mono, 48 kHz), one looping block, pitch 1.37 and play, as one parameter list.
std::vector<uint8_t> VoiceParameters(const uint8_t* data, std::vector<uint8_t>& record) {
  // The list stores this record's address at offset 64, so the record must outlive the call that
  // reads the list. The caller keeps one record per voice in records.
  record.assign(32, 0);
  Put<uint32_t>(record, 4, kVoiceBytes);
  Put<int32_t>(record, 8, -1);
  // 104 bytes holding four blocks at offsets 0, 40, 72 and 88. Each block starts with its size,
  // the step to the next block and an id.
  std::vector<uint8_t> list(40 + 32 + 16 + 16, 0);
  auto header = [&](size_t at, uint16_t size, uint16_t next, uint32_t id) {
    Put(list, at, size);
    Put(list, at + 2, next);
    Put(list, at + 4, id);
  };
  header(0, 40, 40, 0x10000000);
  Put<uint32_t>(list, 8, 0);  // ADPCM
  Put<uint32_t>(list, 12, 1);
  Put<uint32_t>(list, 16, 48000);
  header(40, 32, 32, 0x10000001);
  Put<uint64_t>(list, 48, Address(data));
  Put<uint32_t>(list, 60, 1);
  Put<uint64_t>(list, 64, Address(record.data()));
  header(72, 16, 16, 0x10000005);
  Put<float>(list, 80, 1.37f);
  // A next of 0 ends the list.
  header(88, 16, 0, 6);  // play
  return list;
}

void MixAdpcmVoices(benchmark::State& state) {
  ps4::ResetAudio();
  // One 40-byte buffer: grain and rate go at offsets 32 and 36 for slot 367. Offset 32 is then
  // overwritten with the voice count for slot 368.
  uint8_t options[40] = {};
  uint32_t grain = kGrain, rate = 48000, voices = kVoices;
  memcpy(options + 32, &grain, 4);
  memcpy(options + 36, &rate, 4);
  uint64_t system = 0, rack = 0;
  Ngs2(367, {Address(options), 0, Address(&system)});
  memcpy(options + 32, &voices, 4);
  Ngs2(368, {system, 0x1000, Address(options), 0, Address(&rack)});

  // A fixed seed, so every run mixes the same data.
  std::mt19937 random(64);
  uint8_t* data = DirectMemory(uint64_t{kVoices} * kVoiceBytes);
  if (data == nullptr) {
    state.SkipWithError("no direct memory");
    return;
  }
  std::vector<std::vector<uint8_t>> records(kVoices);
  for (uint32_t v = 0; v < kVoices; ++v) {
    uint8_t* voiceData = data + uint64_t{v} * kVoiceBytes;
    for (size_t unit = 0; unit < kVoiceBytes; unit += 16) {
      // First byte of each unit: high nibble 0 to 4, low nibble 4 to 11. The second byte is zero
      // and the other 14 bytes are random.
      voiceData[unit] = static_cast<uint8_t>((random() % 5) << 4 | (4 + random() % 8));
      voiceData[unit + 1] = 0;
      for (int i = 2; i < 16; ++i) voiceData[unit + i] = static_cast<uint8_t>(random());
    }
    uint64_t voice = 0;
    Ngs2(369, {rack, v, Address(&voice)});
    std::vector<uint8_t> list = VoiceParameters(voiceData, records[v]);
    Ngs2(363, {voice, Address(list.data())});
  }

  std::vector<float> out(2 * kGrain);
  // Output address, its size (1024 floats, 4096 bytes) and 2ull << 32.
  uint64_t descriptor[3] = {Address(out.data()), out.size() * sizeof(float), 2ull << 32};
  for (auto _ : state) {
    Ngs2(366, {system, Address(descriptor), 1});
    benchmark::DoNotOptimize(out.data());
  }
  // Reset again so no system, rack or voice outlives this benchmark.
  ps4::ResetAudio();
}
BENCHMARK(MixAdpcmVoices);

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarksWithRatios(argc, argv, [](const RatioReporter& reporter) {
    // Percent of the grain's length; for example, 2,133,333 ns per grain gives 20.0. Nothing is
    // printed when the run was not measured, since Nanoseconds then returns 0.
    double grain = reporter.Nanoseconds("MixAdpcmVoices");
    if (grain > 0)
      PrintRatioLine("ngs2_adpcm64_core_percent", 100.0 * grain / kGrainNanoseconds, 1);
  });
}
