// The NGS2 slots end to end in one process: handles, voice state, frame info and the render's
// edge cases, each through the handlers the title calls.
#include <cmath>

#include "ngs2_test_support.h"

namespace ps4::testing {
namespace {

// Gain a mono input gets on each stereo side, and the factor that turns a 16-bit sample into the
// float the expectations compare against. For example, 16384 × kScale is 0.5.
constexpr float kHalfPower = 0.7071f;
constexpr float kScale = 1.0f / 32768.0f;
constexpr uint32_t kPcm = 18;
// Event codes these tests send. Event 2 also appears, unnamed, in the state-flag test.
constexpr uint32_t kPlay = 0, kStop = 1, kKill = 3, kPause = 4, kResume = 5;

// Sample i is (i + 1) × step, so no sample is zero and each position can be recognised in the
// output. For example, Ramp(3, 10) gives 10, 20, 30.
std::vector<int16_t> Ramp(int frames, int step = 1) {
  std::vector<int16_t> samples(frames);
  for (int i = 0; i < frames; ++i) samples[i] = static_cast<int16_t>((i + 1) * step);
  return samples;
}

// A voice of the rack playing 16-bit PCM data once (or repeat times more).
void PlayPcm(uint64_t voice, const std::vector<int16_t>& data, uint32_t channels, uint32_t rate,
             int32_t repeat = 0) {
  // The block size is in bytes, two per 16-bit sample, so 1000 samples make a 2000-byte block.
  VoiceParams params;
  params.Setup(kPcm, channels, rate)
      .Blocks(data.data(),
              {{.size = static_cast<uint32_t>(data.size() * 2), .repeatCount = repeat}})
      .Event(kPlay);
  ControlVoice(voice, params);
}

uint32_t Flags(uint64_t voice) {
  // Prefilled with a value the handler must overwrite, so an unknown voice passes the zero check
  // only if the handler really writes the flags.
  uint32_t flags = 0xEEEE;
  EXPECT_EQ(CallNgs2(kVoiceGetStateFlags, {voice, Address(&flags)}), 0u);
  return flags;
}

struct SamplerState {
  uint32_t flags;
  float first, second;
  uint32_t zero;
  uint64_t decodedSamples, consumedBytes, userData, dataPointer;
};
// Must match the 48 bytes the state handler writes: four 32-bit fields, then four 64-bit ones.
static_assert(sizeof(SamplerState) == 48);

SamplerState StateOf(uint64_t voice) {
  SamplerState state;
  // Filling with 0xAB makes any field the handler leaves unwritten, such as the zero field, fail
  // its expectation.
  memset(&state, 0xAB, sizeof state);
  EXPECT_EQ(CallNgs2(kVoiceGetState, {voice, Address(&state), sizeof state}), 0u);
  return state;
}

using Ngs2Slots = Ngs2Test;

// Handles come from one counter starting at 256, one per system, rack and voice in creation order.
// A rack of three voices takes 258 to 260, so the next system gets 261. ResetAudio restarts the
// counter, so the second round sees the same numbers.
TEST_F(Ngs2Slots, HandlesCountFrom256InCreationOrderAndAgainAfterReset) {
  for (int round = 0; round < 2; ++round) {
    uint64_t system = CreateSystem();
    uint64_t rack = CreateRack(system, 0x1000, 3);
    EXPECT_EQ(system, 256u);
    EXPECT_EQ(rack, 257u);
    EXPECT_EQ(VoiceOf(rack, 0), 258u);
    EXPECT_EQ(VoiceOf(rack, 2), 260u);
    EXPECT_EQ(CreateSystem(), 261u);
    ResetAudio();
  }
}

// A rack of two voices has indexes 0 and 1, so index 2 fails like the unknown handle 999. Render
// refuses a null descriptor list. Control and flag reads on an unknown voice still return 0.
TEST_F(Ngs2Slots, UnknownHandlesAndIndexesFail) {
  uint64_t rack = CreateRack(CreateSystem(), 0x1000, 2);
  uint64_t out = 0;
  EXPECT_EQ(CallNgs2(kRackGetVoiceHandle, {rack, 2, Address(&out)}), 0xFFFFFFFFu);
  EXPECT_EQ(CallNgs2(kRackGetVoiceHandle, {999, 0, Address(&out)}), 0xFFFFFFFFu);
  EXPECT_EQ(CallNgs2(kRackCreate, {999, 0x1000, 0, 0, Address(&out)}), 0xFFFFFFFFu);
  EXPECT_EQ(CallNgs2(kSystemRender, {999, Address(&out), 1}), 0xFFFFFFFFu);
  EXPECT_EQ(CallNgs2(kSystemRender, {256, 0, 1}), 0xFFFFFFFFu);
  EXPECT_EQ(CallNgs2(kVoiceControl, {999, 0}), 0u);
  EXPECT_EQ(Flags(999), 0u);
}

TEST_F(Ngs2Slots, StateFlagsFollowTheEvents) {
  uint64_t voice = VoiceOf(CreateRack(CreateSystem()), 0);
  struct Step {
    uint32_t event;
    uint32_t flags;
  };
  // Each step is an event and the flags expected right after it. Event 2 leaves the paused flags
  // unchanged, stop keeps 5, and only kill clears them.
  const Step steps[] = {{kPlay, 5}, {kPause, 37}, {2, 37}, {kResume, 5}, {kStop, 5}, {kKill, 0}};
  EXPECT_EQ(Flags(voice), 0u);
  for (const Step& step : steps) {
    VoiceParams params;
    params.Event(step.event);
    ControlVoice(voice, params);
    EXPECT_EQ(Flags(voice), step.flags) << "after event " << step.event;
  }
}

TEST_F(Ngs2Slots, StateOfAPlayingSamplerVoice) {
  uint64_t system = CreateSystem();
  uint64_t voice = VoiceOf(CreateRack(system), 0);
  std::vector<int16_t> data = Ramp(1000);
  VoiceParams params;
  // The 4-byte offset skips the first sample, and the block covers the remaining 998 samples (1996
  // bytes).
  params.Setup(kPcm, 1, 48000)
      .Blocks(data.data(), {{.offset = 4, .size = 1996, .userData = 0x1234}})
      .Event(kPlay);
  ControlVoice(voice, params);
  RenderStereo(system);
  SamplerState state = StateOf(voice);
  EXPECT_EQ(state.flags, 5u);
  EXPECT_EQ(state.first, 1.0f);
  EXPECT_EQ(state.second, 0.5f);
  EXPECT_EQ(state.zero, 0u);
  EXPECT_EQ(state.decodedSamples, 768u);  // three PCM refills of 256 frames for 512 + 1 samples
  // 768 decoded samples at two bytes each.
  EXPECT_EQ(state.consumedBytes, 1536u);
  EXPECT_EQ(state.userData, 0x1234u);
  // The data pointer follows the 512 frames played (512 × 2 = 1024 bytes past the block start),
  // not the 1536 bytes decoded.
  EXPECT_EQ(state.dataPointer, Address(data.data()) + 4 + 1024);

  uint8_t small[4];
  // A buffer smaller than the 48-byte state is refused.
  EXPECT_EQ(CallNgs2(kVoiceGetState, {voice, Address(small), 3}), 0xFFFFFFFFu);
  // A voice of a rack created with id 0x2000 plays but reports zeros in the sampler fields.
  uint64_t other = VoiceOf(CreateRack(system, 0x2000), 0);
  params = VoiceParams();
  params.Event(kPlay);
  ControlVoice(other, params);
  SamplerState notSampler = StateOf(other);
  EXPECT_EQ(notSampler.flags, 5u);
  EXPECT_EQ(notSampler.first, 0.0f);
  EXPECT_EQ(notSampler.decodedSamples, 0u);
}

TEST_F(Ngs2Slots, MonoEffectAtUnitPitchIsHalfPowerOnEachSide) {
  uint64_t system = CreateSystem();
  std::vector<int16_t> data = Ramp(2000, 7);
  PlayPcm(VoiceOf(CreateRack(system), 0), data, 1, 48000);
  std::vector<float> out = RenderStereo(system);
  // The source rate equals the system rate, so each output frame reads one input sample. It is
  // scaled only by the half-power gain, since the fixture leaves all volumes at 1.
  for (int i = 0; i < 512; ++i) {
    ASSERT_NEAR(out[2 * i], kHalfPower * data[i] * kScale, 1e-7) << i;
    ASSERT_NEAR(out[2 * i + 1], kHalfPower * data[i] * kScale, 1e-7) << i;
  }
}

TEST_F(Ngs2Slots, HalfRateSourceInterpolatesMidway) {
  uint64_t system = CreateSystem();
  std::vector<int16_t> data = Ramp(2000, 10);
  PlayPcm(VoiceOf(CreateRack(system), 0), data, 1, 24000);
  std::vector<float> out = RenderStereo(system);
  // A 24 kHz source in a 48 kHz system spans two output frames per input sample. Even frames
  // (out[4k]) carry sample k, and odd frames (out[4k + 2]) carry the midpoint of k and k + 1. k
  // stops at 254 so k + 1 stays inside the rendered range.
  for (int k = 0; k < 255; ++k) {
    ASSERT_NEAR(out[4 * k], kHalfPower * data[k] * kScale, 1e-7) << k;
    ASSERT_NEAR(out[4 * k + 2], kHalfPower * (data[k] + data[k + 1]) / 2 * kScale, 1e-7) << k;
  }
}

TEST_F(Ngs2Slots, MuteSilencesWhileVoicesAdvance) {
  uint64_t system = CreateSystem();
  uint64_t voice = VoiceOf(CreateRack(system), 0);
  std::vector<int16_t> data = Ramp(4000);
  PlayPcm(voice, data, 1, 48000);
  LiveSettings().mute = true;
  std::vector<float> muted = RenderStereo(system);
  for (float sample : muted) ASSERT_EQ(sample, 0.0f);
  EXPECT_GE(StateOf(voice).decodedSamples, 512u);
  LiveSettings().mute = false;
  std::vector<float> out = RenderStereo(system);
  // After one muted grain of 512 frames, the unmuted render starts at data[512], which shows the
  // voice kept moving while silent.
  EXPECT_NEAR(out[0], kHalfPower * data[512] * kScale, 1e-7);
}

TEST_F(Ngs2Slots, VolumesPickMusicOrEffectsByChannelCount) {
  // Mono voices take the effects volume and stereo ones the music volume, both multiplied by
  // master. With 16384 (0.5) input, mono expects 0.5 × 0.7071 × 0.5 × 0.75 ≈ 0.133 and stereo uses
  // 0.25 instead, ≈ 0.044. These settings must survive each ResetAudio in the loop.
  LiveSettings().masterVolume = 0.5f;
  LiveSettings().musicVolume = 0.25f;
  LiveSettings().sfxVolume = 0.75f;
  std::vector<int16_t> mono(1000, 16384), stereo(2000, 16384);
  for (uint32_t channels : {1u, 2u}) {
    ResetAudio();
    uint64_t system = CreateSystem();
    PlayPcm(VoiceOf(CreateRack(system), 0), channels == 1 ? mono : stereo, channels, 48000);
    float category = channels == 1 ? 0.75f : 0.25f;
    EXPECT_NEAR(RenderStereo(system)[10], 0.5f * kHalfPower * 0.5f * category, 1e-6);
  }
}

TEST_F(Ngs2Slots, OnlyTheFirstDescriptorGetsTheMixLaterOnesAreZeroed) {
  // A grain of 256 frames. The first descriptor is 16-bit with four channels, the second float
  // with four channels, and both are prefilled so untouched samples stand out.
  uint64_t system = CreateSystem(256);
  std::vector<int16_t> data(1000, 8192);
  PlayPcm(VoiceOf(CreateRack(system), 0), data, 1, 48000);
  std::vector<int16_t> first(256 * 4 * 2, 99);
  std::vector<float> second(256 * 4, 5.0f);
  RenderDescriptor descriptors[2] = {{Address(first.data()), first.size() * 2, 19, 4},
                                     {Address(second.data()), second.size() * 4, 0, 4}};
  ASSERT_EQ(CallNgs2(kSystemRender, {system, Address(descriptors), 2}), 0u);
  // 8192 is 0.25 of full scale, so the first two channels get 0.25 × 0.7071 × 32767 truncated to
  // int16, and the other two are zeroed.
  int16_t expected = static_cast<int16_t>(0.25f * kHalfPower * 32767.0f);
  for (int i = 0; i < 256; ++i) {
    ASSERT_EQ(first[4 * i], expected);
    ASSERT_EQ(first[4 * i + 1], expected);
    ASSERT_EQ(first[4 * i + 2], 0);
    ASSERT_EQ(first[4 * i + 3], 0);
  }
  EXPECT_EQ(first[1024], 99);  // past the four-channel grain
  for (float sample : second) ASSERT_EQ(sample, 0.0f);
}

TEST_F(Ngs2Slots, OverdriveClampsToFullScaleAndRecordsPeakOne) {
  // Clears statistics left by earlier renders so the numbers below cover only this one.
  TakeAudioStatistics();
  uint64_t system = CreateSystem();
  uint64_t rack = CreateRack(system);
  std::vector<int16_t> data(1000, 30000);
  for (uint32_t v = 0; v < 3; ++v) PlayPcm(VoiceOf(rack, v), data, 1, 48000);  // ≈ 1.94
  // 1024 16-bit samples make one 512-frame stereo grain.
  std::vector<int16_t> out(1024);
  RenderDescriptor descriptor{Address(out.data()), out.size() * 2, 18, 2};
  ASSERT_EQ(CallNgs2(kSystemRender, {system, Address(&descriptor), 1}), 0u);
  EXPECT_EQ(out[0], 32767);
  EXPECT_EQ(out[1023], 32767);
  MixerStatistics statistics = TakeAudioStatistics();
  // The mixed sum of about 1.94 is clamped, so the recorded peak is 1.0 and both ends of the
  // buffer read 32767.
  EXPECT_EQ(statistics.peak, 1.0f);
  EXPECT_EQ(statistics.voices, 3u);
  EXPECT_EQ(statistics.framesMixed, 512u);
  EXPECT_EQ(TakeAudioStatistics().peak, 0.0f);  // read and cleared
}

TEST_F(Ngs2Slots, OtherRacksPlayNothing) {
  TakeAudioStatistics();
  uint64_t system = CreateSystem();
  std::vector<int16_t> data(1000, 8192);
  PlayPcm(VoiceOf(CreateRack(system, 0x2000), 0), data, 1, 48000);
  // A voice of a rack with id 0x2000 adds nothing to the mix and is not counted among the mixed
  // voices.
  for (float sample : RenderStereo(system)) ASSERT_EQ(sample, 0.0f);
  EXPECT_EQ(TakeAudioStatistics().voices, 0u);
}

TEST_F(Ngs2Slots, RenderCountZeroAdvancesWithoutWritingAndCountsAbove16UseSixteen) {
  // A 64-frame grain, so each descriptor covers 64 stereo float frames: 128 floats, or 512 bytes.
  uint64_t system = CreateSystem(64);
  uint64_t voice = VoiceOf(CreateRack(system), 0);
  std::vector<int16_t> data(4000, 8192);
  PlayPcm(voice, data, 1, 48000);
  std::vector<float> buffers(17 * 128, 3.0f);
  RenderDescriptor descriptors[17];
  for (int i = 0; i < 17; ++i) descriptors[i] = {Address(&buffers[i * 128]), 512, 0, 2};
  // A count of zero writes no buffer but still runs the voice, which shows as one 256-sample PCM
  // refill.
  ASSERT_EQ(CallNgs2(kSystemRender, {system, Address(descriptors), 0}), 0u);
  EXPECT_EQ(StateOf(voice).decodedSamples, 256u);
  for (float sample : buffers) ASSERT_EQ(sample, 3.0f);
  // With 17 descriptors only the first 16 are used. The first gets the mix (0.25 × 0.7071), the
  // sixteenth is zeroed like the others after the first, and the seventeenth keeps its 3.0.
  ASSERT_EQ(CallNgs2(kSystemRender, {system, Address(descriptors), 17}), 0u);
  EXPECT_NEAR(buffers[0], 0.25f * kHalfPower, 1e-6);
  EXPECT_EQ(buffers[15 * 128], 0.0f);
  EXPECT_EQ(buffers[16 * 128], 3.0f);
}

TEST_F(Ngs2Slots, HugeGuestCountsAreNeverTruncated) {
  uint64_t system = CreateSystem();
  uint64_t voice = VoiceOf(CreateRack(system), 0);
  std::vector<int16_t> data(1000, 8192);
  PlayPcm(voice, data, 1, 48000);
  // 0x40000008 levels are 2^32 + 32 bytes: a 32-bit size would read just the 8 floats here.
  std::vector<float> levels(8, 0.0f);
  VoiceParams params;
  // Same id and layout that Matrix writes (a zero word, the level count, then the pointer), built
  // by hand so the count can exceed the vector's real size.
  params.Raw(1, [&] {
    std::vector<uint8_t> bytes(16, 0);
    uint32_t count = 0x40000008;
    uint64_t pointer = Address(levels.data());
    memcpy(&bytes[4], &count, 4);
    memcpy(&bytes[8], &pointer, 8);
    return bytes;
  }());
  ControlVoice(voice, params);
  // 512 × 0x80000000 channels × 4 bytes wraps to 0 in 32 bits.
  std::vector<float> out(8, 1.0f);
  // A zero-byte buffer declaring 0x80000000 channels must be refused rather than written.
  RenderDescriptor huge{Address(out.data()), 0, 0, 0x80000000u};
  ASSERT_EQ(CallNgs2(kSystemRender, {system, Address(&huge), 1}), 0u);
  for (float sample : out) EXPECT_EQ(sample, 1.0f);
  EXPECT_NEAR(RenderStereo(system)[0], 0.25f * kHalfPower, 1e-6);  // the matrix was refused
}

struct MatrixCase {
  const char* name;
  std::vector<float> levels;
  float leftFromLeft, rightFromLeft, leftFromRight, rightFromRight;
};

// Stereo voices whose left and right inputs differ, so each gain shows on its own.
TEST_F(Ngs2Slots, SpeakerLevelsBecomeTheVoiceMatrix) {
  // Sixteen levels are eight outputs by two inputs, indexed output × 2 + input.
  std::vector<float> onlyFrontRightFromRight(16, 0.0f);
  onlyFrontRightFromRight[1 * 2 + 1] = 0.6f;  // output FR, input right
  // Eight levels are one input feeding eight outputs. Per the expectations, indexes 0 and 1 go
  // straight to left and right, index 2 adds to both, 4 and 6 add to the left, 5 and 7 add to the
  // right, each of these at 0.7071, and index 3 is dropped. So left = 0.5 + 0.7071 × 0.35 ≈ 0.747.
  std::vector<float> monoInput = {0.5f, 0.25f, 0.2f, 9.0f, 0.1f, 0.3f, 0.05f, 0.4f};
  const MatrixCase cases[] = {
      {"n = 16, the right input feeds only FR", onlyFrontRightFromRight, 0, 0, 0, 0.6f},
      {"n = 8 is one input; centre, surround and back at half power; LFE dropped", monoInput,
       0.5f + kHalfPower * (0.2f + 0.1f + 0.05f), 0.25f + kHalfPower * (0.2f + 0.3f + 0.4f), 0, 0},
      {"n = 4 is refused", {1, 1, 1, 1}, kHalfPower, kHalfPower, 0, 0},
  };
  std::vector<int16_t> data(4000);
  for (size_t i = 0; i < data.size(); i += 2) {
    data[i] = 8192;       // left 0.25
    data[i + 1] = 16384;  // right 0.5
  }
  for (const MatrixCase& test : cases) {
    SCOPED_TRACE(test.name);
    ResetAudio();
    LiveSettings().musicVolume = 1.0f;
    uint64_t system = CreateSystem();
    uint64_t voice = VoiceOf(CreateRack(system), 0);
    PlayPcm(voice, data, 2, 48000);
    VoiceParams matrix;
    matrix.Matrix(test.levels);
    ControlVoice(voice, matrix);
    std::vector<float> out = RenderStereo(system);
    // The expected output weights the 0.25 left input and the 0.5 right input by the case's gains.
    // In the first case, left is 0 and right is 0.5 × 0.6 = 0.3. A refused matrix leaves the
    // voice's default gains, which the last case expects.
    EXPECT_NEAR(out[0], 0.25f * test.leftFromLeft + 0.5f * test.leftFromRight, 1e-6);
    EXPECT_NEAR(out[1], 0.25f * test.rightFromLeft + 0.5f * test.rightFromRight, 1e-6);
  }
}

TEST_F(Ngs2Slots, PortVolumeAndPitchParameters) {
  struct Case {
    const char* name;
    float volume;
    float pitch;
    int sourceSample;  // what the second output sample reads at that pitch
    float gain;
  };
  const Case cases[] = {
      {"volume 2", 2.0f, 1.0f, 1, 2.0f},
      {"volume clamped to 4", 9.0f, 1.0f, 1, 4.0f},
      {"volume clamped to 0", -1.0f, 1.0f, 1, 0.0f},
      {"a NaN volume is ignored", std::nanf(""), 1.0f, 1, 1.0f},
      {"pitch 2 skips every other sample", 1.0f, 2.0f, 2, 1.0f},
      {"pitch 0.005 is ignored", 1.0f, 0.005f, 1, 1.0f},
      {"an infinite pitch is ignored", 1.0f, INFINITY, 1, 1.0f},
      {"pitch clamped to 8", 1.0f, 100.0f, 8, 1.0f},
  };
  // Step 4 makes data[i] = 4 × (i + 1), so at pitch 2 the second frame reads data[2] = 12.
  std::vector<int16_t> data = Ramp(4000, 4);
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    ResetAudio();
    uint64_t system = CreateSystem();
    uint64_t voice = VoiceOf(CreateRack(system), 0);
    PlayPcm(voice, data, 1, 48000);
    VoiceParams params;
    // Port 1 is set to 3, but no expected gain includes it, so only port 0's volume reaches the
    // output. out[2] is the left side of the second frame.
    params.PortVolume(1, 3.0f).PortVolume(0, test.volume).Pitch(test.pitch);
    ControlVoice(voice, params);
    std::vector<float> out = RenderStereo(system);
    EXPECT_NEAR(out[2], kHalfPower * test.gain * data[test.sourceSample] * kScale, 1e-6);
  }
}

TEST_F(Ngs2Slots, VoiceEndsWhenItsDataRunsDry) {
  // 300 samples at a 256-frame grain. The first render leaves the voice playing. The second plays
  // samples 256 to 299 in frames 0 to 43 and then ends the voice, so frame 43 holds the value 300.
  uint64_t system = CreateSystem(256);
  uint64_t voice = VoiceOf(CreateRack(system), 0);
  std::vector<int16_t> data = Ramp(300);
  PlayPcm(voice, data, 1, 48000);
  RenderStereo(system, 256);
  EXPECT_EQ(Flags(voice), 5u);
  std::vector<float> out = RenderStereo(system, 256);
  EXPECT_EQ(Flags(voice), 0u);
  EXPECT_NEAR(out[2 * 43], kHalfPower * 300 * kScale, 1e-7);  // the last sample, then silence
  EXPECT_EQ(out[2 * 45], 0.0f);
  // The statistics report no voices once the voice has ended.
  EXPECT_EQ(TakeAudioStatistics().voices, 0u);
}

struct FrameInfoCase {
  const char* name;
  uint32_t type, channels, config;
  uint32_t frameBytes, samples, units, delay;
};

TEST_F(Ngs2Slots, WaveformFrameInfo) {
  // 0xFE, 48 kHz mono, 128-byte frames, four frames per superframe.
  const uint32_t atrac9 = 0xFE | (0x70u << 8) | (0x0Fu << 16) | (0xF0u << 24);
  // Per the case names, type 18 is 16-bit PCM, 3 is ADPCM and 64 is ATRAC9. PCM frames take two
  // bytes per channel, with zero channels counted as one. ATRAC9's 512 bytes are four 128-byte
  // frames. A byte-swapped config reads the same, and one the decoder refuses yields 4, 1, 1, 0.
  const FrameInfoCase cases[] = {
      {"16-bit PCM stereo", 18, 2, 0, 4, 1, 1, 0},
      {"16-bit PCM without channels", 18, 0, 0, 2, 1, 1, 0},
      {"ADPCM stereo", 3, 2, 0, 32, 28, 1, 0},
      {"ATRAC9", 64, 1, atrac9, 512, 1024, 4, 256},
      {"ATRAC9 stored byte-swapped", 64, 1, __builtin_bswap32(atrac9), 512, 1024, 4, 256},
      {"ATRAC9 the decoder refuses", 64, 1, atrac9 ^ (0x08u << 24), 4, 1, 1, 0},
  };
  for (const FrameInfoCase& test : cases) {
    SCOPED_TRACE(test.name);
    // Six format words: type, channels, rate, config and two zeros. Each output is prefilled with
    // 9 so an unwritten one fails.
    uint32_t format[6] = {test.type, test.channels, 48000, test.config, 0, 0};
    uint32_t out[4] = {9, 9, 9, 9};
    ASSERT_EQ(CallNgs2(kGetWaveformFrameInfo, {Address(format), Address(&out[0]), Address(&out[1]),
                                               Address(&out[2]), Address(&out[3])}),
              0u);
    EXPECT_EQ(out[0], test.frameBytes);
    EXPECT_EQ(out[1], test.samples);
    EXPECT_EQ(out[2], test.units);
    EXPECT_EQ(out[3], test.delay);
  }
  // Null pointers make the handler fail.
  EXPECT_EQ(CallNgs2(kGetWaveformFrameInfo, {0, 0, 0, 0, 0}), 0xFFFFFFFFu);
}

}  // namespace
}  // namespace ps4::testing
