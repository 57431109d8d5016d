// The GNM and VideoOut platform calls: shader-binding packets, command-buffer filler, video
// output and its flip queries, and the submit that is the title's frame boundary.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "guest/dispatch.h"

namespace ps4 {

std::span<const SlotBinding> GnmSlotBindings();

struct DisplayBuffer {
  uint64_t address = 0;
  uint32_t pitch = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t slot = 0;
};

constexpr uint32_t kDisplayBufferSlots = 8;

// Video output as the title sees it. The display buffers are recorded and logged only: the window
// shows the runtime's own rendering of the captured draws, never the title's buffers.
struct VideoOutState {
  bool opened = false;
  uint32_t width = 1920;
  uint32_t height = 1080;
  uint32_t pitchBytes = 1920 * 4;
  uint32_t flipRate = 60;
  uint64_t flipCount = 0;
  int64_t latestFlipArgument = 0;
  std::array<DisplayBuffer, kDisplayBufferSlots> displayBuffers{};
  uint32_t displayBuffersInUse = 0;
};

const VideoOutState& videoOutState();
// Back to the start values; the window stays.
void ResetVideoOut();

// What the status line reports of the mixer; the audio side installs where the figures come from.
struct MixerStatistics {
  uint64_t framesMixed = 0;
  uint32_t voices = 0;
  float peak = 0;
};
void SetMixerStatisticsSource(MixerStatistics (*source)());

// Fills count dwords with NOP packets: one filler dword, or a NOP header over the rest.
void WriteNopFiller(uint32_t* commands, uint32_t count);

}  // namespace ps4
