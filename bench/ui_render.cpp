// One full options-page frame of the overlay (backdrop at 1920 x 1080, twelve rows of label and
// value, the frame-time graph with its panel) appended and uploaded with the map-discard copy,
// against a memcpy of the same vertex bytes. Needs a GL context: SDL's offscreen driver on
// headless machines.
#include "ui/ui_render.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/ratio_reporter.h"
#include "tests/gpu/gl_context.h"
#include "ui/ui_gl.h"

namespace {

using namespace ps4::ui;

// The backdrop size, and also the viewport passed to UploadUiFrame as whole numbers.
constexpr float kWidth = 1920;
constexpr float kHeight = 1080;
constexpr int kRows = 12;
constexpr int kBars = 120;

// The tests' offscreen context, opened once for the whole run.
struct OffscreenContext : ps4::test::GlContextTest {
  using GlContextTest::SetUpTestSuite;
};

// The panel is 1040 wide and centred, so left = (1920 - 1040) / 2 = 440. It is 40 * 12 + 40 = 520
// tall from y = 150. Rows start at 170, 40 apart, so the last row sits at y = 610. Row 3 gets a
// highlight rect and the title colour. Each value is right-aligned: its x is left + 1040 - 12
// minus its measured width.
void AppendRows() {
  const float left = (kWidth - 1040) / 2;
  const UiColor title = UiColorFromBytes(248, 206, 52, 255);
  const UiColor dim = UiColorFromBytes(150, 156, 170, 255);
  AppendUiRect(left, 150, 1040, 40.0f * kRows + 40, UiColorFromBytes(12, 14, 20, 200));
  AppendUiFrame(left, 150, 1040, 40.0f * kRows + 40, 2, UiColorFromBytes(74, 82, 110, 255));
  for (int row = 0; row < kRows; ++row) {
    float y = 170 + 40.0f * static_cast<float>(row);
    if (row == 3) AppendUiRect(left, y, 1040, 32, UiColorFromBytes(40, 48, 70, 255));
    AppendUiText(left + 12, y + 10, 1, row == 3 ? title : dim, "Presentation FPS Limit");
    const char* value = "Unlimited (Display Default)";
    AppendUiText(left + 1040 - 12 - MeasureUiText(1, value), y + 10, 1, title, value);
  }
}

// The 120 bars start at x = 14 and step by 2, so the last one starts at 252 and ends at 253.6,
// inside the 244-wide interior. Heights cycle with k % 30, so the same few shapes repeat. Each bar
// grows up from y = 102.
void AppendFrameGraph() {
  const UiColor green = UiColorFromBytes(72, 214, 122, 255);
  AppendUiRect(12, 60, 248, 44, UiColorFromBytes(12, 14, 20, 200));
  AppendUiFrame(12, 60, 248, 44, 1, UiColorFromBytes(74, 82, 110, 255));
  AppendUiRect(14, 104 - 0.50015f * 38 - 2, 244, 1, UiColorFromBytes(72, 214, 122, 120));
  for (int k = 0; k < kBars; ++k) {
    float h = 38.0f * static_cast<float>(k % 30) / 33.33f;
    AppendUiRect(14 + 2.0f * static_cast<float>(k), 104 - 2 - h, 1.6f, h, green);
  }
}

void AppendOptionsPage() {
  // The list is cleared first, so every iteration appends and uploads the same vertex count
  // instead of a growing list.
  ClearUiVertexList();
  AppendUiBackdrop(kWidth, kHeight, 1);
  AppendRows();
  AppendFrameGraph();
}

void AppendAndUpload(benchmark::State& state) {
  for (auto _ : state) {
    AppendOptionsPage();
    if (!UploadUiFrame(static_cast<uint32_t>(kWidth), static_cast<uint32_t>(kHeight))) {
      state.SkipWithError("the UI pass did not initialise");
      break;
    }
  }
  // The vertex list is read after the loop; because each page clears it first, this counts one
  // page's vertices.
  state.counters["vertices"] = static_cast<double>(UiVertexList().size());
}
BENCHMARK(AppendAndUpload);

void MemcpyVertexBytes(benchmark::State& state) {
  // The page is built once outside the loop, so only the copy is timed. DoNotOptimize and
  // ClobberMemory keep the copy from being dropped as unused.
  AppendOptionsPage();
  std::vector<UiVertex> source(UiVertexList().begin(), UiVertexList().end());
  std::vector<UiVertex> destination(source.size());
  for (auto _ : state) {
    std::memcpy(destination.data(), source.data(), source.size() * sizeof(UiVertex));
    benchmark::DoNotOptimize(destination.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(MemcpyVertexBytes);

}  // namespace

int main(int argc, char** argv) {
  // The context and the UI pass are set up before any benchmark runs, because AppendAndUpload
  // draws through them. Without them the program exits with status 1.
  OffscreenContext::SetUpTestSuite();
  if (SDL_GL_GetCurrentContext() == nullptr || !InitialiseUiRenderer()) {
    std::fprintf(stderr, "no GL 4.5 context for the UI pass\n");
    return 1;
  }
  return RunBenchmarksWithRatios(argc, argv, [](const RatioReporter& reporter) {
    PrintRatioLine(reporter, "ui_frame_vs_memcpy", "AppendAndUpload", "MemcpyVertexBytes", 10);
  });
}
