// NGS2 voices and mixer: the title's systems, sampler racks and voices, decoded and mixed into
// the grains it hands to audio output; the mixer statistics and the audio reset.
#pragma once

#include <cstdint>
#include <span>

#include "gpu/gnm.h"
#include "guest/dispatch.h"

namespace ps4 {

std::span<const SlotBinding> Ngs2SlotBindings();

// The mixer's figures for the status line: grain samples rendered since start or the last reset,
// active voices of the last render, and the last non-zero peak, which this read clears.
MixerStatistics TakeAudioStatistics();

// The guest reset's audio step: output ports closed and re-initialised, every system, rack and
// voice forgotten, handles from 256 again, statistics zeroed.
void ResetAudio();

}  // namespace ps4
