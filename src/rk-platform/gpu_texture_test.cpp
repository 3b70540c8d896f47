// Textures through staging buffers and back, in every format the renderer uses, with row pitches
// that need padding; views of single levels and sRGB views.
#include "rk-platform/gpu_texture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "rk-platform/gpu_device.h"
#include "rk-platform/gpu_objects_linux.h"
#include "rk-platform/gpu_readback.h"
#include "support/gpu_context.h"

namespace rk::platform {
namespace {

using rk::testing::make_test_device;

// Copies tightly packed rows into level `level` through staging buffers within the device's
// buffer limit, as the upload ring does, and submits.
void upload(GpuDevice& device, const GpuTexture& texture, std::uint32_t level,
            const std::vector<std::uint8_t>& texels) {
  // Sizes are those of the level, not of the texture, so the caller passes exactly that level's
  // texels.
  const std::uint32_t width = mip_level_size(texture.width(), level);
  const std::uint32_t height = mip_level_size(texture.height(), level);
  const std::uint32_t row = width * bytes_per_texel(texture.format());
  // Rounds up to the 256-byte row alignment that WebGPU asks of buffer copies: 67 texels of 4
  // bytes are 268 bytes and take a pitch of 512.
  const std::uint32_t pitch = (row + 255) / 256 * 256;
  // The number of padded rows one buffer can hold. At least 1, because a step of 0 would keep the
  // loop below from ever advancing.
  const auto chunk =
      std::uint32_t(std::max<std::uint64_t>(device.limits().max_buffer_size / pitch, 1));
  for (std::uint32_t row0 = 0; row0 < height; row0 += chunk) {
    const std::uint32_t rows = std::min(chunk, height - row0);
    auto staging = device.create_buffer({.label = "staging",
                                         .size = std::uint64_t(pitch) * rows,
                                         .usage = BufferUsage::MapWrite | BufferUsage::CopySrc,
                                         .mapped_at_creation = true});
    ASSERT_TRUE(staging) << staging.error().text;
    for (std::uint32_t y = 0; y < rows; ++y) {
      // The source advances by the tight row and the destination by the pitch; row0 + y continues
      // where the previous chunk ended.
      std::memcpy(staging->mapped_range().data() + std::size_t(y) * pitch,
                  texels.data() + std::size_t(row0 + y) * row, row);
    }
    // WebGPU refuses to submit work that uses a buffer still mapped, so this precedes the copy's
    // submission.
    staging->unmap();
    auto encoder = device.create_command_encoder("upload");
    // The buffer is read from offset 0 each time, while row0 as the texture's y origin places the
    // chunk below the earlier ones.
    encoder.copy_buffer_to_texture({*staging, 0, pitch, rows}, {texture, level, 0, row0}, width,
                                   rows);
    auto commands = encoder.finish();
    // A failed ASSERT leaves only this helper; the calling test runs on and fails at its
    // comparison.
    ASSERT_TRUE(commands) << commands.error().text;
    ASSERT_TRUE(device.queue().submit(std::move(*commands)));
  }
}

// Repeatable bytes that differ by position and seed: seed 1 starts 7, 138. The i / 97 term breaks
// the period of 256 that i * 131 alone would have; without it bytes 0 and 256 would be equal, and
// a row misplaced by 256 bytes could go unnoticed.
std::vector<std::uint8_t> pattern(std::size_t size, unsigned seed) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = std::uint8_t((i * 131 + seed * 7 + i / 97) & 0xFF);
  return bytes;
}

TEST(GpuTexture, EveryFormatRoundTripsThroughPaddedRows) {
  GpuDevice device = make_test_device();
  // The two 16-bit normalised formats are refused unless the device has the texture_norm16
  // feature, so this test needs a device with it.
  const TextureFormat formats[] = {TextureFormat::R8Unorm,    TextureFormat::Rg8Unorm,
                                   TextureFormat::R16Unorm,   TextureFormat::Rg16Unorm,
                                   TextureFormat::Rgba8Unorm, TextureFormat::Rgba16Float};
  for (TextureFormat format : formats) {
    SCOPED_TRACE(texture_format_name(format));
    // 67 texels a row: no format's row length is a multiple of 256.
    auto texture = device.create_texture({.label = "round-trip",
                                          .width = 67,
                                          .height = 5,
                                          .format = format,
                                          .usage = TextureUsage::CopyDst | TextureUsage::CopySrc});
    ASSERT_TRUE(texture) << texture.error().text;
    auto texels = pattern(67 * 5 * bytes_per_texel(format), unsigned(format));
    // Odd bytes are the high halves of little-endian values. 0x3B clears the sign, the top
    // exponent bit and the lowest one, so the exponent is at most 14, never the 31 that marks
    // infinities and NaNs.
    if (format == TextureFormat::Rgba16Float) {
      // Keep every half float finite, so that no NaN payload can be altered on the way.
      for (std::size_t i = 1; i < texels.size(); i += 2) texels[i] &= 0x3B;
    }
    upload(device, *texture, 0, texels);
    auto back = read_texture_level(device, *texture);
    ASSERT_TRUE(back) << back.error().text;
    EXPECT_EQ(*back, texels);
  }
}

TEST(GpuTexture, CopiesReachOnlyTheirLevelAndRegion) {
  GpuDevice device = make_test_device();
  auto texture = device.create_texture({.label = "levels",
                                        .width = 8,
                                        .height = 6,
                                        .mip_level_count = 3,
                                        .usage = TextureUsage::CopyDst | TextureUsage::CopySrc});
  ASSERT_TRUE(texture);
  const auto level0 = pattern(8 * 6 * 4, 1);
  const auto level1 = pattern(4 * 3 * 4, 2);
  upload(device, *texture, 0, level0);
  upload(device, *texture, 1, level1);
  // Read after level 1 was written, so it also shows that the second upload left level 0 alone.
  EXPECT_EQ(*read_texture_level(device, *texture, 0), level0);
  EXPECT_EQ(*read_texture_level(device, *texture, 1), level1);
  // Level 2 is 2 x 1 texels. Nothing was written to it, so only its size is checked.
  EXPECT_EQ(read_texture_level(device, *texture, 2)->size(), 2u * 1 * 4);

  // A region beyond the level, and an unaligned pitch, are refused when the encoder finishes.
  auto staging = device.create_buffer(
      {.label = "s", .size = 4096, .usage = BufferUsage::MapWrite | BufferUsage::CopySrc});
  ASSERT_TRUE(staging);
  {
    auto encoder = device.create_command_encoder("outside");
    // Level 1 is 4 texels wide, and a copy 4 wide starting at x = 1 would end at 5.
    encoder.copy_buffer_to_texture({*staging, 0, 256, 4}, {*texture, 1, 1, 0}, 4, 3);
    EXPECT_FALSE(encoder.finish());
  }
  {
    auto encoder = device.create_command_encoder("unaligned");
    // 32 bytes is the tight length of 8 texels, enough to hold a row but no multiple of 256.
    encoder.copy_buffer_to_texture({*staging, 0, 32, 6}, {*texture, 0}, 8, 6);
    EXPECT_FALSE(encoder.finish());
  }
  {
    auto encoder = device.create_command_encoder("short-buffer");
    // Offset 3840 leaves 256 of the 4096 bytes, room for one padded row where six are needed.
    encoder.copy_buffer_to_texture({*staging, 3840, 256, 6}, {*texture, 0}, 8, 6);
    EXPECT_FALSE(encoder.finish());
  }
}

TEST(GpuTexture, TallLevelsReadBackInChunks) {
  // A 1 KiB buffer limit makes the read take several chunks.
  GpuDevice device = make_test_device({.label = "tiny-buffers", .limits = {0, 1024}});
  auto texture = device.create_texture({.label = "tall",
                                        .width = 3,
                                        .height = 11,
                                        .usage = TextureUsage::CopyDst | TextureUsage::CopySrc});
  ASSERT_TRUE(texture);
  const auto texels = pattern(3 * 11 * 4, 9);
  upload(device, *texture, 0, texels);
  auto back = read_texture_level(device, *texture);
  ASSERT_TRUE(back) << back.error().text;
  EXPECT_EQ(*back, texels);
}

TEST(GpuTexture, ViewsCoverTheirLevelsAndCompatibleFormatsOnly) {
  GpuDevice device = make_test_device();
  // Five levels is the full chain for 16 x 8: 16, 8, 4, 2 and 1 along the longer side.
  auto texture = device.create_texture({.label = "mipped",
                                        .width = 16,
                                        .height = 8,
                                        .mip_level_count = 5,
                                        .usage = TextureUsage::TextureBinding});
  ASSERT_TRUE(texture);
  auto whole = texture->create_view();
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->mip_level_count(), 5u);
  EXPECT_EQ(whole->object()->name, texture->object()->name) << "the whole texture needs no view";

  // Level 2 halves 16 x 8 twice to 4 x 2. Covering only part of the chain, the view needs an
  // OpenGL name of its own.
  auto level2 =
      texture->create_view({.label = "level-2", .base_mip_level = 2, .mip_level_count = 1});
  ASSERT_TRUE(level2) << level2.error().text;
  EXPECT_EQ(level2->width(), 4u);
  EXPECT_EQ(level2->height(), 2u);
  EXPECT_NE(level2->object()->name, texture->object()->name);

  auto srgb = texture->create_view({.label = "srgb", .format = TextureFormat::Rgba8UnormSrgb});
  ASSERT_TRUE(srgb) << srgb.error().text;
  EXPECT_EQ(srgb->format(), TextureFormat::Rgba8UnormSrgb);

  // Base 5 leaves no level, levels 3 to 5 would need a sixth, and Rgba16Float can only be viewed
  // as itself.
  EXPECT_FALSE(texture->create_view({.base_mip_level = 5}));
  EXPECT_FALSE(texture->create_view({.base_mip_level = 3, .mip_level_count = 3}));
  EXPECT_FALSE(texture->create_view({.format = TextureFormat::Rgba16Float}));
}

TEST(GpuTexture, AViewKeepsItsTextureAlive) {
  // With reuse off, the device does not keep released textures for later ones, so the view alone
  // has to hold this one.
  GpuDevice device = make_test_device({.label = "no-reuse", .recycle_textures = false});
  GpuTextureView view;
  {
    auto texture = device.create_texture({.label = "kept",
                                          .width = 4,
                                          .height = 4,
                                          .mip_level_count = 2,
                                          .usage = TextureUsage::TextureBinding});
    ASSERT_TRUE(texture);
    // The texture's own handle dies at the closing brace; from then on the view has the last
    // reference.
    view = *texture->create_view({.base_mip_level = 1});
  }
  EXPECT_EQ(view.texture().label(), "kept");
  EXPECT_EQ(view.width(), 2u);
}

// Whether a thread of this process carries `name`.
bool thread_named(const std::string& name) {
  // Linux lists each thread of the process as a directory here, with its name in comm. The kernel
  // keeps at most 15 characters of a name, and the 14 of rk-gpu-storage fit.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string comm;
    // getline drops the newline that ends comm, which would otherwise spoil the comparison.
    std::getline(std::ifstream(task.path() / "comm"), comm);
    if (comm == name) return true;
  }
  return false;
}

// The answer of a texture made aside, once it came (within a generous deadline).
std::optional<std::expected<GpuTexture, GpuError>> answer_of(GpuTextureRequest& request) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < give_up) {
    // take never waits, so it is polled. A failure counts as an answer too and ends the loop; only
    // the outer optional says whether one came.
    if (auto made = request.take()) return made;
    std::this_thread::yield();
  }
  return std::nullopt;
}

// Shared by the tests below, which rely on equal descriptors to get a kept texture back. upload
// and the read-back need the two copy usages.
const GpuTextureDescriptor kAside{.label = "made-aside",
                                  .width = 96,
                                  .height = 40,
                                  .mip_level_count = 3,
                                  .format = TextureFormat::Rgba8Unorm,
                                  .usage = TextureUsage::CopyDst | TextureUsage::CopySrc |
                                           TextureUsage::TextureBinding};

TEST(GpuTexture, ATextureMadeAsideComesFromTheStorageThreadAndServesAsAnyOther) {
  // With reuse off no kept texture can answer, so the request has to go to the storage thread.
  GpuDevice device = make_test_device({.label = "aside", .recycle_textures = false});
  auto request = device.create_texture_aside(kAside);
  ASSERT_TRUE(request) << request.error().text;
  auto made = answer_of(*request);
  // Two separate questions: whether an answer came in time, and whether it is a texture rather
  // than an error.
  ASSERT_TRUE(made && *made) << (made ? made->error().text : "no answer");
  EXPECT_TRUE(thread_named("rk-gpu-storage"));
  // The first take reset the channel, so the request now answers like one still pending.
  EXPECT_FALSE(request->take()) << "a texture is taken once";
  const GpuTexture& texture = **made;
  EXPECT_EQ(texture.label(), "made-aside");
  EXPECT_EQ(texture.mip_level_count(), 3u);
  // The levels are 96 x 40, 48 x 20 and 24 x 10; the level number is the seed, so texels landing
  // in the wrong level would differ.
  for (std::uint32_t level = 0; level < 3; ++level) {
    const auto texels = pattern(std::size_t(mip_level_size(96, level)) *
                                    mip_level_size(40, level) * 4, level);
    upload(device, texture, level, texels);
    EXPECT_EQ(*read_texture_level(device, texture, level), texels) << "level " << level;
  }
}

TEST(GpuTexture, ARefusedShapeIsRefusedBeforeAnythingIsMadeAside) {
  GpuDevice device = make_test_device();
  GpuTextureDescriptor wrong = kAside;
  wrong.mip_level_count = 9;  // 96 x 40 has 7 levels
  // A bad descriptor fails this call itself; no request comes back to poll.
  auto request = device.create_texture_aside(wrong);
  ASSERT_FALSE(request);
  EXPECT_NE(request.error().text.find("made-aside"), std::string::npos) << request.error().text;
}

// A request dropped after its texture was made gives it back to the device, which keeps it for
// the next texture of that shape: asked for aside again, it answers at once.
TEST(GpuTexture, ATextureMadeAsideForNobodyIsKeptForTheNext) {
  GpuDevice device = make_test_device({.label = "aside-reuse"});
  {
    auto dropped = device.create_texture_aside(kAside);
    GpuTextureDescriptor other = kAside;
    // A different shape, so that each of the two textures is kept under its own and neither can
    // serve for the other.
    other.width = 8;
    auto later = device.create_texture_aside(other);
    ASSERT_TRUE(dropped && later);
    // The thread answers in order: once the later one came, so had the first.
    const auto later_made = answer_of(*later);
    ASSERT_TRUE(later_made && *later_made);
    // Nothing has been given back yet: later_made holds one texture, and the other's name still
    // waits unread in the dropped request's channel.
    EXPECT_EQ(device.recycled_texture_count(), 0u);
  }
  // Leaving the scope returned both: later_made released its handle, and the untaken request's
  // state received the waiting name, adopted it and let it go.
  EXPECT_EQ(device.recycled_texture_count(), 2u);
  auto again = device.create_texture_aside(kAside);
  ASSERT_TRUE(again);
  // A single take without polling is enough, because create_texture_aside found the kept texture
  // and stored it as ready.
  auto made = again->take();
  ASSERT_TRUE(made && *made) << "a kept texture answers at once";
  // The 96-wide texture is in use again, so only the 8-wide one is still kept.
  EXPECT_EQ(device.recycled_texture_count(), 1u);
}

}  // namespace
}  // namespace rk::platform
