/*
 * Keeps one process-wide profile state, reached through a function-local static, that opens
 * logs/render.csv on the first line written and appends one CSV row per rendered frame. Texture
 * warnings and the present count share that state: warnings stop after the cap, and the count logs
 * one INFO line per block of presents with the time since the first. Closing clears the open flag,
 * so a later line reopens the file, truncating it and writing the header again.
 */
#include "gpu/render_profile.h"

#include <cstdlib>

#include "config/user_dir.h"
#include "guest/console.h"
#include "runtime/log.h"

namespace ps4 {
namespace {

constexpr uint64_t kFlushEveryFrames = 60;
constexpr uint32_t kMaxTextureWarnings = 16;
constexpr uint64_t kPresentsPerLine = 240;

struct RenderProfile {
  FILE* file = nullptr;
  bool openAttempted = false;
  uint64_t linesSinceFlush = 0;
  uint32_t textureWarnings = 0;
  uint64_t presents = 0;
  uint64_t firstPresent = 0;
};

RenderProfile& profile() {
  static RenderProfile state;
  return state;
}

FILE* ProfileFile() {
  RenderProfile& state = profile();
  // One attempt per open cycle: after a failed open every call returns null, and each line is
  // dropped until CloseRenderProfile clears the flag.
  if (state.openAttempted) return state.file;
  state.openAttempted = true;
  state.file = openFile(logsDirectory() + "/render.csv", "w");
  if (state.file != nullptr) {
    fputs(
        "frame,room,draws,vertices,uploads,geometry_ms,upload_ms,render_ms,textures,missing,"
        "feedback,master_reads,rt_creates\n",
        state.file);
  }
  return state.file;
}

}  // namespace

bool RenderProfileOn() {
  static const bool on = getenv("QUELMAR_RENDER_PROFILE") != nullptr;
  return on;
}

void WriteProfileLine(const ProfileLine& line, const FrameStatistics& statistics) {
  FILE* file = ProfileFile();
  if (file == nullptr) return;
  fprintf(file, "%llu,%s,%zu,%llu,%llu,%.3f,%.3f,%.3f,%zu,%u,%u,%u,%u\n",
          static_cast<unsigned long long>(line.frame), currentRoom().c_str(), line.draws,
          static_cast<unsigned long long>(statistics.vertices),
          static_cast<unsigned long long>(statistics.batches), statistics.geometryMs,
          statistics.uploadMs, line.renderMs, line.textures, statistics.missingTextures,
          statistics.feedbackCopies, statistics.mainTargetReads, line.renderTargetCreates);
  // The counter is never reset, even by closing, so flushes fall on the 60th, 120th, and so on,
  // line written. Lines after the last flush stay buffered until the file is closed.
  if (++profile().linesSinceFlush % kFlushEveryFrames == 0) fflush(file);
}

void CloseRenderProfile() {
  RenderProfile& state = profile();
  if (state.file != nullptr) fclose(state.file);
  state.file = nullptr;
  state.openAttempted = false;
}

void WarnUnavailableTexture(uint64_t frame, const TextureDescriptor& texture) {
  // The check comes before the increment, so exactly kMaxTextureWarnings lines are logged and
  // every later call returns here.
  if (profile().textureWarnings >= kMaxTextureWarnings) return;
  ++profile().textureWarnings;
  logMessage("WARN",
             "[render-texture] unavailable frame=%llu room=%s address=%llx size=%ux%u format=%u",
             static_cast<unsigned long long>(frame), currentRoom().c_str(),
             static_cast<unsigned long long>(texture.address), texture.width, texture.height,
             texture.dataFormat);
}

void CountProfiledPresent(uint64_t now, int32_t presentationFpsLimit) {
  RenderProfile& state = profile();
  // Post-increment: the first call sees 0, records its `now` as the base and leaves presents at 1.
  // On the 240th call the elapsed value is that call's `now` minus the first call's.
  if (state.presents++ == 0) state.firstPresent = now;
  if (state.presents % kPresentsPerLine != 0) return;
  logMessage("INFO", "[presentation] count=%llu elapsed_us=%llu limit=%d",
             static_cast<unsigned long long>(state.presents),
             static_cast<unsigned long long>(now - state.firstPresent), presentationFpsLimit);
}

}  // namespace ps4
