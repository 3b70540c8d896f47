// Pipelines drawn and dispatched for real: WebGPU's orientation (clip y = +1 and v = 0 are row 0),
// blending, uniform buffers, per-level render targets, sRGB views, compute with storage buffers,
// and the errors of bad shaders and mismatched bind groups.
#include "rk-platform/gpu_pipeline.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "rk-platform/gpu_device.h"
#include "rk-platform/gpu_readback.h"
#include "support/gpu_context.h"

namespace rk::platform {
namespace {

using rk::testing::half_to_float;
using rk::testing::make_test_device;

// A full-target triangle without vertex buffers, the texture of group 0 sampled at the vertex's
// uv (v = 0 at clip top), fetched at gl_FragCoord, or a uniform colour.
constexpr const char* kModule = R"(
layout(std140, binding = 2) uniform Tint { vec4 colour; } tint;
#ifdef RK_VERTEX
layout(location = 0) out vec2 uv;
void vs_fullscreen() {
  uv = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);
  gl_Position = vec4(2.0 * uv.x - 1.0, 1.0 - 2.0 * uv.y, 0.0, 1.0);
}
layout(location = 0) in vec2 position;
void vs_quad() { uv = vec2(0.0); gl_Position = vec4(position, 0.0, 1.0); }
layout(location = 1) in vec4 colour_in;
layout(location = 1) out vec4 colour_out;
void vs_coloured() { uv = vec2(0.0); colour_out = colour_in; gl_Position = vec4(position, 0.0, 1.0); }
#endif
#ifdef RK_FRAGMENT
layout(binding = 0) uniform sampler2D picture;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 target;
void fs_sample() { target = texture(picture, uv); }
void fs_fetch() { target = texelFetch(picture, ivec2(gl_FragCoord.xy), 0); }
void fs_tint() { target = tint.colour; }
layout(location = 1) in vec4 colour_in;
void fs_vertex_colour() { target = colour_in; }
#endif
)";

// Members are initialised in the order of declaration and the module and layouts are made from the
// device, so the device must stay first.
struct Fixture {
  GpuDevice device = make_test_device();
  GpuShaderModule module = device.create_shader_module({.label = "test-module", .glsl = kModule});
  GpuBindGroupLayout sampled = *device.create_bind_group_layout(
      {.label = "sampled", .entries = {{0, BindingType::Texture}, {1, BindingType::Sampler}}});
  GpuBindGroupLayout tinted = *device.create_bind_group_layout(
      {.label = "tinted", .entries = {{2, BindingType::UniformBuffer}}});

  // The one layout given becomes group 0, and both stages come from the shared module. The
  // fragment entry point serves as the label, so error texts name the shader under test.
  GpuRenderPipeline pipeline(const std::string& vs, const std::string& fs,
                             GpuBindGroupLayout layout, TextureFormat format,
                             std::optional<GpuBlendState> blend = {},
                             std::vector<GpuVertexBufferLayout> buffers = {}) {
    auto created = device.create_render_pipeline({.label = fs,
                                                  .layout = {"layout", {layout}},
                                                  .vertex_module = module,
                                                  .vertex_entry_point = vs,
                                                  .vertex_buffers = std::move(buffers),
                                                  .fragment_module = module,
                                                  .fragment_entry_point = fs,
                                                  .target = {format, blend}});
    EXPECT_TRUE(created) << created.error().text;
    return *created;
  }

  // With no texels the texture is left unfilled, which suits render targets that a pass clears
  // first. The usages cover every role the tests give it: upload, sampling, drawing and readback.
  GpuTexture texture(std::uint32_t w, std::uint32_t h, TextureFormat format,
                     const std::vector<std::uint8_t>& texels = {}) {
    auto created = device.create_texture({.label = "t",
                                          .width = w,
                                          .height = h,
                                          .format = format,
                                          .usage = TextureUsage::CopyDst | TextureUsage::CopySrc |
                                                   TextureUsage::TextureBinding |
                                                   TextureUsage::RenderAttachment});
    EXPECT_TRUE(created);
    if (!texels.empty()) {
      // The source rows are tightly packed but the staging rows start at multiples of 256 bytes: a
      // row of 4 Rgba8 texels has 16 bytes and a pitch of 256, so rows are copied one by one with
      // two different strides.
      const std::uint32_t row = w * bytes_per_texel(format), pitch = (row + 255) / 256 * 256;
      auto staging = *device.create_buffer({.label = "s",
                                            .size = std::uint64_t(pitch) * h,
                                            .usage = BufferUsage::MapWrite | BufferUsage::CopySrc,
                                            .mapped_at_creation = true});
      for (std::uint32_t y = 0; y < h; ++y) {
        std::memcpy(staging.mapped_range().data() + y * pitch, texels.data() + y * row, row);
      }
      // The CPU writes must be finished and the buffer unmapped before the copy that reads it is
      // submitted, as in WebGPU.
      staging.unmap();
      auto encoder = device.create_command_encoder("upload");
      encoder.copy_buffer_to_texture({staging, 0, pitch, h}, {*created}, w, h);
      EXPECT_TRUE(device.queue().submit(*encoder.finish()));
    }
    return *created;
  }

  // The binding numbers must match the `sampled` layout, and so the shader: the view at 0 is the
  // `picture` sampler2D, and the sampler at 1 supplies its filtering.
  GpuBindGroup sampled_group(const GpuTextureView& view) {
    auto sampler = *device.create_sampler({.label = "nearest"});
    return *device.create_bind_group(
        {.label = "sampled-bg", .layout = sampled, .entries = {{0, view}, {1, sampler}}});
  }

  // Size 16 is the std140 block holding a single vec4. The group object shares ownership of the
  // buffer, so the local handle may go when this returns.
  GpuBindGroup tint_group(std::array<float, 4> colour) {
    auto buffer =
        *device.create_buffer_init({.label = "tint", .size = 16, .usage = BufferUsage::Uniform},
                                   std::as_bytes(std::span(colour)));
    return *device.create_bind_group(
        {.label = "tint-bg", .layout = tinted, .entries = {{2, GpuBufferBinding{buffer}}}});
  }

  // One pass into `target`: clear, then a full-target triangle.
  std::expected<void, GpuError> draw(const GpuTextureView& target, const GpuRenderPipeline& p,
                                     const GpuBindGroup& group, GpuColour clear = {}) {
    // The three vertices need no vertex buffer: vs_fullscreen places them at (-1, 1), (3, 1) and
    // (-1, -3), a triangle that covers the whole clip square.
    auto encoder = device.create_command_encoder("draw");
    auto pass = encoder.begin_render_pass(
        {.label = "pass", .colour = {.view = target, .clear_value = clear}});
    pass.set_pipeline(p);
    pass.set_bind_group(0, group);
    pass.draw(3);
    pass.end();
    // Mistakes made while recording come out of finish, and those found later come out of submit.
    // Both are returned alike, so a test can expect a refusal without knowing which step raised
    // it.
    auto commands = encoder.finish();
    if (!commands) return std::unexpected(commands.error());
    return device.queue().submit(std::move(*commands));
  }
};

// A texel is four 16-bit halves, 8 bytes, so channel 2 of texel 1 starts at byte 12. Copying with
// memcpy avoids reading a half through a pointer to bytes.
std::array<float, 4> rgba_f16_at(const std::vector<std::uint8_t>& texels, std::size_t index) {
  std::array<float, 4> rgba;
  for (int c = 0; c < 4; ++c) {
    std::uint16_t h;
    std::memcpy(&h, texels.data() + index * 8 + c * 2, 2);
    rgba[c] = half_to_float(h);
  }
  return rgba;
}

TEST(GpuPipeline, SamplingAndFetchingReproduceTheSourceRowForRow) {
  Fixture f;
  std::vector<std::uint8_t> source(4 * 3 * 4);
  // The 48 bytes run from 0 to 235 in steps of 5 without wrapping, so all differ, and a flipped
  // row, a shifted column or a swapped channel would fail the comparison.
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = std::uint8_t(i * 5);
  GpuTexture picture = f.texture(4, 3, TextureFormat::Rgba8Unorm, source);
  GpuTexture target = f.texture(4, 3, TextureFormat::Rgba8Unorm);
  // The two shaders find the texel in different ways, by interpolated uv and by gl_FragCoord, so
  // each orientation rule is tested by itself. With source and target the same size, the first
  // column samples at u = 0.5 / 4 = 0.125, the centre of texel 0, and the bytes come back
  // unchanged.
  for (const char* fs : {"fs_sample", "fs_fetch"}) {
    SCOPED_TRACE(fs);
    auto p = f.pipeline("vs_fullscreen", fs, f.sampled, TextureFormat::Rgba8Unorm);
    ASSERT_TRUE(f.draw(*target.create_view(), p, f.sampled_group(*picture.create_view())));
    EXPECT_EQ(*read_texture_level(f.device, target), source);
  }
}

TEST(GpuPipeline, ClipSpaceTopIsRowZero) {
  Fixture f;
  // A quad over the upper half of clip space (y from 0 to 1).
  const std::array<float, 12> upper = {-1, 0, 1, 0, 1, 1, -1, 0, 1, 1, -1, 1};
  auto vertices = *f.device.create_buffer_init(
      {.label = "vbuf", .size = sizeof upper, .usage = BufferUsage::Vertex},
      std::as_bytes(std::span(upper)));
  // The stride of 8 is two floats, x and y, read from offset 0 into location 0, the `position`
  // input. The 12 floats above thus make 6 vertices, or two triangles.
  auto p = f.pipeline("vs_quad", "fs_tint", f.tinted, TextureFormat::Rgba8Unorm, {},
                      {{8, {{VertexFormat::Float32x2, 0, 0}}}});
  GpuTexture target = f.texture(2, 4, TextureFormat::Rgba8Unorm);
  auto encoder = f.device.create_command_encoder("draw");
  auto pass =
      encoder.begin_render_pass({.label = "pass", .colour = {.view = *target.create_view()}});
  pass.set_pipeline(p);
  pass.set_bind_group(0, f.tint_group({1, 0, 0, 1}));
  pass.set_vertex_buffer(0, vertices);
  pass.draw(6);
  pass.end();
  ASSERT_TRUE(f.device.queue().submit(*encoder.finish()));
  auto texels = *read_texture_level(f.device, target);
  for (int y = 0; y < 4; ++y) {
    // A row is 2 texels of 4 bytes, so index y * 8 is the red byte of its first texel. Clip y from
    // 0 to 1 must land in rows 0 and 1; with OpenGL's usual orientation it would land in rows 2
    // and 3.
    EXPECT_EQ(texels[std::size_t(y) * 8], y < 2 ? 255 : 0) << "row " << y;
  }
}

TEST(GpuPipeline, ViewportAndScissorCountRowsFromTheTop) {
  Fixture f;
  auto p = f.pipeline("vs_fullscreen", "fs_tint", f.tinted, TextureFormat::Rgba8Unorm);
  GpuTexture target = f.texture(8, 8, TextureFormat::Rgba8Unorm);
  auto encoder = f.device.create_command_encoder("draw");
  auto pass =
      encoder.begin_render_pass({.label = "pass", .colour = {.view = *target.create_view()}});
  pass.set_pipeline(p);
  // Red through the top-right quadrant's viewport, then green within a 2 x 2 scissor.
  pass.set_bind_group(0, f.tint_group({1, 0, 0, 1}));
  // The full-target triangle is mapped into this rectangle, filling columns 4 to 7 of rows 0 to 3.
  // Counted from the bottom, it would fill rows 4 to 7 instead.
  pass.set_viewport(4, 0, 4, 4);
  pass.draw(3);
  pass.set_bind_group(0, f.tint_group({0, 1, 0, 1}));
  // The viewport set for the red draw stays in force within the pass, so it is widened again. The
  // scissor alone then confines the green draw.
  pass.set_viewport(0, 0, 8, 8);
  pass.set_scissor_rect(1, 5, 2, 2);
  pass.draw(3);
  pass.end();
  ASSERT_TRUE(f.device.queue().submit(*encoder.finish()));
  auto texels = *read_texture_level(f.device, target);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const std::uint8_t* t = texels.data() + (y * 8 + x) * 4;
      // The scissor spans columns 1 and 2 of rows 5 and 6; counted from the bottom it would be
      // rows 1 and 2. The red and green areas do not overlap, so the expected channels are
      // independent.
      const bool red = x >= 4 && y < 4, green = x >= 1 && x < 3 && y >= 5 && y < 7;
      EXPECT_EQ(t[0], red ? 255 : 0) << x << "," << y;
      EXPECT_EQ(t[1], green ? 255 : 0) << x << "," << y;
    }
  }
}

TEST(GpuPipeline, AScissorOutsideTheTargetIsRefused) {
  Fixture f;
  GpuTexture target = f.texture(8, 8, TextureFormat::Rgba8Unorm);
  auto encoder = f.device.create_command_encoder("draw");
  auto pass =
      encoder.begin_render_pass({.label = "pass", .colour = {.view = *target.create_view()}});
  // Horizontally 4 + 5 = 9 passes the width of 8, while vertically 4 + 1 = 5 fits, so one bad side
  // must be enough. The call returns nothing to check here; the error comes out of finish, even
  // without a draw.
  pass.set_scissor_rect(4, 4, 5, 1);
  pass.end();
  auto commands = encoder.finish();
  ASSERT_FALSE(commands);
  EXPECT_NE(commands.error().text.find("outside the 8 x 8 target"), std::string::npos);
}

TEST(GpuPipeline, ByteColoursReachTheShaderAsUnitFloats) {
  Fixture f;
  // The attribute offsets below follow this layout: x and y fill bytes 0 to 7 and the colour bytes
  // 8 to 11, which makes a stride of 12.
  struct Vertex {
    float x, y;
    std::array<std::uint8_t, 4> colour;
  };
  const std::array<std::uint8_t, 4> c = {255, 128, 0, 255};
  // This triangle reaches past the clip square on two sides and so covers every pixel. All three
  // vertices carry the same colour, so interpolation cannot alter the value being checked.
  const std::array<Vertex, 3> triangle = {Vertex{-1, -1, c}, Vertex{3, -1, c}, Vertex{-1, 3, c}};
  auto vertices = *f.device.create_buffer_init(
      {.label = "vbuf", .size = sizeof triangle, .usage = BufferUsage::Vertex},
      std::as_bytes(std::span(triangle)));
  auto p = f.pipeline(
      "vs_coloured", "fs_vertex_colour", f.tinted, TextureFormat::Rgba8Unorm, {},
      {{sizeof(Vertex), {{VertexFormat::Float32x2, 0, 0}, {VertexFormat::Unorm8x4, 8, 1}}}});
  GpuTexture target = f.texture(2, 2, TextureFormat::Rgba8Unorm);
  auto encoder = f.device.create_command_encoder("draw");
  auto pass =
      encoder.begin_render_pass({.label = "pass", .colour = {.view = *target.create_view()}});
  pass.set_pipeline(p);
  // fs_vertex_colour does not read the uniform, but the pipeline was made with the `tinted`
  // layout, so a group that fits it is bound.
  pass.set_bind_group(0, f.tint_group({0, 0, 0, 0}));
  pass.set_vertex_buffer(0, vertices);
  pass.draw(3);
  pass.end();
  ASSERT_TRUE(f.device.queue().submit(*encoder.finish()));
  auto texels = *read_texture_level(f.device, target);
  EXPECT_EQ(texels[0], 255);
  // 128 becomes 128/255 in the shader and is written back as 128. Without normalisation the shader
  // would see 128.0, which an 8-bit target clamps to 255.
  EXPECT_EQ(texels[1], 128);
  EXPECT_EQ(texels[2], 0);
  EXPECT_EQ(texels[3], 255);
}

TEST(GpuPipeline, StraightAndPremultipliedBlendingFollowTheirFormulas) {
  Fixture f;
  // Half floats hold 0.25 and 0.75 exactly. In 8 bits 0.25 would be stored as 64/255, about 0.251,
  // and the comparisons below would fail.
  GpuTexture target = f.texture(1, 1, TextureFormat::Rgba16Float);
  const GpuColour blue{0, 0, 1, 1};
  struct Case {
    GpuBlendState blend;
    std::array<float, 4> source;
  };
  // Both give 0.25 red over 0.75 of the blue destination, with alpha 0.25 + 1 x 0.75.
  const Case cases[] = {{GpuBlendState::alpha_blending(), {1, 0, 0, 0.25f}},
                        {GpuBlendState::premultiplied_alpha_blending(), {0.25f, 0, 0, 0.25f}}};
  for (const Case& c : cases) {
    auto p = f.pipeline("vs_fullscreen", "fs_tint", f.tinted, TextureFormat::Rgba16Float, c.blend);
    // Each draw starts by clearing the target to blue, so the second case does not blend over the
    // result of the first. Red is 1 x 0.25 for straight alpha and the already multiplied 0.25 for
    // premultiplied; blue is 1 x (1 - 0.25) in both.
    ASSERT_TRUE(f.draw(*target.create_view(), p, f.tint_group(c.source), blue));
    const auto rgba = rgba_f16_at(*read_texture_level(f.device, target), 0);
    EXPECT_FLOAT_EQ(rgba[0], 0.25f);
    EXPECT_FLOAT_EQ(rgba[1], 0.0f);
    EXPECT_FLOAT_EQ(rgba[2], 0.75f);
    EXPECT_FLOAT_EQ(rgba[3], 1.0f);
  }
}

TEST(GpuPipeline, APassIntoOneLevelLeavesTheOthers) {
  Fixture f;
  auto texture =
      *f.device.create_texture({.label = "mips",
                                .width = 4,
                                .height = 4,
                                .mip_level_count = 3,
                                .usage = TextureUsage::RenderAttachment | TextureUsage::CopySrc});
  auto p = f.pipeline("vs_fullscreen", "fs_tint", f.tinted, TextureFormat::Rgba8Unorm);
  // All levels are drawn before any is read back, so a pass that spilled into a level drawn
  // earlier would be caught. Levels 0, 1 and 2 get grey 0.2, 0.4 and 0.6.
  for (std::uint32_t level = 0; level < 3; ++level) {
    auto view = *texture.create_view({.base_mip_level = level, .mip_level_count = 1});
    const float v = 0.2f * float(level + 1);
    ASSERT_TRUE(f.draw(view, p, f.tint_group({v, v, v, 1})));
  }
  for (std::uint32_t level = 0; level < 3; ++level) {
    const auto texels = *read_texture_level(f.device, texture, level);
    // Level sides of 4, 2 and 1 texels give 64, 16 and 4 bytes.
    ASSERT_EQ(texels.size(), std::size_t(mip_level_size(4, level) * mip_level_size(4, level) * 4));
    for (std::size_t i = 0; i < texels.size(); i += 4) {
      // Adding 0.5 before the cast rounds to the nearest byte, giving 51, 102 and 153 for the
      // three levels.
      EXPECT_EQ(texels[i], std::uint8_t(0.2f * float(level + 1) * 255 + 0.5f)) << level;
    }
  }
}

TEST(GpuPipeline, AnSrgbViewDecodesWhenSampled) {
  Fixture f;
  GpuTexture picture = f.texture(1, 1, TextureFormat::Rgba8Unorm, {128, 255, 0, 128});
  // The target is half float so that the decoded linear values are not rounded to 8 bits before
  // the check.
  GpuTexture target = f.texture(1, 1, TextureFormat::Rgba16Float);
  auto p = f.pipeline("vs_fullscreen", "fs_sample", f.sampled, TextureFormat::Rgba16Float);
  // The view reads the same stored bytes as sRGB; the texture itself stays Rgba8Unorm and nothing
  // is converted on upload.
  auto srgb = *picture.create_view({.format = TextureFormat::Rgba8UnormSrgb});
  ASSERT_TRUE(f.draw(*target.create_view(), p, f.sampled_group(srgb)));
  const auto rgba = rgba_f16_at(*read_texture_level(f.device, target), 0);
  // sRGB 128 is 0.2159 in linear light; the rasteriser's decode is close, not exact.
  EXPECT_NEAR(rgba[0], 0.2159f, 0.002f);
  // Full intensity is 1 with or without decoding, so the red channel is the one that proves the
  // decode, and alpha, also 128, shows that it stops at the colours.
  EXPECT_NEAR(rgba[1], 1.0f, 0.0005f);
  EXPECT_NEAR(rgba[3], 128.0f / 255.0f, 0.0005f) << "alpha is not decoded";
}

TEST(GpuPipeline, ComputeWritesAStorageBuffer) {
  GpuDevice device = make_test_device();
  auto module = device.create_shader_module({.label = "double", .glsl = R"(
#ifdef RK_COMPUTE
layout(local_size_x = 4) in;
layout(std430, binding = 0) buffer Values { float values[]; };
void cs_double() { values[gl_GlobalInvocationID.x] *= 2.0; }
#endif
)"});
  auto layout = *device.create_bind_group_layout(
      {.label = "values", .entries = {{0, BindingType::StorageBuffer}}});
  auto pipeline = device.create_compute_pipeline(
      {.label = "double", .layout = {"l", {layout}}, .module = module, .entry_point = "cs_double"});
  ASSERT_TRUE(pipeline) << pipeline.error().text;
  const std::array<float, 8> values = {1, 2, 3, 4, 5, 6, 7, 8};
  // In std430 a float array is packed at 4 bytes an element, so the C++ array can be uploaded as
  // it is, 32 bytes in all.
  auto buffer = *device.create_buffer_init({.label = "values",
                                            .size = sizeof values,
                                            .usage = BufferUsage::Storage | BufferUsage::CopySrc},
                                           std::as_bytes(std::span(values)));
  auto group = *device.create_bind_group(
      {.label = "values-bg", .layout = layout, .entries = {{0, GpuBufferBinding{buffer}}}});
  auto encoder = device.create_command_encoder("compute");
  auto pass = encoder.begin_compute_pass("double");
  pass.set_pipeline(*pipeline);
  pass.set_bind_group(0, group);
  // Two groups of local size 4 make 8 invocations, one for each float. A count of 8 here would run
  // 32 invocations, past the end of the array.
  pass.dispatch_workgroups(2);
  pass.end();
  ASSERT_TRUE(device.queue().submit(*encoder.finish()));
  auto bytes = *read_buffer(device, buffer);
  std::array<float, 8> doubled;
  std::memcpy(doubled.data(), bytes.data(), sizeof doubled);
  EXPECT_EQ(doubled, (std::array<float, 8>{2, 4, 6, 8, 10, 12, 14, 16}));
}

TEST(GpuPipeline, ABadShaderIsAValidationErrorWithTheCompilersWords) {
  Fixture f;
  // The faulty function sits inside the fragment define, and the vertex stage uses the good
  // module, so the failure must come from the fragment stage.
  auto broken = f.device.create_shader_module(
      {.label = "broken", .glsl = "#ifdef RK_FRAGMENT\nvoid fs() { undeclared = 1; }\n#endif\n"});
  auto created = f.device.create_render_pipeline({.label = "broken-pipeline",
                                                  .vertex_module = f.module,
                                                  .vertex_entry_point = "vs_fullscreen",
                                                  .fragment_module = broken,
                                                  .fragment_entry_point = "fs"});
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().kind, GpuErrorKind::Validation);
  EXPECT_NE(created.error().text.find("broken-pipeline"), std::string::npos);
  // The word "undeclared" is in neither label nor entry name, so finding it shows that the
  // compiler's log was passed on.
  EXPECT_NE(created.error().text.find("undeclared"), std::string::npos) << created.error().text;

  // "vs_nowhere" is a well-formed identifier and passes the name check; it fails in the compiler,
  // because the generated main calls a function the module does not define.
  auto missing = f.device.create_render_pipeline({.label = "missing-entry",
                                                  .vertex_module = f.module,
                                                  .vertex_entry_point = "vs_nowhere",
                                                  .fragment_module = f.module,
                                                  .fragment_entry_point = "fs_tint"});
  EXPECT_FALSE(missing);
}

TEST(GpuPipeline, MismatchedGroupsAndTargetsAreRefused) {
  Fixture f;
  GpuTexture target = f.texture(2, 2, TextureFormat::Rgba8Unorm);
  auto tint = f.pipeline("vs_fullscreen", "fs_tint", f.tinted, TextureFormat::Rgba8Unorm);
  GpuTexture picture = f.texture(2, 2, TextureFormat::Rgba8Unorm);

  // The group of another layout at the pipeline's index.
  auto wrong_group = f.draw(*target.create_view(), tint, f.sampled_group(*picture.create_view()));
  ASSERT_FALSE(wrong_group);
  // The message has to name the layout the pipeline expects, "tinted", so that a reader can tell
  // which group was wrong.
  EXPECT_NE(wrong_group.error().text.find("tinted"), std::string::npos) << wrong_group.error().text;

  // A pipeline made for half floats drawing into an 8-bit target.
  auto half = f.pipeline("vs_fullscreen", "fs_tint", f.tinted, TextureFormat::Rgba16Float);
  // The group fits this pipeline, which leaves the target format as the sole mismatch.
  EXPECT_FALSE(f.draw(*target.create_view(), half, f.tint_group({1, 1, 1, 1})));

  // A layout with two samplers cannot be expressed in GLSL's combined samplers.
  EXPECT_FALSE(f.device.create_bind_group_layout(
      {.label = "two", .entries = {{0, BindingType::Sampler}, {1, BindingType::Sampler}}}));
  // A bind group whose resources do not match its layout.
  auto sampler = *f.device.create_sampler({});
  // Binding 1 rightly gets a sampler; binding 0 wants a texture, and that one entry is enough for
  // the group to be refused.
  EXPECT_FALSE(f.device.create_bind_group(
      {.label = "swapped", .layout = f.sampled, .entries = {{0, sampler}, {1, sampler}}}));
}

}  // namespace
}  // namespace rk::platform
