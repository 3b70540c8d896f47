// The upload in parts: steps of a small budget build the very texture the whole upload builds,
// every level of it; through the renderer the slot shows nothing new until the last step, a
// picture on screen stays there meanwhile, and an unfinished upload can be given up.
#include "rk-render/partwise_upload.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "rk-render/render_test_support.h"

namespace rk::render {
namespace {

using platform::TextureFormat;
using test::pixel_at;
using test::random_rgba;
using test::render_frame;
using test::solid_pixels;

// Runs an upload in parts to its end; the texture and the number of steps it took.
std::pair<UploadedTexture, int> upload_in_parts(test::UploadGpu& gpu, const PictureUpload& picture,
                                                bool mips, std::uint64_t budget) {
  auto upload = PartwiseUpload::start(gpu.device, picture, mips ? &gpu.mips : nullptr, nullptr,
                                      true);
  EXPECT_TRUE(upload) << upload.error().text;
  for (int steps = 1; steps < 100'000; ++steps) {
    auto done = upload->step(gpu.device, gpu.pipelines.image_layout, gpu.ring, 1.0f, picture,
                             budget);
    EXPECT_TRUE(done) << done.error().text;
    if (!done) break;
    if (*done) return {std::move(**done), steps};
    if (upload->waited()) gpu.device.poll(platform::PollMode::Wait);
  }
  ADD_FAILURE() << "the upload never finished";
  std::abort();
}

decode::ColourTransform curve() {
  decode::ColourTransform colour;
  colour.needs_conversion = true;
  colour.trc = {2.2f, 1, 0, 0, 0, 0, 0};
  return colour;
}

TEST(PartwiseUpload, StepsBuildTheTextureTheWholeUploadBuildsLevelByLevel) {
  struct Case {
    const char* what;
    std::uint32_t width, height;
    bool is_f16;
    decode::ColourTransform colour;
    std::uint32_t max_side;  // the device's texture limit; 0 for the context's
    std::uint64_t budget;
  };
  const Case cases[] = {
      {"8-bit, one row a step", 37, 23, false, {}, 0, 64},
      {"8-bit, several rows and bands a step", 64, 45, false, {}, 0, 2000},
      {"half floats", 19, 31, true, {}, 0, 300},
      {"a parametric curve: no mips", 30, 20, false, curve(), 0, 300},
      {"shrunk to the device's limit", 40, 9, false, {}, 16, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::UploadGpu gpu({.label = "parts", .limits = {c.max_side, 0}});
    std::vector<std::uint8_t> pixels = random_rgba(c.width, c.height, 3);
    if (c.is_f16) {  // the same noise in half floats, up to about 7 times SDR white
      std::vector<float> values(pixels.size());
      for (std::size_t i = 0; i < values.size(); ++i) values[i] = float(pixels[i]) / 37.0f;
      pixels = test::half_bytes(values);
    }
    const PictureUpload picture{pixels, c.width, c.height, c.colour, c.is_f16};
    const UploadedTexture whole = gpu.upload(pixels, c.width, c.height, c.is_f16, true, c.colour);
    const auto [parts, steps] = upload_in_parts(gpu, picture, true, c.budget);
    EXPECT_GT(steps, 2) << "the budget should have split the work";
    EXPECT_EQ(parts.transfer_mode, whole.transfer_mode);
    EXPECT_EQ(parts.shrunk, whole.shrunk);
    ASSERT_EQ(parts.texture.width(), whole.texture.width());
    ASSERT_EQ(parts.texture.height(), whole.texture.height());
    ASSERT_EQ(parts.texture.mip_level_count(), whole.texture.mip_level_count());
    for (std::uint32_t level = 0; level < whole.texture.mip_level_count(); ++level) {
      EXPECT_EQ(*platform::read_texture_level(gpu.device, parts.texture, level),
                *platform::read_texture_level(gpu.device, whole.texture, level))
          << "level " << level;
    }
  }
}

// A texture of at least kAsideTextureBytes is made on the storage thread: the upload waits for
// it without copying anything, then fills it.
TEST(PartwiseUpload, ALargeTextureIsMadeAsideAndThenFilled) {
  test::UploadGpu gpu({.label = "aside", .recycle_textures = false});
  const std::uint32_t side = 2048;  // 16 MiB of RGBA8
  const auto pixels = random_rgba(side, side, 9);
  const PictureUpload picture{pixels, side, side};
  auto upload = PartwiseUpload::start(gpu.device, picture, nullptr, nullptr, true);
  ASSERT_TRUE(upload);
  EXPECT_TRUE(upload->making_storage());
  const auto created = gpu.ring.created_buffer_count();
  std::optional<UploadedTexture> done;
  while (!done) {
    const bool making = upload->making_storage();
    auto step = upload->step(gpu.device, gpu.pipelines.image_layout, gpu.ring, 1.0f, picture,
                             kUploadStepBytes);
    ASSERT_TRUE(step) << step.error().text;
    if (*step) done = std::move(**step);
    if (making && upload->making_storage()) {
      EXPECT_TRUE(upload->waited());
      EXPECT_EQ(gpu.ring.created_buffer_count(), created) << "rows copied before the texture";
    }
  }
  EXPECT_EQ(*platform::read_texture_level(gpu.device, done->texture, 0), pixels);
}

SlotIdentity id(std::uint64_t item) { return {item, 1, FitMode::Original}; }

// Partial, or Waiting while the GPU runs the last step's work.
bool unfinished(UploadProgress progress) {
  return progress == UploadProgress::Partial || progress == UploadProgress::Waiting;
}

struct PartsRenderer {
  static constexpr std::uint32_t kSize = 16;
  test::OffscreenRenderer r = [] {
    auto made = test::offscreen_renderer(kSize, kSize);
    made->reset_ring(2);
    made->set_upload_step_bytes(256);  // a few rows of a 16-pixel picture a step
    return made;
  }();

  UploadProgress step(std::size_t slot, const std::vector<std::uint8_t>& pixels,
                      std::uint64_t item) {
    return r->upload_slot_step(slot, pixels, kSize, kSize, {}, false, 1.0f, true, id(item));
  }
  std::array<std::uint8_t, 4> shown() {
    return pixel_at(render_frame(*r), kSize, kSize / 2, kSize / 2);
  }
};

TEST(RendererUploadInParts, ASlotShowsItsPictureOnlyOnceTheLastStepIsDone) {
  PartsRenderer f;
  const auto red = solid_pixels(16, 16, {255, 0, 0, 255});
  int steps = 0;
  UploadProgress progress = UploadProgress::Partial;
  while (unfinished(progress)) {
    progress = f.step(1, red, 7);
    ++steps;
    if (unfinished(progress)) {
      EXPECT_FALSE(f.r->present_slot(1, id(7))) << "step " << steps;
      EXPECT_EQ(f.r->unfinished_slot_uploads(), 1u);
    }
  }
  EXPECT_EQ(progress, UploadProgress::Done);
  EXPECT_GT(steps, 3);
  EXPECT_EQ(f.r->unfinished_slot_uploads(), 0u);
  ASSERT_TRUE(f.r->present_slot(1, id(7)));
  EXPECT_EQ(f.shown(), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  // The same texture as the whole upload makes, levels included.
  ASSERT_TRUE(f.r->upload_slot(0, red, 16, 16, {}, false, 1.0f, true, id(8)));
  const auto& parts = f.r->ring_slot(1)->texture;
  const auto& whole = f.r->ring_slot(0)->texture;
  ASSERT_EQ(parts.mip_level_count(), 5u);
  for (std::uint32_t level = 0; level < 5; ++level) {
    EXPECT_EQ(*platform::read_texture_level(f.r->device(), parts, level),
              *platform::read_texture_level(f.r->device(), whole, level));
  }
}

// The sharp picture of a preview goes into the preview's slot in parts: the preview stays on
// screen, and presentable, until the last step replaces it.
TEST(RendererUploadInParts, ThePictureOnScreenStaysUntilItsReplacementIsComplete) {
  PartsRenderer f;
  ASSERT_TRUE(f.r->upload_slot(0, solid_pixels(16, 16, {0, 0, 255, 255}), 16, 16, {}, false, 1.0f,
                               false, id(3)));
  ASSERT_TRUE(f.r->present_slot(0, id(3)));
  const auto green = solid_pixels(16, 16, {0, 255, 0, 255});
  ASSERT_EQ(f.step(0, green, 3), UploadProgress::Partial);
  EXPECT_EQ(f.shown(), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
  EXPECT_TRUE(f.r->present_slot(0, id(3)));
  while (unfinished(f.step(0, green, 3))) {
    EXPECT_EQ(f.shown(), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
  }
  EXPECT_TRUE(f.r->present_slot(0, id(3)));
  EXPECT_EQ(f.shown(), (std::array<std::uint8_t, 4>{0, 255, 0, 255}));

  // Off screen too, a preview stays presentable while its sharp picture goes in.
  ASSERT_TRUE(f.r->upload_slot(1, solid_pixels(16, 16, {0, 0, 255, 255}), 16, 16, {}, false, 1.0f,
                               false, id(4)));
  ASSERT_EQ(f.step(1, green, 4), UploadProgress::Partial);
  ASSERT_TRUE(f.r->present_slot(1, id(4)));
  EXPECT_EQ(f.shown(), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
}

// Given up, by the engine or by a new ring, an unfinished upload leaves nothing behind; another
// picture for the slot starts over, and uploads into other slots go on meanwhile.
TEST(RendererUploadInParts, AnUnfinishedUploadIsGivenUpOrStartedOver) {
  PartsRenderer f;
  const auto red = solid_pixels(16, 16, {255, 0, 0, 255});
  const auto cyan = solid_pixels(16, 16, {0, 255, 255, 255});
  ASSERT_EQ(f.step(0, red, 1), UploadProgress::Partial);
  ASSERT_EQ(f.step(1, cyan, 2), UploadProgress::Partial);
  EXPECT_EQ(f.r->unfinished_slot_uploads(), 2u);
  f.r->drop_slot_upload(0);
  EXPECT_EQ(f.r->unfinished_slot_uploads(), 1u);
  EXPECT_FALSE(f.r->ring_slot(0));

  // Slot 1 gets another item's picture: it starts over and ends with that one.
  ASSERT_EQ(f.step(1, red, 5), UploadProgress::Partial);
  UploadProgress progress = UploadProgress::Partial;
  while (unfinished(progress)) progress = f.step(1, red, 5);
  ASSERT_EQ(progress, UploadProgress::Done);
  EXPECT_FALSE(f.r->present_slot(1, id(2)));
  ASSERT_TRUE(f.r->present_slot(1, id(5)));
  EXPECT_EQ(f.shown(), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));

  ASSERT_EQ(f.step(0, cyan, 6), UploadProgress::Partial);
  f.r->reset_ring(2);
  EXPECT_EQ(f.r->unfinished_slot_uploads(), 0u);
  ASSERT_EQ(f.step(1, cyan, 6), UploadProgress::Partial);
  f.r->remap_ring(2, std::vector<std::pair<std::size_t, std::size_t>>{{1, 0}});
  EXPECT_EQ(f.r->unfinished_slot_uploads(), 0u);
  EXPECT_EQ(f.r->upload_slot_step(2, cyan, 16, 16, {}, false, 1.0f, true, id(6)),
            UploadProgress::Refused);
}

}  // namespace
}  // namespace rk::render
