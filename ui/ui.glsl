// The UI pass: window pixels to clip space, the atlas texel at the vertex's uv times its colour.
// One source for both stages: the runtime compiles it twice, after "#version 450 core" and a
// define of QUELMAR_VERTEX_STAGE or QUELMAR_PIXEL_STAGE.

layout(std140, binding = 0) uniform UiViewport {
  vec2 InvScreen;  // 1 / width, 1 / height of the target
  vec2 Pad;
};

#ifdef QUELMAR_VERTEX_STAGE
layout(location = 0) in vec2 POSITION;
layout(location = 1) in vec2 TEXCOORD;
layout(location = 2) in vec4 COLOR;
layout(location = 0) out vec2 uv;
layout(location = 1) out vec4 tint;

void VSMain() {
  gl_Position =
      vec4(POSITION.x * InvScreen.x * 2.0 - 1.0, 1.0 - POSITION.y * InvScreen.y * 2.0, 0.0, 1.0);
  uv = TEXCOORD;
  tint = COLOR;
}

void main() {
  VSMain();
}
#endif

#ifdef QUELMAR_PIXEL_STAGE
layout(binding = 0) uniform sampler2D Atlas;
layout(location = 0) in vec2 uv;
layout(location = 1) in vec4 tint;
layout(location = 0) out vec4 target;

void PSMain() {
  target = texture(Atlas, uv) * tint;
}

void main() {
  PSMain();
}
#endif
