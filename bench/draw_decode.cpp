// Draw decoding against the work it stands for: 2000 six-vertex draws of one state decoded,
// fetched and batched, against a plain loop that makes the same reads, matrix products and
// writes with no checks.
#include "gpu/draw_decode.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/draw_scene.h"
#include "bench/ratio_reporter.h"

namespace {

using ps4::CapturedDraw;
using ps4::DrawBatch;
using ps4::DrawVertex;

using ps4::bench::kSceneDraws;
using ps4::bench::kSceneVertices;

// Each iteration rebuilds one batch from every scene draw; clear() keeps the vectors' capacity, so
// later iterations do not reallocate.
void DecodeAndFetch(benchmark::State& state) {
  ps4::bench::DrawScene& scene = ps4::bench::TheDrawScene();
  DrawBatch batch;
  for (auto _ : state) {
    batch.vertices.clear();
    batch.indices.clear();
    for (const CapturedDraw& draw : scene.draws) {
      // Draws that fail either check add no vertices or indices.
      if (!ps4::IsDrawnDraw(draw)) continue;
      std::optional<ps4::Transform> transform = ps4::DecodeTransform(draw);
      if (transform) ps4::FetchVertices(draw, *transform, batch);
    }
    benchmark::DoNotOptimize(batch.vertices.data());
    benchmark::DoNotOptimize(batch.indices.data());
  }
  // Every draw must add its 6 indices, 2000 × 6 = 12000; fewer means the timing covered less work
  // than the plain loop's.
  if (batch.indices.size() != kSceneDraws * kSceneVertices)
    state.SkipWithError("draws were rejected");
}

// Writes the same output from the scene arrays directly, with no decoding or checks.
void PlainLoop(benchmark::State& state) {
  ps4::bench::DrawScene& scene = ps4::bench::TheDrawScene();
  DrawBatch batch;
  for (auto _ : state) {
    batch.vertices.clear();
    batch.indices.clear();
    for (uint32_t d = 0; d < kSceneDraws; ++d) {
      float m[16];
      // Copied once per draw, just as the decoder reads each draw's transform.
      std::memcpy(m, scene.matrix, sizeof m);
      auto first = static_cast<uint32_t>(batch.vertices.size());
      for (uint32_t v = 0; v < kSceneVertices; ++v) {
        DrawVertex out;
        const float* p = scene.positions[v];
        for (int c = 0; c < 4; ++c) {
          // Each output component is the position (with w taken as 1) dotted with matrix column c,
          // with m[12 + c] as the translation: the scene's identity with m[12] = 0.5 maps (0.01,
          // 0) to (0.51, 0, 0.5, 1).
          out.position[c] = p[0] * m[c] + p[1] * m[4 + c] + p[2] * m[8 + c] + m[12 + c];
        }
        std::memcpy(out.color, scene.colors[v], sizeof out.color);
        std::memcpy(out.uv, scene.uvs[v], sizeof out.uv);
        batch.vertices.push_back(out);
      }
      // Indices continue from the batch's size, so draw d gets 6d to 6d + 5.
      for (uint32_t i = 0; i < kSceneVertices; ++i) batch.indices.push_back(first + i);
    }
    benchmark::DoNotOptimize(batch.vertices.data());
    benchmark::DoNotOptimize(batch.indices.data());
  }
}

BENCHMARK(PlainLoop);
BENCHMARK(DecodeAndFetch);

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarksWithRatios(argc, argv, [](const RatioReporter& reporter) {
    PrintRatioLine(reporter, "decode_fetch_vs_plain_loop", "DecodeAndFetch", "PlainLoop", 3);
  });
}
