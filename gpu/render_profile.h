// The render profile (QUELMAR_RENDER_PROFILE): render.csv with one line per rendered frame, the
// WARN lines for textures that could not be had, and a presentation count every 240 presents.
#pragma once

#include <cstdint>
#include <span>

#include "gpu/pm4.h"
#include "gpu/renderer.h"

namespace ps4 {

// The variable exists at all; read once.
bool RenderProfileOn();

struct ProfileLine {
  uint64_t frame = 0;
  size_t draws = 0;
  double renderMs = 0;
  size_t textures = 0;
  uint32_t renderTargetCreates = 0;
};
// Opens logs/render.csv (truncated, with its header) on first use.
void WriteProfileLine(const ProfileLine& line, const FrameStatistics& statistics);
void CloseRenderProfile();

// At most 16 per process.
void WarnUnavailableTexture(uint64_t frame, const TextureDescriptor& texture);

// Counts a present; every 240th logs the count, the time since the first and the limit.
void CountProfiledPresent(uint64_t now, int32_t presentationFpsLimit);

}  // namespace ps4
