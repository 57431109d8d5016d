// A real OpenGL 4.5 core context for tests, on a hidden SDL window. Headless runs get one from
// SDL's offscreen driver (EGL on Mesa), which the fixture picks when no driver is chosen, so the
// tests need no display. Texture read-backs for checking what the GPU holds.
#pragma once

#include <SDL2/SDL.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace ps4::test {

class GlContextTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      failure_ = std::string("SDL video: ") + SDL_GetError();
      return;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
    window_ = SDL_CreateWindow("gl test", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (window_ != nullptr) context_ = SDL_GL_CreateContext(window_);
    if (context_ == nullptr) failure_ = std::string("GL 4.5 context: ") + SDL_GetError();
  }
  static void TearDownTestSuite() {
    if (context_ != nullptr) SDL_GL_DeleteContext(context_);
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    context_ = nullptr;
    window_ = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  void SetUp() override {
    ASSERT_NE(context_, nullptr) << failure_;
    SDL_GL_MakeCurrent(window_, context_);
    while (glGetError() != GL_NO_ERROR) {
    }
  }

  // The whole texture as RGBA floats, row by row.
  static std::vector<std::array<float, 4>> ReadTexture(uint32_t texture, uint32_t width,
                                                       uint32_t height) {
    std::vector<std::array<float, 4>> texels(size_t{width} * height);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTextureImage(texture, 0, GL_RGBA, GL_FLOAT, static_cast<GLsizei>(texels.size() * 16),
                      texels.data());
    return texels;
  }
  static std::vector<uint32_t> ReadTextureRgba8(uint32_t texture, uint32_t width, uint32_t height) {
    std::vector<uint32_t> texels(size_t{width} * height);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTextureImage(texture, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                      static_cast<GLsizei>(texels.size() * 4), texels.data());
    return texels;
  }

 private:
  static inline SDL_Window* window_ = nullptr;
  static inline SDL_GLContext context_ = nullptr;
  static inline std::string failure_;
};

}  // namespace ps4::test
