// The UI pass on OpenGL 4.5 core: the one file of the overlay that talks to GL. It uploads the
// frame's vertex list (ui/ui_render.h) and draws it over whatever framebuffer the present has
// bound, in one draw call. Everything here runs on the presentation thread with its context
// current.
#pragma once

#include <cstdint>

namespace ps4::ui {

// Compiles the shaders, creates the pass's objects and builds the atlas from the `assetPath`
// setting; does nothing while initialised. False while the pass cannot draw (a shader failed to
// build: the next call tries again).
bool InitialiseUiRenderer();
bool IsUiRendererInitialised();
// Uploads the vertex list and draws it over a width x height target; an empty list, a zero size
// or an uninitialised renderer submit nothing.
void DrawUiFrame(uint32_t width, uint32_t height);
// The upload half of DrawUiFrame (the vertex buffer grown if needed, both buffers mapped with
// discard and written); false when there is nothing to draw. Benchmarks time it on its own.
bool UploadUiFrame(uint32_t width, uint32_t height);
// Drops every GL object; the next initialise builds them (and the atlas) again. The renderer calls
// it through its UI-release seam when the context goes away.
void ReleaseUiRenderer();

// Draw calls the pass has issued, for tests of the one-call-per-frame rule.
uint64_t UiDrawCallCount();
// Replaces the embedded shader source (nullptr restores it); takes effect at the next initialise.
void SetUiShaderSourceForTests(const char* source);

}  // namespace ps4::ui
