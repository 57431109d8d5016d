// The renderer's frame against the GPU work it stands for: a frame of 2000 equal-state draws
// decoded, fetched, batched and drawn into the master picture, against uploading the same
// prepared vertices and indices and drawing them with one call. Both wait for the GPU. Runs on an
// offscreen OpenGL context (SDL's offscreen driver), so it needs no display.
#include "gpu/renderer.h"

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdlib>
#include <vector>

#include "bench/draw_scene.h"
#include "bench/ratio_reporter.h"
#include "config/settings.h"
#include "gpu/resource_cache.h"

namespace {

using ps4::CapturedDraw;
using ps4::DrawBatch;

// An offscreen window with the renderer's objects on its context.
struct GlRig {
  SDL_Window* window = nullptr;
  void* context = nullptr;
  ps4::RenderDevice device;
  ps4::GpuResourceCaches caches;
  ps4::Settings settings = ps4::DefaultSettings();
  bool ready = false;

  GlRig() {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return;
    window = SDL_CreateWindow("bench", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (window != nullptr) context = ps4::CreateGlContext(window, {});
    ready = context != nullptr && ps4::CreateDeviceObjects(device) &&
            ps4::EnsureMasterTarget(device, 1920, 1080);
  }
};

GlRig& TheRig() {
  static GlRig rig;
  return rig;
}

void RenderFrame(benchmark::State& state) {
  GlRig& rig = TheRig();
  if (!rig.ready) return state.SkipWithError("no OpenGL 4.5 context");
  ps4::bench::DrawScene& scene = ps4::bench::TheDrawScene();
  for (auto _ : state) {
    ps4::DrawFrame(rig.device, rig.caches, scene.draws, rig.settings);
    glFinish();
  }
  if (rig.device.statistics.batches != 1) state.SkipWithError("the draws did not join one batch");
}

// The same vertices prepared once, uploaded and drawn with one call per iteration.
void PreparedDraw(benchmark::State& state) {
  GlRig& rig = TheRig();
  if (!rig.ready) return state.SkipWithError("no OpenGL 4.5 context");
  DrawBatch prepared;
  for (const CapturedDraw& draw : ps4::bench::TheDrawScene().draws) {
    ps4::FetchVertices(draw, *ps4::DecodeTransform(draw), prepared);
  }
  uint64_t vertexBytes = prepared.vertices.size() * sizeof(ps4::DrawVertex);
  uint64_t indexBytes = prepared.indices.size() * sizeof(uint32_t);
  uint32_t vertexBuffer = ps4::CreateGlStreamBuffer(vertexBytes);
  uint32_t indexBuffer = ps4::CreateGlStreamBuffer(indexBytes);
  ps4::RenderDevice& device = rig.device;
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, device.master.framebuffer);
  glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
  glViewportIndexedf(0, 0, 0, 1920, 1080);
  glUseProgram(device.gameProgram);
  glBindVertexArray(device.gameVertexArray);
  glVertexArrayVertexBuffer(device.gameVertexArray, 0, vertexBuffer, 0, sizeof(ps4::DrawVertex));
  glVertexArrayElementBuffer(device.gameVertexArray, indexBuffer);
  glBindTextureUnit(0, device.fallbackTexture);
  glBindSampler(0, device.defaultSampler);
  for (auto _ : state) {
    ps4::WriteGlStreamBuffer(vertexBuffer, prepared.vertices.data(), vertexBytes);
    ps4::WriteGlStreamBuffer(indexBuffer, prepared.indices.data(), indexBytes);
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(prepared.indices.size()), GL_UNSIGNED_INT,
                   nullptr);
    glFinish();
  }
  ps4::DeleteGlBuffer(vertexBuffer);
  ps4::DeleteGlBuffer(indexBuffer);
}

BENCHMARK(PreparedDraw);
BENCHMARK(RenderFrame);

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarksWithRatios(argc, argv, [](const RatioReporter& reporter) {
    PrintRatioLine(reporter, "render_frame_vs_prepared_draw", "RenderFrame", "PreparedDraw", 2);
  });
}
