// Scales the master picture into the window's picture rectangle with one triangle that covers
// the viewport, with a choice of filters and optional scanlines.
layout(std140, binding = 0) uniform PresentParams {
  vec2 TexSize;
  vec2 InvTexSize;
  int FilterMode;
  int Scanlines;
  vec2 Pad;
};

#ifdef QUELMAR_VERTEX_STAGE
layout(location = 0) out vec2 vUv;

void VSMain() {
  int v = gl_VertexID;
  float u = float((v << 1) & 2);
  float w = float(v & 2);
  vUv = vec2(u, w);
  gl_Position = vec4(2.0 * u - 1.0, 1.0 - 2.0 * w, 0.0, 1.0);
}

void main() { VSMain(); }
#else
layout(binding = 0) uniform sampler2D MasterTex;
layout(location = 0) in vec2 vUv;
layout(location = 0) out vec4 target;

const int kSharpBilinear = 1;

// Texel interiors stay crisp; edges blend over one display pixel.
vec2 SharpBilinearUv(vec2 uv) {
  vec2 t = uv * TexSize;
  vec2 f = max(fwidth(t), vec2(0.0001));
  vec2 c = floor(t - 0.5) + 0.5;
  vec2 r = clamp((t - c) / f, 0.0, 1.0);
  return (c + r) * InvTexSize;
}

void PSMain() {
  vec2 uv = FilterMode == kSharpBilinear ? SharpBilinearUv(vUv) : vUv;
  vec4 color = texture(MasterTex, uv);
  if (Scanlines != 0) {
    float s = 0.5 - 0.5 * cos(vUv.y * 1080.0 * 6.2831853);
    color.rgb *= 1.0 + (0.83 - 1.0) * s;
  }
  target = vec4(color.rgb, 1.0);
}

void main() { PSMain(); }
#endif
