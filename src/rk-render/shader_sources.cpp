/*
 * Keeps the GLSL of the render passes as text fragments and joins them into one source per shader
 * module. The order of joining matters, since GLSL needs a function, block or variable declared
 * before it is used: shared colour functions first, then uniform block and vertex stage, then the
 * code of the pass itself. Code for one stage sits between RK_VERTEX or RK_FRAGMENT guards, so a
 * single text serves both stages, and entry points are ordinary named functions. Each accessor
 * builds its text on the first call, in a local static, and returns a reference to that same
 * string from then on.
 */
#include "rk-render/shader_sources.h"

namespace rk::render {

namespace {

// Comparisons are written so that a NaN fails them: GLSL's min, max and clamp may pass a NaN
// on, and a NaN must never reach pow() or the surface.
constexpr const char* kColourFunctions = R"(
float clamp01(float x) { return x > 0.0 ? min(x, 1.0) : 0.0; }

float srgb_to_linear(float x) {
  return x <= 0.04045 ? x / 12.92 : pow((x + 0.055) / 1.055, 2.4);
}

vec3 srgb_to_linear3(vec3 c) {
  return vec3(srgb_to_linear(c.r), srgb_to_linear(c.g), srgb_to_linear(c.b));
}

// Each curve below ends in one power. Its parts (`_base`: what is raised; `_light`: what the power
// becomes) let the planar shader raise once for whichever curve a frame needs: the software
// rasteriser runs every branch of an `if` for every pixel, whatever its condition.

// The parametric curve g a b c d e f (p0 = g a b c, p1 = d e f): x < d gives c x + f, else
// (a x + b)^g + e, with a x + b held at 0 from below as the CPU conversion does.
float parametric_base(float x, vec4 p0) {
  float base = p0.y * x + p0.z;
  return base > 0.0 ? base : 0.0;
}

float parametric_light(float x, float raised, vec4 p0, vec4 p1) {
  return x < p1.x ? p0.w * x + p1.z : raised + p1.y;
}

float parametric_eotf(float x, vec4 p0, vec4 p1) {
  return parametric_light(x, pow(parametric_base(x, p0), p0.x), p0, p1);
}

// The sRGB curve as a parametric curve.
const vec4 SRGB_P0 = vec4(2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92);
const vec4 SRGB_P1 = vec4(0.04045, 0.0, 0.0, 0.0);

// SMPTE ST 2084 to scene light with 1.0 = 203 nits: (max(p - c1, 0) / den)^(1/m1) with
// p = x^(1/m2) and den = c2 - c3 p; a den at or below 0 gives 0. pq_base gives (base, den).
const float PQ_M1 = 2610.0 / 16384.0;

vec2 pq_base(float x) {
  const float m2 = 2523.0 / 4096.0 * 128.0;
  const float c1 = 3424.0 / 4096.0;
  const float c2 = 2413.0 / 4096.0 * 32.0;
  const float c3 = 2392.0 / 4096.0 * 32.0;
  float p = pow(clamp01(x), 1.0 / m2);
  float den = c2 - c3 * p;
  return vec2(max(p - c1, 0.0) / den, den);
}

float pq_light(float raised, float den) { return den <= 0.0 ? 0.0 : raised * 10000.0 / 203.0; }

float pq_eotf(float x) {
  vec2 base = pq_base(x);
  return pq_light(pow(base.x, 1.0 / PQ_M1), base.y);
}

// The inverse HLG OETF with a 1000-nit system gamma per channel, 1.0 = 203 nits.
const float HLG_GAMMA = 1.2;

float hlg_base(float x) {
  const float a = 0.17883277;
  const float b = 0.28466892;
  const float c = 0.5599107;
  float e = clamp01(x);
  float s = e <= 0.5 ? e * e / 3.0 : (exp((e - c) / a) + b) / 12.0;
  return max(s, 0.0);
}

float hlg_light(float raised) { return 1000.0 * raised / 203.0; }

float hlg_eotf(float x) { return hlg_light(pow(hlg_base(x), HLG_GAMMA)); }

float srgb_oetf(float c) {
  c = clamp01(c);
  return c <= 0.0031308 ? 12.92 * c : 1.055 * pow(c, 1.0 / 2.4) - 0.055;
}

vec3 srgb_oetf3(vec3 c) { return vec3(srgb_oetf(c.r), srgb_oetf(c.g), srgb_oetf(c.b)); }

// Extended Reinhard with white point lw: lw maps to 1; lw = 1 is the identity.
float reinhard(float v, float lw) {
  float x = v > 0.0 ? v : 0.0;
  return x * (1.0 + x / (lw * lw)) / (1.0 + x);
}

// Highlights above 1 approach the headroom h; values at or below 1 are unchanged.
float rolloff(float v, float h) {
  if (v <= 1.0) return v;
  float t = v - 1.0;
  float m = max(h - 1.0, 0.0);
  return 1.0 + m * t / (t + m + 0.000001);
}
)";

// One triangle covering the target, from the vertex index alone; v = 0 at the top.
constexpr const char* kFullscreenTriangle = R"(
#ifdef RK_VERTEX
layout(location = 0) out vec2 v_uv;
void fullscreen_triangle() {
  int i = gl_VertexID;
  v_uv = vec2(float((i << 1) & 2), float(i & 2));
  gl_Position = vec4(2.0 * v_uv.x - 1.0, 1.0 - 2.0 * v_uv.y, 0.0, 1.0);
}
#endif
)";

// The colour record of pictures and layers; the overlay and UI composite read only scale.x.
constexpr const char* kColorXfBlock = R"(
layout(std140, binding = 2) uniform ColorXf {
  vec4 r0;
  vec4 r1;
  vec4 r2;
  vec4 p0;
  vec4 p1;
  vec4 scale;
  vec4 range;
} xf;
)";

// The picture quad: clip-space position and texture coordinate per vertex.
constexpr const char* kQuadVertex = R"(
#ifdef RK_VERTEX
layout(location = 0) in vec2 in_position;
layout(location = 1) in vec2 in_uv;
layout(location = 0) out vec2 v_uv;
void vs_main() {
  gl_Position = vec4(in_position, 0.0, 1.0);
  v_uv = in_uv;
}
#endif
)";

// Two entry points: fs_scene for stills and fs_scene_planar for luma and chroma planes. The mode
// is a whole number kept in the float xf.p1.w, so it is compared at halves. Up to 0.5 both use
// sRGB. fs_scene takes the record's curve up to 1.5 and linear light above; fs_scene_planar takes
// PQ above 2.5, HLG above 3.5 and the record's curve in between. The primaries matrix is skipped
// for sRGB in both, and for linear stills. The planar samples are clamped to 0..1 before the
// curve, so codes outside the nominal range cannot reach it.
constexpr const char* kScene = R"(

#ifdef RK_FRAGMENT
layout(binding = 0) uniform sampler2D t_picture;  // the luma plane of a planar frame
layout(binding = 3) uniform sampler2D t_chroma;
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 out_colour;

vec3 curve(vec3 e, vec4 p0, vec4 p1) {
  return vec3(parametric_eotf(e.r, p0, p1), parametric_eotf(e.g, p0, p1),
              parametric_eotf(e.b, p0, p1));
}

vec3 primaries(vec3 e) {
  return vec3(dot(xf.r0.xyz, e), dot(xf.r1.xyz, e), dot(xf.r2.xyz, e));
}

// sRGB and already-linear samples go through the parametric curve too, with parameters chosen
// from the uniform alone: the software rasteriser runs every branch of an `if` for every pixel,
// whatever the branch's condition, so a still pays for one curve instead of one per mode.
void fs_scene() {
  vec4 s = texture(t_picture, v_uv);
  float mode = xf.p1.w;
  bool linear = mode > 1.5;
  bool parametric = !linear && mode > 0.5;
  // Linear: every sample below d, so c x + f = x.
  vec4 p0 = parametric ? xf.p0 : linear ? vec4(1.0, 1.0, 0.0, 1.0) : SRGB_P0;
  vec4 p1 = parametric ? xf.p1 : linear ? vec4(1.0e30, 0.0, 0.0, 0.0) : SRGB_P1;
  vec3 e = curve(s.rgb, p0, p1);
  vec3 lin = parametric ? primaries(e) : e;
  out_colour = vec4(lin * xf.scale.x, s.a);
}

// One channel of a planar frame in scene light: PQ, HLG, or the parametric curve p0 p1 (the
// frame's own, or sRGB's), raised once.
float planar_light(float x, bool pq, bool hlg, vec4 p0, vec4 p1) {
  vec2 pq_terms = pq_base(x);
  float base = pq ? pq_terms.x : hlg ? hlg_base(x) : parametric_base(x, p0);
  float raised = pow(base, pq ? 1.0 / PQ_M1 : hlg ? HLG_GAMMA : p0.x);
  return pq ? pq_light(raised, pq_terms.y) : hlg ? hlg_light(raised)
                                               : parametric_light(x, raised, p0, p1);
}

void fs_scene_planar() {
  float y = texture(t_picture, v_uv).r;
  vec2 uv = texture(t_chroma, v_uv).rg;
  float yn = (y - xf.range.x) * xf.range.y;
  float un = (uv.x - xf.range.z) * xf.range.w;
  float vn = (uv.y - xf.range.z) * xf.range.w;
  vec3 e = vec3(yn + xf.r0.w * vn, yn - xf.r1.w * un - xf.r2.w * vn, yn + xf.scale.z * un);
  e = vec3(clamp01(e.r), clamp01(e.g), clamp01(e.b));
  float mode = xf.p1.w;
  bool hlg = mode > 3.5;
  bool pq = !hlg && mode > 2.5;
  bool srgb = !(mode > 0.5);
  vec4 p0 = srgb ? SRGB_P0 : xf.p0;
  vec4 p1 = srgb ? SRGB_P1 : xf.p1;
  vec3 light = vec3(planar_light(e.r, pq, hlg, p0, p1), planar_light(e.g, pq, hlg, p0, p1),
                    planar_light(e.b, pq, hlg, p0, p1));
  vec3 lin = srgb ? light : primaries(light);
  // Nothing is clamped after the curve: HDR and wide-gamut values reach the scene.
  out_colour = vec4(lin * xf.scale.x, 1.0);
}
#endif
)";

// Decodes the layer itself, so the texture must be bound through a view that does not decode sRGB,
// or the curve would be applied twice. Colour leaves unmultiplied by alpha; whether the texel
// counts as straight or premultiplied is settled by the pipeline's blend state.
constexpr const char* kOverlay = R"(

#ifdef RK_FRAGMENT
layout(binding = 0) uniform sampler2D t_layer;
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 out_colour;

void fs_overlay() {
  vec4 s = texture(t_layer, v_uv);
  out_colour = vec4(srgb_to_linear3(s.rgb) * xf.scale.x, s.a);
}
#endif
)";

// Draws without vertex buffers, through the shared triangle. The sampler has already decoded the
// texel, so the shader only scales it: with scale 2.5, code 128 becomes 0.2159 * 2.5 = 0.54. Alpha
// is left unscaled, because it is coverage and not light.
constexpr const char* kUiComposite = R"(

#ifdef RK_VERTEX
void vs_ui_composite() { fullscreen_triangle(); }
#endif

#ifdef RK_FRAGMENT
// Bound through an sRGB view, which decodes to premultiplied linear values.
layout(binding = 0) uniform sampler2D t_ui;
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 out_colour;

void fs_ui_composite() {
  vec4 s = texture(t_ui, v_uv);
  out_colour = vec4(s.rgb * xf.scale.x, s.a);
}
#endif
)";

// params.z chooses the path. On an HDR surface a headroom above 0 rolls highlights off and 0
// passes them on. Otherwise Reinhard runs first, on linear light, and the sRGB curve after it.
// Reinhard exceeds 1 for input above the white point, for example 2 stays 2 with white point 1, so
// both SDR returns clamp, either inside the curve or explicitly. Output alpha is always 1,
// whatever the scene's alpha holds.
constexpr const char* kPresent = R"(
layout(std140, binding = 2) uniform Present {
  vec4 params;  // white point, roll-off headroom, HDR surface, 0
} present;

#ifdef RK_VERTEX
void vs_fullscreen() { fullscreen_triangle(); }
#endif

#ifdef RK_FRAGMENT
layout(binding = 0) uniform sampler2D t_scene;
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 out_colour;

// `encode`: apply the sRGB curve on an SDR surface; false where the surface's format encodes
// what is written into it, so that the curve is not applied twice.
vec4 present_colour(bool encode) {
  vec4 s = texture(t_scene, v_uv);
  if (present.params.z > 0.5) {
    float h = present.params.y;
    if (h > 0.0) return vec4(rolloff(s.r, h), rolloff(s.g, h), rolloff(s.b, h), 1.0);
    return vec4(s.rgb, 1.0);  // the system compositor tone-maps
  }
  float lw = present.params.x;
  vec3 mapped = vec3(reinhard(s.r, lw), reinhard(s.g, lw), reinhard(s.b, lw));
  if (encode) return vec4(srgb_oetf3(mapped), 1.0);
  return vec4(clamp01(mapped.r), clamp01(mapped.g), clamp01(mapped.b), 1.0);
}

void fs_present() { out_colour = present_colour(true); }
void fs_present_srgb_surface() { out_colour = present_colour(false); }
#endif
)";

// The two passes of the separable Lanczos resample. Group 0 holds the source level (read texel
// by texel, no sampler), the pass's parameters and its weight table; each output texel
// accumulates its taps premultiplied in linear light. Every loaded texel is made finite first
// (min and max written as comparisons, so that a NaN becomes finite too), so a zero-weight tap
// adds exactly nothing and needs no branch: branching per tap costs the software rasteriser
// three times the whole pass.
constexpr const char* kDerive = R"(
layout(std140, binding = 1) uniform DeriveParams {
  uint taps;
  uint srgb_in;
  uint pad0;
  uint pad1;
} params;
layout(std430, binding = 2) readonly buffer Starts { int starts[]; };
layout(std430, binding = 3) readonly buffer Weights { float weights[]; };

#ifdef RK_VERTEX
void vs() { fullscreen_triangle(); }
#endif

#ifdef RK_FRAGMENT
layout(binding = 0) uniform sampler2D t_source;
layout(location = 0) out vec4 out_colour;

const float F16_MAX = 65504.0;

float limit_f16(float v) { return v > -F16_MAX ? (v < F16_MAX ? v : F16_MAX) : -F16_MAX; }
vec4 sanitize(vec4 v) {
  return vec4(limit_f16(v.x), limit_f16(v.y), limit_f16(v.z), limit_f16(v.w));
}

void fs_h() {
  ivec2 p = ivec2(gl_FragCoord.xy);
  int last = textureSize(t_source, 0).x - 1;
  uint base = uint(p.x) * params.taps;
  vec4 acc = vec4(0.0);
  for (uint t = 0u; t < params.taps; ++t) {
    float w = weights[base + t];
    int column = clamp(starts[p.x] + int(t), 0, last);
    vec4 s = sanitize(texelFetch(t_source, ivec2(column, p.y), 0));
    vec3 colour = params.srgb_in == 1u ? srgb_to_linear3(s.rgb) : s.rgb;
    float a = clamp01(s.a);
    acc += vec4(colour * a, a) * w;
  }
  out_colour = acc;
}

vec4 v_acc() {
  ivec2 p = ivec2(gl_FragCoord.xy);
  int last = textureSize(t_source, 0).y - 1;
  uint base = uint(p.y) * params.taps;
  vec4 acc = vec4(0.0);
  for (uint t = 0u; t < params.taps; ++t) {
    float w = weights[base + t];
    int row = clamp(starts[p.y] + int(t), 0, last);
    acc += sanitize(texelFetch(t_source, ivec2(p.x, row), 0)) * w;
  }
  return acc;
}

// Divided by the filtered alpha itself (which overshoots above 1 at an opaque edge, as the
// colour does); only the stored alpha is clamped.
vec4 unpremult(vec4 acc) {
  vec3 colour = acc.a > 0.0001 ? acc.rgb / acc.a : vec3(0.0);
  return vec4(colour, clamp01(acc.a));
}

void fs_v_srgb() {
  vec4 s = unpremult(v_acc());
  out_colour = vec4(srgb_oetf3(s.rgb), s.a);
}

void fs_v_linear() {
  vec4 s = unpremult(v_acc());
  out_colour = vec4(limit_f16(s.r), limit_f16(s.g), limit_f16(s.b), s.a);
}
#endif
)";

// Colour is weighted by alpha so that transparent texels lend no colour. One opaque white texel
// among three transparent black ones gives white at alpha 0.25, where a plain average would give
// grey at 0.25. A block with no alpha yields black and avoids dividing by 0. A source one texel
// wide reads column 0 twice. The sRGB entry decodes before averaging and encodes after it, so the
// averaging happens in linear light in both entries.
constexpr const char* kMipgen = R"(
#ifdef RK_VERTEX
void vs() { fullscreen_triangle(); }
#endif

#ifdef RK_FRAGMENT
layout(binding = 0) uniform sampler2D t_source;  // one level: the level above the target
layout(location = 0) out vec4 out_colour;

// The premultiplied average of the 2 x 2 block under the target texel, un-premultiplied; an odd
// source repeats its last row or column.
vec4 box2x(bool srgb) {
  ivec2 p = ivec2(gl_FragCoord.xy);
  ivec2 last = textureSize(t_source, 0) - 1;
  vec3 colour = vec3(0.0);
  float alpha = 0.0;
  for (int dy = 0; dy < 2; ++dy) {
    for (int dx = 0; dx < 2; ++dx) {
      vec4 t = texelFetch(t_source, min(2 * p + ivec2(dx, dy), last), 0);
      vec3 c = srgb ? srgb_to_linear3(t.rgb) : t.rgb;
      colour += c * t.a;
      alpha += t.a;
    }
  }
  return vec4(alpha > 0.0 ? colour / alpha : vec3(0.0), alpha / 4.0);
}

void fs_srgb() {
  vec4 a = box2x(true);
  out_colour = vec4(srgb_oetf3(a.rgb), a.a);
}

void fs_linear() { out_colour = box2x(false); }
#endif
)";

// Adds no separator. Each fragment begins and ends with a line break inside its raw string, which
// keeps the `#ifdef` and `#endif` lines on lines of their own.
std::string join(std::initializer_list<const char*> parts) {
  std::string text;
  for (const char* part : parts) text += part;
  return text;
}

}  // namespace

// The functions alone, without a stage guard or an entry point, so that a caller can append its
// own code, as the compute evaluation of the curves does.
const std::string& colour_functions_glsl() {
  static const std::string text = kColourFunctions;
  return text;
}

// One module for stills and planar frames; the pipeline picks the entry point. kScene reads the
// `xf` block and the quad's v_uv, so both come before it.
const std::string& scene_shader_glsl() {
  static const std::string text = join({kColourFunctions, kColorXfBlock, kQuadVertex, kScene});
  return text;
}

// Shares the colour record and quad vertex stage with the scene module, so the same vertex data
// and record layout serve both.
const std::string& overlay_shader_glsl() {
  static const std::string text = join({kColourFunctions, kColorXfBlock, kQuadVertex, kOverlay});
  return text;
}

// The colour functions are left out because the sRGB view does the decoding; a call to one of them
// in kUiComposite would not compile without adding them here.
const std::string& ui_composite_shader_glsl() {
  static const std::string text = join({kColorXfBlock, kFullscreenTriangle, kUiComposite});
  return text;
}

// kFullscreenTriangle has to precede kPresent, whose vertex entry point calls it.
const std::string& present_shader_glsl() {
  static const std::string text = join({kColourFunctions, kFullscreenTriangle, kPresent});
  return text;
}

// Two passes that must run in order: fs_h writes premultiplied linear sums, and fs_v_srgb or
// fs_v_linear filters those vertically and divides by alpha. Output position p uses `taps` weights
// from p * taps on, so with 6 taps column 3 reads weights 18 to 23. Source positions start at
// starts[p] and are clamped to the image: a start of -2 reads texel 0 three times before texel 1.
// srgb_in concerns fs_h alone, since its output is already linear.
const std::string& derive_shader_glsl() {
  static const std::string text = join({kColourFunctions, kFullscreenTriangle, kDerive});
  return text;
}

// The box filter needs the sRGB functions in both directions, decoding and encoding, hence the
// shared colour functions at the front.
const std::string& mipgen_shader_glsl() {
  static const std::string text = join({kColourFunctions, kFullscreenTriangle, kMipgen});
  return text;
}

}  // namespace rk::render
