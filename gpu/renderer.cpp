#include "gpu/renderer.h"

namespace ps4 {
namespace {

struct RendererHooks {
  OverlayDrawHook overlayDraw = nullptr;
  bool (*pictureHidden)() = nullptr;
  void (*simulatedFrame)() = nullptr;
  void (*uiRelease)() = nullptr;
};

RendererHooks& rendererHooks() {
  static RendererHooks hooks;
  return hooks;
}

}  // namespace

void SetOverlayDrawHook(OverlayDrawHook hook) { rendererHooks().overlayDraw = hook; }
void SetPictureHiddenHook(bool (*hook)()) { rendererHooks().pictureHidden = hook; }
void SetSimulatedFrameHook(void (*hook)()) { rendererHooks().simulatedFrame = hook; }
void SetUiReleaseHook(void (*hook)()) { rendererHooks().uiRelease = hook; }

}  // namespace ps4
