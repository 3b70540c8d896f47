// Headless GPU proof: a textured quad drawn into a framebuffer object through a surfaceless EGL
// context and read back exactly.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "rk-platform/egl_context.h"
#include "rk-platform/gl.h"

namespace rk::platform {
namespace {

// A compile error is recorded with its log but does not stop here; the shader is returned
// regardless, and the test then ends at the link check.
GLuint compile(GLenum stage, const char* source) {
  const GLuint shader = glCreateShader(stage);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[1024];
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    ADD_FAILURE() << log;
  }
  return shader;
}

// The quad needs no vertex buffer. The same corner serves as texture coordinate and, stretched
// from 0..1 to -1..1, as position: (0,0) lands at (-1,-1), the bottom left.
constexpr const char* kVertex = R"(#version 450 core
out vec2 uv;
void main() {
  // Two triangles covering the target, generated from the vertex index.
  const vec2 corners[6] = vec2[](vec2(0,0), vec2(1,0), vec2(0,1), vec2(1,0), vec2(1,1), vec2(0,1));
  uv = corners[gl_VertexID];
  gl_Position = vec4(uv * 2.0 - 1.0, 0.0, 1.0);
})";

// Binding 0 must match the unit given to glBindTextureUnit in the test.
constexpr const char* kFragment = R"(#version 450 core
layout(binding = 0) uniform sampler2D picture;
in vec2 uv;
out vec4 colour;
void main() { colour = texture(picture, uv); })";

TEST(EglContext, TexturedQuadReadsBackExactly) {
  auto context = EglContext::create();
  ASSERT_TRUE(context) << context.error();
  RecordProperty("renderer", context->renderer());

  // A 2 x 2 texture, one colour a quadrant, sampled with nearest filtering.
  const std::array<std::uint8_t, 16> texels = {
      255, 0, 0, 255, /**/ 0, 255, 0, 255,    // bottom row: red, green
      0, 0, 255, 255, /**/ 255, 255, 255, 128,  // top row: blue, translucent white
  };
  GLuint texture = 0;
  glCreateTextures(GL_TEXTURE_2D, 1, &texture);
  glTextureStorage2D(texture, 1, GL_RGBA8, 2, 2);
  glTextureSubImage2D(texture, 0, 0, 0, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  // Linear filtering would blend neighbouring texels around the middle, and the exact comparison
  // would fail there.
  glTextureParameteri(texture, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTextureParameteri(texture, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

  constexpr int kSize = 64;
  GLuint target = 0, framebuffer = 0;
  glCreateTextures(GL_TEXTURE_2D, 1, &target);
  glTextureStorage2D(target, 1, GL_RGBA8, kSize, kSize);
  glCreateFramebuffers(1, &framebuffer);
  glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, target, 0);
  ASSERT_EQ(glCheckNamedFramebufferStatus(framebuffer, GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));

  const GLuint program = glCreateProgram();
  glAttachShader(program, compile(GL_VERTEX_SHADER, kVertex));
  glAttachShader(program, compile(GL_FRAGMENT_SHADER, kFragment));
  glLinkProgram(program);
  GLint linked = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  ASSERT_TRUE(linked);

  // A core profile refuses to draw without a bound vertex array, even one with no attributes.
  GLuint vertex_array = 0;
  glCreateVertexArrays(1, &vertex_array);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glViewport(0, 0, kSize, kSize);
  // Clears to zero alpha. Each texel has a non-zero alpha, so a pixel the quad missed cannot pass
  // for a drawn one.
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  glUseProgram(program);
  glBindTextureUnit(0, texture);
  glBindVertexArray(vertex_array);
  glDrawArrays(GL_TRIANGLES, 0, 6);

  // 64 x 64 x 4 = 16384 bytes. A row is 256 bytes, a multiple of the default pack alignment of 4,
  // so the rows have no padding.
  std::vector<std::uint8_t> pixels(kSize * kSize * 4);
  glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));

  // Every pixel of a quadrant carries that quadrant's texel.
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      // Row 0 is the bottom in both the texture and the read-back. Pixel (40, 10) gives 0 + 1 = 1,
      // green; pixel (10, 40) gives 2 + 0 = 2, blue. Blending is off, so the alpha of 128 comes
      // back unchanged.
      const int texel = (y < kSize / 2 ? 0 : 2) + (x < kSize / 2 ? 0 : 1);
      for (int c = 0; c < 4; ++c) {
        ASSERT_EQ(pixels[(y * kSize + x) * 4 + c], texels[texel * 4 + c])
            << "pixel " << x << "," << y << " channel " << c;
      }
    }
  }

  // These deletes need the context, which stays current until the end of the scope.
  glDeleteVertexArrays(1, &vertex_array);
  glDeleteProgram(program);
  glDeleteFramebuffers(1, &framebuffer);
  glDeleteTextures(1, &target);
  glDeleteTextures(1, &texture);
}

}  // namespace
}  // namespace rk::platform
