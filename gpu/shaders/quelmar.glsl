// The one pipeline every recognised title draw goes through: positions arrive already
// transformed on the CPU, so the vertex stage copies its inputs through, and the pixel stage
// modulates one texture sample by the vertex colour.
layout(std140, binding = 0) uniform Transform {
  vec4 Row0;
  vec4 Row1;
  vec4 Row2;
  vec4 Row3;
};

#ifdef QUELMAR_VERTEX_STAGE
layout(location = 0) in vec4 pos;
layout(location = 1) in vec4 color;
layout(location = 2) in vec2 uv;
layout(location = 0) out vec4 vColor;
layout(location = 1) out vec2 vUv;

void VSMain() {
  gl_Position = pos;
  vColor = color;
  vUv = uv;
}

void main() { VSMain(); }
#else
layout(binding = 0) uniform sampler2D Source;
layout(location = 0) in vec4 vColor;
layout(location = 1) in vec2 vUv;
layout(location = 0) out vec4 target;

void PSMain() { target = texture(Source, vUv) * vColor; }

void main() { PSMain(); }
#endif
