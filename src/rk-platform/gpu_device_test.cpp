// The GPU device: limits, refusals before allocation, out of memory as a value, the map cycle of
// staging buffers with fences, reuse of released textures, labels.
#include "rk-platform/gpu_device.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "rk-platform/gl.h"
#include "rk-platform/gpu_objects_linux.h"
#include "rk-platform/gpu_readback.h"
#include "support/gpu_context.h"

namespace rk::platform {
namespace {

using rk::testing::make_test_device;

// Reads a label back from OpenGL itself, not from the device's own copy. The size passed includes
// the terminating zero while the returned length does not, so at most 255 characters come back.
std::string gl_object_label(GLenum identifier, GLuint name) {
  char text[256] = {};
  GLsizei length = 0;
  glGetObjectLabel(identifier, name, sizeof text, &length, text);
  return std::string(text, std::size_t(length));
}

// A descriptor whose limits are zero takes the defaults in GpuDevice::create. The buffer size is
// written out here (256 * 1024 * 1024 = 268,435,456), so a change to kGpuDefaultMaxBufferSize
// fails this test.
TEST(GpuDevice, DefaultLimitsAreTheContextsTextureSizeAndQuarterGigabyteBuffers) {
  GpuDevice device = make_test_device();
  GLint max_texture = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_texture);
  EXPECT_EQ(device.limits().max_texture_dimension_2d, std::uint32_t(max_texture));
  EXPECT_EQ(device.limits().max_buffer_size, 268'435'456u);
  EXPECT_TRUE(device.features().texture_norm16);
  EXPECT_STREQ(device.backend_name(), "Gl");
}

// Requests go exactly one past each limit: a width of 65 against 64, and 4097 bytes against 4096.
// The error text must also name the label, so a caller can tell which object was refused.
TEST(GpuDevice, InjectedLimitsAreObeyedAndALargerTextureLimitIsRefused) {
  GpuDevice small = make_test_device({.label = "small", .limits = {64, 4096}});
  EXPECT_EQ(small.limits().max_texture_dimension_2d, 64u);
  EXPECT_EQ(small.limits().max_buffer_size, 4096u);

  auto texture = small.create_texture(
      {.label = "too-wide", .width = 65, .height = 1, .usage = TextureUsage::CopyDst});
  ASSERT_FALSE(texture);
  EXPECT_EQ(texture.error().kind, GpuErrorKind::Validation);
  EXPECT_NE(texture.error().text.find("too-wide"), std::string::npos) << texture.error().text;

  auto buffer = small.create_buffer({.label = "big", .size = 4097, .usage = BufferUsage::Uniform});
  ASSERT_FALSE(buffer);
  EXPECT_EQ(buffer.error().kind, GpuErrorKind::Validation);

  // GpuDevice::create also answers Validation when no context is current, so without this check
  // the refusal below could pass for the wrong reason.
  ASSERT_TRUE(rk::testing::gpu_context_ready());
  // The first number is the texture dimension, 1,073,741,824, which create compares with
  // GL_MAX_TEXTURE_SIZE. The zero leaves the buffer limit at its default.
  auto huge = GpuDevice::create({.label = "huge", .limits = {1u << 30, 0}});
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().kind, GpuErrorKind::Validation);
}

// GpuDevice::create compares only the texture limit with the context, so a buffer limit of 1 << 42
// bytes (4 TiB) is accepted as given. The request equals that limit and does not exceed it, so the
// limit check cannot be what refuses it.
TEST(GpuDevice, ABufferTheDriverCannotAllocateIsOutOfMemory) {
  // A limit raised far beyond memory lets the request reach the driver, which refuses it.
  GpuDevice device = make_test_device({.label = "oom", .limits = {0, 1ull << 42}});
  auto buffer = device.create_buffer(
      {.label = "enormous", .size = 1ull << 42, .usage = BufferUsage::Storage});
  ASSERT_FALSE(buffer);
  EXPECT_EQ(buffer.error().kind, GpuErrorKind::OutOfMemory) << buffer.error().text;
  EXPECT_NE(buffer.error().text.find("enormous"), std::string::npos);
}

TEST(GpuDevice, HostileTextureShapesAreRefused) {
  GpuDevice device = make_test_device();
  struct Case {
    std::uint32_t width, height, levels;
    TextureUsage usage;
  };
  // Each row breaks one rule and keeps its other values acceptable, so a refusal points at that
  // rule.
  const Case cases[] = {
      {0, 10, 1, TextureUsage::CopyDst},        // empty
      {10, 10, 5, TextureUsage::CopyDst},       // more levels than the size has
      {10, 10, 0, TextureUsage::CopyDst},       // no level
      {10, 10, 1, TextureUsage::None},          // no usage
      {1u << 31, 1, 1, TextureUsage::CopyDst},  // beyond the limit
  };
  for (const Case& c : cases) {
    auto texture = device.create_texture({.label = "bad",
                                          .width = c.width,
                                          .height = c.height,
                                          .mip_level_count = c.levels,
                                          .usage = c.usage});
    // The loop shares one label, so the message prints the shape to tell which row failed.
    ASSERT_FALSE(texture) << c.width << " x " << c.height << " levels " << c.levels;
    EXPECT_EQ(texture.error().kind, GpuErrorKind::Validation);
  }
  // 10 x 10 has levels 10, 5, 2, 1.
  EXPECT_TRUE(device.create_texture({.label = "ok",
                                     .width = 10,
                                     .height = 10,
                                     .mip_level_count = 4,
                                     .usage = TextureUsage::CopyDst}));
}

// Follows one buffer through the whole cycle: mapped at creation, filled, refused while still
// mapped, unmapped, copied from, requested again, and mapped once more by a poll.
TEST(GpuDevice, AStagingBufferComesBackMappedOnlyThroughAPollAfterItsCopy) {
  GpuDevice device = make_test_device();
  auto staging = device.create_buffer({.label = "staging",
                                       .size = 256 * 2,
                                       .usage = BufferUsage::MapWrite | BufferUsage::CopySrc,
                                       .mapped_at_creation = true});
  ASSERT_TRUE(staging) << staging.error().text;
  ASSERT_TRUE(staging->is_mapped());
  ASSERT_EQ(staging->mapped_range().size(), 512u);
  // The byte wraps at 256, so byte 300 holds 44. A row of 64 texels at 4 bytes each is 256 bytes,
  // and therefore both rows hold 0 to 255.
  for (std::size_t i = 0; i < 512; ++i) staging->mapped_range()[i] = std::byte(i);

  auto texture = device.create_texture({.label = "target",
                                        .width = 64,
                                        .height = 2,
                                        .usage = TextureUsage::CopyDst | TextureUsage::CopySrc});
  ASSERT_TRUE(texture);

  // A mapped buffer may not be used by the GPU.
  {
    auto encoder = device.create_command_encoder("too-early");
    encoder.copy_buffer_to_texture({*staging, 0, 256, 2}, {*texture}, 64, 2);
    auto commands = encoder.finish();
    ASSERT_TRUE(commands);
    // Recording does not look at the mapping: finish() succeeded above, and the refusal comes only
    // at submit.
    auto submitted = device.queue().submit(std::move(*commands));
    ASSERT_FALSE(submitted);
    EXPECT_NE(submitted.error().text.find("mapped"), std::string::npos);
  }

  // Must come before the submit below, which would otherwise be refused like the one above. The
  // mapped range turns empty at once, without waiting for a poll.
  staging->unmap();
  EXPECT_TRUE(staging->mapped_range().empty());
  // The earlier command list was moved into submit, so the copy is recorded afresh.
  auto encoder = device.create_command_encoder("copy");
  encoder.copy_buffer_to_texture({*staging, 0, 256, 2}, {*texture}, 64, 2);
  auto commands = encoder.finish();
  ASSERT_TRUE(commands);
  ASSERT_TRUE(device.queue().submit(std::move(*commands)));

  int calls = 0;
  bool result = false;
  std::vector<std::string> answered;
  staging->map_async(MapMode::Write, [&](bool mapped) {
    ++calls;
    result = mapped;
    answered.push_back("map");
  });
  // The queue's work-done request is answered in order with it.
  device.queue().on_submitted_work_done(
      [&](bool done) { answered.push_back(done ? "work done" : "work failed"); });
  EXPECT_EQ(calls, 0) << "completions run only inside a poll";
  // The work-done request is counted too: both wait in the same pending_maps queue, and that is
  // what keeps their answers in request order.
  EXPECT_EQ(device.pending_map_count(), 2u);
  EXPECT_FALSE(staging->is_mapped());
  // A plain Poll could find the first fence unsignalled and stop without running either callback.
  // Wait gives each fence up to 60 seconds.
  device.poll(PollMode::Wait);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(result);
  EXPECT_TRUE(staging->is_mapped());
  EXPECT_EQ(answered, (std::vector<std::string>{"map", "work done"}));
  EXPECT_EQ(device.pending_map_count(), 0u);

  // The copy happened with the bytes written before the unmap.
  auto texels = read_texture_level(device, *texture);
  ASSERT_TRUE(texels) << texels.error().text;
  // The expected value wraps at 256 just as the written bytes did.
  for (std::size_t i = 0; i < 512; ++i) ASSERT_EQ((*texels)[i], std::uint8_t(i)) << i;
}

// Three requests are refused for three different reasons, yet none calls back from inside
// map_async. The answers arrive together, in request order, at the next poll.
TEST(GpuDevice, MisusedMapRequestsFailAtTheNextPoll) {
  GpuDevice device = make_test_device();
  auto uniform = device.create_buffer_init(
      {.label = "u", .size = 16, .usage = BufferUsage::Uniform}, std::vector<std::byte>(16));
  ASSERT_TRUE(uniform);
  auto staging = device.create_buffer({.label = "s",
                                       .size = 16,
                                       .usage = BufferUsage::MapWrite | BufferUsage::CopySrc,
                                       .mapped_at_creation = true});
  ASSERT_TRUE(staging);
  std::vector<bool> results;
  uniform->map_async(MapMode::Write, [&](bool ok) { results.push_back(ok); });  // not mappable
  staging->map_async(MapMode::Write, [&](bool ok) { results.push_back(ok); });  // mapped already
  staging->map_async(MapMode::Read, [&](bool ok) { results.push_back(ok); });   // wrong mode
  EXPECT_TRUE(results.empty());
  // The default mode, which never waits, is enough here: a refused request has no fence, so poll
  // answers it with false straight away.
  device.poll();
  EXPECT_EQ(results, (std::vector<bool>{false, false, false}));
  EXPECT_TRUE(staging->is_mapped()) << "a refused request leaves the mapping alone";
}

TEST(GpuDevice, PendingRequestsFailWhenTheDeviceGoesAway) {
  // mapped starts as true, so only a callback that ran with false can clear it. These variables
  // stand outside the inner block because the callbacks run in the device's destructor.
  bool called = false, mapped = true;
  std::optional<bool> work_done;
  {
    GpuDevice device = make_test_device();
    auto staging = device.create_buffer(
        {.label = "s", .size = 16, .usage = BufferUsage::MapWrite | BufferUsage::CopySrc});
    ASSERT_TRUE(staging);
    // The callback holds its own copy of the buffer handle. The local staging is destroyed before
    // the device, so this copy is what still refers to the buffer when shut_down answers the
    // request.
    staging->map_async(MapMode::Write, [&, keep = *staging](bool ok) {
      called = true;
      mapped = ok;
    });
    device.queue().on_submitted_work_done([&](bool ok) { work_done = ok; });
  }
  EXPECT_TRUE(called);
  EXPECT_FALSE(mapped);
  // An empty optional does not compare equal to false, so this also fails if the callback never
  // ran.
  EXPECT_EQ(work_done, false);
}

// The inner block ends the texture's life, which puts its storage on the device's recycled list;
// the requests after it show what does and does not match that entry.
TEST(GpuDevice, AReleasedTextureServesTheNextEqualRequest) {
  GpuDevice device = make_test_device();
  const GpuTextureDescriptor descriptor{
      .label = "slot",
      .width = 300,
      .height = 200,
      .mip_level_count = 2,
      .format = TextureFormat::Rgba8Unorm,
      .usage = TextureUsage::CopyDst | TextureUsage::TextureBinding};
  GLuint first_name = 0;
  {
    auto texture = device.create_texture(descriptor);
    ASSERT_TRUE(texture);
    first_name = texture->object()->name;
    // Level 0 takes 300 * 200 * 4 = 240,000 bytes and level 1, half as wide and high, 150 * 100 *
    // 4 = 60,000, together 300,000.
    EXPECT_EQ(texture->byte_size(), 300u * 200 * 4 + 150u * 100 * 4);
  }
  EXPECT_EQ(device.recycled_texture_count(), 1u);
  EXPECT_EQ(device.recycled_texture_bytes(), 300u * 200 * 4 + 150u * 100 * 4);

  // Another shape allocates anew; the equal one takes the kept storage, under its new label.
  auto other = device.create_texture({.label = "other",
                                      .width = 300,
                                      .height = 200,
                                      .format = TextureFormat::Rgba8Unorm,
                                      .usage = descriptor.usage});
  ASSERT_TRUE(other);
  // The kept texture still exists in OpenGL, so its name cannot be handed out again by a new
  // allocation. A different name therefore proves new storage.
  EXPECT_NE(other->object()->name, first_name);
  // Only size, levels, format and usage are compared, so the new label does not prevent the match.
  // The format is left out here and its default has to equal Rgba8Unorm for the shapes to agree.
  auto again = device.create_texture({.label = "slot-again",
                                      .width = 300,
                                      .height = 200,
                                      .mip_level_count = 2,
                                      .usage = descriptor.usage});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->object()->name, first_name);
  // Taking a kept texture removes its entry and its bytes from the list, so the same storage
  // cannot be given out twice.
  EXPECT_EQ(device.recycled_texture_count(), 0u);
  EXPECT_EQ(gl_object_label(GL_TEXTURE, again->object()->name), "slot-again");
  EXPECT_EQ(again->label(), "slot-again");
}

TEST(GpuDevice, TheKeptTexturesStayWithinTheirBounds) {
  GpuDevice device = make_test_device();
  std::vector<GpuTexture> textures;
  // Makes 4 + 3 = 7 textures with widths 16 to 22. The vector keeps them all alive, so nothing is
  // released, and so nothing reused, while the loop runs.
  for (std::uint32_t i = 0; i < kGpuRecycledTextures + 3; ++i) {
    auto texture = device.create_texture(
        {.label = "t", .width = 16 + i, .height = 16, .usage = TextureUsage::CopyDst});
    ASSERT_TRUE(texture);
    textures.push_back(*texture);
  }
  // Releases all seven. From the fifth on, release_texture deletes the oldest kept entry each
  // time, which leaves four. The textures are tiny, so the count decides here and not the byte
  // bound.
  textures.clear();
  EXPECT_EQ(device.recycled_texture_count(), kGpuRecycledTextures);

  // With reuse off, release_texture deletes the storage at once and the list stays empty.
  GpuDevice no_reuse = make_test_device({.label = "fresh", .recycle_textures = false});
  { auto texture = no_reuse.create_texture({.label = "t", .usage = TextureUsage::CopyDst}); }
  EXPECT_EQ(no_reuse.recycled_texture_count(), 0u);
}

TEST(GpuDevice, ObjectsCarryTheirLabelsIntoOpenGl) {
  GpuDevice device = make_test_device();
  auto texture = device.create_texture(
      {.label = "image", .width = 4, .height = 4, .usage = TextureUsage::TextureBinding});
  auto buffer = device.create_buffer({.label = "staging-upload",
                                      .size = 256,
                                      .usage = BufferUsage::MapWrite | BufferUsage::CopySrc,
                                      .mapped_at_creation = true});
  auto sampler = device.create_sampler({.label = "img-sampler"});
  // All three results are checked before any is dereferenced below.
  ASSERT_TRUE(texture && buffer && sampler);
  EXPECT_EQ(gl_object_label(GL_TEXTURE, texture->object()->name), "image");
  EXPECT_EQ(gl_object_label(GL_BUFFER, buffer->object()->name), "staging-upload");
  EXPECT_EQ(gl_object_label(GL_SAMPLER, sampler->object()->name), "img-sampler");
}

// The buffer has 16 bytes and only 8 are given at creation, which create_buffer_init allows; the
// rest is zero.
TEST(GpuDevice, BufferWritesAreCheckedAgainstTheBuffer) {
  GpuDevice device = make_test_device();
  auto buffer = device.create_buffer_init({.label = "present-uniform",
                                           .size = 16,
                                           .usage = BufferUsage::Uniform | BufferUsage::CopyDst},
                                          std::vector<std::byte>(8, std::byte{1}));
  ASSERT_TRUE(buffer);
  const std::vector<std::byte> bytes(8, std::byte{2});
  // Bytes 8 to 15 end exactly at the buffer's size and are accepted. The next write starts at 12
  // and would end at 20, past 16.
  EXPECT_TRUE(device.queue().write_buffer(*buffer, 8, bytes));
  EXPECT_FALSE(device.queue().write_buffer(*buffer, 12, bytes));
  auto fixed =
      device.create_buffer_init({.label = "ibuf", .size = 8, .usage = BufferUsage::Index}, bytes);
  ASSERT_TRUE(fixed);
  // The 8 bytes fit the buffer exactly, so the range cannot be the cause of this refusal.
  EXPECT_FALSE(device.queue().write_buffer(*fixed, 0, bytes)) << "no CopyDst usage";
}

}  // namespace
}  // namespace rk::platform
