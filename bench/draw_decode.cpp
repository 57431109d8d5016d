// Draw decoding against the work it stands for: 2000 six-vertex draws of one state decoded,
// fetched and batched, against a plain loop that makes the same reads, matrix products and
// writes with no checks.
#include "gpu/draw_decode.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/ratio_reporter.h"
#include "tests/gpu/draw_fixture.h"

namespace {

using ps4::CapturedDraw;
using ps4::DrawBatch;
using ps4::DrawVertex;

constexpr uint32_t kDraws = 2000;
constexpr uint32_t kVertices = 6;

// One draw's data where the title keeps it (below 2^40), and 2000 draws of that state.
struct Scene {
  ps4::test::GpuMemory memory{4096};
  float (*positions)[4] = memory.Allocate<float[4]>(kVertices);
  float (*colors)[4] = memory.Allocate<float[4]>(kVertices);
  float (*uvs)[2] = memory.Allocate<float[2]>(kVertices);
  float* matrix = memory.Allocate<float>(16);
  uint32_t* table = memory.Allocate<uint32_t>(12);
  ps4::test::DrawFixture fixture{ps4::kDrawAuto};
  std::vector<CapturedDraw> draws;

  Scene() {
    for (uint32_t v = 0; v < kVertices; ++v) {
      float f = static_cast<float>(v);
      float position[4] = {f, f * 0.5f, 0.25f, 0}, color[4] = {1, f, 0, 1}, uv[2] = {f, 1 - f};
      std::memcpy(positions[v], position, sizeof position);
      std::memcpy(colors[v], color, sizeof color);
      std::memcpy(uvs[v], uv, sizeof uv);
    }
    std::memcpy(matrix, ps4::test::kIdentity, 16 * sizeof(float));
    matrix[12] = 0.5f;
    ps4::test::WriteStream(table, 0, positions, 16);
    ps4::test::WriteStream(table, 1, colors, 16);
    ps4::test::WriteStream(table, 2, uvs, 8);
    fixture.SetStreamTable(table);
    fixture.SetTransform(matrix, 0);
    fixture.draw.count = kVertices;
    draws.assign(kDraws, fixture.draw);
  }
};

Scene& TheScene() {
  static Scene scene;
  return scene;
}

void DecodeAndFetch(benchmark::State& state) {
  Scene& scene = TheScene();
  DrawBatch batch;
  for (auto _ : state) {
    batch.vertices.clear();
    batch.indices.clear();
    for (const CapturedDraw& draw : scene.draws) {
      if (!ps4::IsDrawnDraw(draw)) continue;
      std::optional<ps4::Transform> transform = ps4::DecodeTransform(draw);
      if (transform) ps4::FetchVertices(draw, *transform, batch);
    }
    benchmark::DoNotOptimize(batch.vertices.data());
    benchmark::DoNotOptimize(batch.indices.data());
  }
  if (batch.indices.size() != kDraws * kVertices) state.SkipWithError("draws were rejected");
}

void PlainLoop(benchmark::State& state) {
  Scene& scene = TheScene();
  DrawBatch batch;
  for (auto _ : state) {
    batch.vertices.clear();
    batch.indices.clear();
    for (uint32_t d = 0; d < kDraws; ++d) {
      float m[16];
      std::memcpy(m, scene.matrix, sizeof m);
      auto first = static_cast<uint32_t>(batch.vertices.size());
      for (uint32_t v = 0; v < kVertices; ++v) {
        DrawVertex out;
        const float* p = scene.positions[v];
        for (int c = 0; c < 4; ++c) {
          out.position[c] = p[0] * m[c] + p[1] * m[4 + c] + p[2] * m[8 + c] + m[12 + c];
        }
        std::memcpy(out.color, scene.colors[v], sizeof out.color);
        std::memcpy(out.uv, scene.uvs[v], sizeof out.uv);
        batch.vertices.push_back(out);
      }
      for (uint32_t i = 0; i < kVertices; ++i) batch.indices.push_back(first + i);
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
