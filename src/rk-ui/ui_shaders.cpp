/*
 * Two GLSL programs kept as strings, one for textured triangles and one for a single rounded
 * rectangle. Each string holds both stages, so its compiler defines RK_VERTEX or RK_FRAGMENT to
 * pick one. Both combine colours in premultiplied form, and the uniform layouts must match the
 * bytes bound from C++.
 */
#include "ui_shaders.h"

namespace rk::ui {

const char* const kUiShader = R"(
layout(std140, binding = 0) uniform Screen {
  vec4 origin_size;  // display origin (x, y) and size (z, w), points
} screen;

#ifdef RK_VERTEX
layout(location = 0) in vec2 a_position;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in vec4 a_colour;
layout(location = 0) out vec2 v_uv;
layout(location = 1) out vec4 v_colour;

float byte_to_linear(float unit) {
  float v = unit * 255.0;
  return v <= 10.0 ? v / 3294.6 : pow((v + 14.025) / 269.025, 2.4);
}

void vs_ui() {
  vec3 light = vec3(byte_to_linear(a_colour.r), byte_to_linear(a_colour.g),
                    byte_to_linear(a_colour.b));
  v_colour = vec4(min(light, vec3(a_colour.a)), a_colour.a);
  v_uv = a_uv;
  vec2 p = (a_position - screen.origin_size.xy) / screen.origin_size.zw;
  gl_Position = vec4(p.x * 2.0 - 1.0, 1.0 - p.y * 2.0, 0.0, 1.0);
}
#endif

#ifdef RK_FRAGMENT
layout(binding = 8) uniform sampler2D t_image;
layout(std140, binding = 10) uniform TextureKind {
  vec4 kind;  // x: 1 for a coverage mask (glyphs, icons), 0 for a picture
} texture_kind;
layout(location = 0) in vec2 v_uv;
layout(location = 1) in vec4 v_colour;
layout(location = 0) out vec4 out_colour;

void fs_ui() {
  vec4 t = texture(t_image, v_uv);
  if (texture_kind.kind.x < 0.5) {
    out_colour = v_colour * t;
    return;
  }
  // Coverage blended in linear light thickens light glyphs on dark ground and thins dark ones
  // on light ground. Curving it as blending in sRGB would (c^2.2 for white on black,
  // 1 - (1 - c)^2.2 for black on white), mixed by the tint's lightness, evens the two out.
  vec3 tint = v_colour.a > 0.0 ? v_colour.rgb / v_colour.a : vec3(0.0);
  float lightness = clamp(dot(tint, vec3(0.2126, 0.7152, 0.0722)), 0.0, 1.0);
  float c = t.a;
  float curved = mix(1.0 - pow(1.0 - c, 2.2), pow(c, 2.2), lightness);
  out_colour = v_colour * curved;
}
#endif
)";

// Vertex ids 0, 1 and 2 give (-1, -1), (3, -1) and (-1, 3), one triangle covering the viewport.
// Coverage is 0.5 where d = 0; with a border of 2 and one pixel per unit, d = -1 is all border and
// d = -3 all fill. rect_min is in framebuffer pixels, like gl_FragCoord.
const char* const kSdfRectShader = R"(
layout(std140, binding = 0) uniform Uni {
  vec2 rect_min;
  vec2 rect_size;
  float radius;
  float border_w;
  vec2 pad0;
  vec4 fill;
  vec4 border;
} u;

#ifdef RK_VERTEX
void vs() {
  int i = gl_VertexID;
  gl_Position = vec4(float((i << 1) & 2) * 2.0 - 1.0, float(i & 2) * 2.0 - 1.0, 0.0, 1.0);
}
#endif

#ifdef RK_FRAGMENT
layout(location = 0) out vec4 out_colour;

float sd_round_box(vec2 p, vec2 b, float r) {
  vec2 q = abs(p) - b + vec2(r, r);
  return min(max(q.x, q.y), 0.0) + length(max(q, vec2(0.0))) - r;
}

void fs() {
  vec2 p = gl_FragCoord.xy - (u.rect_min + u.rect_size * 0.5);
  float d = sd_round_box(p, u.rect_size * 0.5, u.radius);
  float g = max(fwidth(d), 0.0001);
  float fill_cov = clamp(0.5 - d / g, 0.0, 1.0);
  float inner_cov = clamp(0.5 - (d + u.border_w) / g, 0.0, 1.0);
  float border_cov = clamp(fill_cov - inner_cov, 0.0, 1.0);
  vec4 fe = u.fill * fill_cov;
  vec4 be = u.border * border_cov;
  out_colour = be + fe * (1.0 - be.a);
}
#endif
)";

}  // namespace rk::ui
