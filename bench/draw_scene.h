// The draw benchmarks' frame: 2000 six-vertex auto-index draws of one state, whose data lies
// where the title keeps it (below 2^40). The vertices make a small triangle pair inside the
// picture once transformed, so that drawing them measures the way to the GPU, not its fill rate.
#pragma once

#include <cstring>
#include <vector>

#include "tests/gpu/draw_fixture.h"

namespace ps4::bench {

constexpr uint32_t kSceneDraws = 2000;
constexpr uint32_t kSceneVertices = 6;

struct DrawScene {
  test::GpuMemory memory{4096};
  float (*positions)[4] = memory.Allocate<float[4]>(kSceneVertices);
  float (*colors)[4] = memory.Allocate<float[4]>(kSceneVertices);
  float (*uvs)[2] = memory.Allocate<float[2]>(kSceneVertices);
  float* matrix = memory.Allocate<float>(16);
  uint32_t* table = memory.Allocate<uint32_t>(12);
  test::DrawFixture fixture{kDrawAuto};
  std::vector<CapturedDraw> draws;

  DrawScene() {
    const float corners[kSceneVertices][2] = {{0, 0},     {0.01f, 0}, {0, 0.01f},
                                              {0, 0.01f}, {0.01f, 0}, {0.01f, 0.01f}};
    for (uint32_t v = 0; v < kSceneVertices; ++v) {
      float f = static_cast<float>(v);
      float position[4] = {corners[v][0], corners[v][1], 0.5f, 1};
      float color[4] = {1, f / kSceneVertices, 0, 1}, uv[2] = {corners[v][0], corners[v][1]};
      std::memcpy(positions[v], position, sizeof position);
      std::memcpy(colors[v], color, sizeof color);
      std::memcpy(uvs[v], uv, sizeof uv);
    }
    std::memcpy(matrix, test::kIdentity, 16 * sizeof(float));
    matrix[12] = 0.5f;
    test::WriteStream(table, 0, positions, 16);
    test::WriteStream(table, 1, colors, 16);
    test::WriteStream(table, 2, uvs, 8);
    fixture.SetStreamTable(table);
    fixture.SetTransform(matrix, 0);
    fixture.draw.count = kSceneVertices;
    draws.assign(kSceneDraws, fixture.draw);
  }
};

inline DrawScene& TheDrawScene() {
  static DrawScene scene;
  return scene;
}

}  // namespace ps4::bench
