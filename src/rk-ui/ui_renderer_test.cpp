// The GUI renderer through EGL with the pixels read back: premultiplied sRGB colours come out as
// they went in, translucent ones too; scissors cut; textures tint; paint callbacks draw in order.
#include "rk-ui/ui_renderer.h"

#include <gtest/gtest.h>

#include "rk-platform/gpu_readback.h"
#include "rk-ui/colour.h"
#include "rk-ui/style.h"
#include "rk-ui/ui_context.h"
#include "support/gpu_context.h"

namespace rk::ui {
namespace {

using platform::TextureFormat;
using platform::TextureUsage;

struct Fixture {
  platform::GpuDevice device = rk::testing::make_test_device();
  UiRenderer renderer = std::move(*UiRenderer::create(device));
  UiContext ui;

  platform::GpuTexture target(std::uint32_t w, std::uint32_t h) {
    return *device.create_texture({.label = "ui-target",
                                   .width = w,
                                   .height = h,
                                   .format = TextureFormat::Rgba8Unorm,
                                   .usage = TextureUsage::RenderAttachment | TextureUsage::CopySrc |
                                            TextureUsage::TextureBinding});
  }

  // One frame of `draw` over a w x h pixel target; the target's bytes.
  template <typename Draw>
  std::vector<std::uint8_t> render(std::uint32_t w, std::uint32_t h, float ppp, Draw draw) {
    ui.begin_frame({.width = float(w), .height = float(h), .pixels_per_point = ppp});
    ImDrawList* list = ImGui::GetForegroundDrawList();
    draw(list);
    FrameOutput out = ui.end_frame();
    auto texture = target(w, h);
    auto view = *texture.create_view({.format = TextureFormat::Rgba8UnormSrgb});
    auto rendered = renderer.render(out, ui.textures(), {.view = view});
    EXPECT_TRUE(rendered) << (rendered ? "" : rendered.error().text);
    return *platform::read_texture_level(device, texture);
  }
};

Colour at(const std::vector<std::uint8_t>& px, std::uint32_t w, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = px.data() + (std::size_t(y) * w + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

void expect_near(Colour got, Colour want, int tolerance = 1) {
  EXPECT_NEAR(got.r, want.r, tolerance);
  EXPECT_NEAR(got.g, want.g, tolerance);
  EXPECT_NEAR(got.b, want.b, tolerance);
  EXPECT_NEAR(got.a, want.a, tolerance);
}

TEST(UiRenderer, PremultipliedColoursComeOutAsTheyWentIn) {
  Fixture f;
  const Colour colours[] = {Colour::hex(0xC8C8C8), Colour{196, 54, 13, 140}, Colour{66, 66, 66, 14},
                            Colour::hex(0xFF4915)};
  auto px = f.render(40, 10, 1.0f, [&](ImDrawList* list) {
    for (int i = 0; i < 4; ++i) {
      list->AddRectFilled(ImVec2(float(i) * 10, 0), ImVec2(float(i) * 10 + 10, 10),
                          colours[i].packed());
    }
  });
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    expect_near(at(px, 40, std::uint32_t(i * 10 + 5), 5), colours[i]);
  }
}

TEST(UiRenderer, TranslucentColoursBlendInLinearLight) {
  Fixture f;
  // The selection colour over opaque #202020: the result is the linear-light "over".
  const Colour bg = Colour::hex(0x202020), selection{196, 54, 13, 140};
  auto px = f.render(10, 10, 1.0f, [&](ImDrawList* list) {
    list->AddRectFilled(ImVec2(0, 0), ImVec2(10, 10), bg.packed());
    list->AddRectFilled(ImVec2(0, 0), ImVec2(10, 10), selection.packed());
  });
  const auto over = [&](std::uint8_t s, std::uint8_t d) {
    return linear_to_srgb_byte(srgb_byte_to_linear(s) +
                               srgb_byte_to_linear(d) * (1.0f - 140.0f / 255.0f));
  };
  expect_near(at(px, 10, 5, 5), Colour{over(196, 0x20), over(54, 0x20), over(13, 0x20), 255});
}

TEST(UiRenderer, PointsMapToPixelsAndClipRectanglesCut) {
  Fixture f;
  auto px = f.render(20, 20, 2.0f, [&](ImDrawList* list) {
    list->PushClipRect(ImVec2(0, 0), ImVec2(5, 10));
    list->AddRectFilled(ImVec2(0, 0), ImVec2(10, 10), Colour::hex(0x00FF00).packed());
    list->PopClipRect();
  });
  expect_near(at(px, 20, 9, 10), Colour::hex(0x00FF00));
  expect_near(at(px, 20, 10, 10), kTransparent);
  expect_near(at(px, 20, 9, 19), Colour::hex(0x00FF00));
}

TEST(UiRenderer, AnImageIsTintedByItsVertexColour) {
  Fixture f;
  // A coverage texture: left texel full, right texel half.
  std::vector<std::uint8_t> pixels = {255, 255, 255, 255, 128, 128, 128, 128};
  UiTexture texture =
      f.ui.textures().add("test", 2, 1, pixels, {.linear_filter = false, .srgb = false});
  const Colour tint = Colour::hex(0xFF4915);
  auto px = f.render(20, 10, 1.0f, [&](ImDrawList* list) {
    list->AddImage(texture.id(), ImVec2(0, 0), ImVec2(20, 10), ImVec2(0, 0), ImVec2(1, 1),
                   tint.packed());
  });
  expect_near(at(px, 20, 5, 5), tint);
  // Half coverage: the tint premultiplied by 128 / 255 in linear light.
  expect_near(at(px, 20, 15, 5), premultiplied(tint.r, tint.g, tint.b, 128));
  // Textures reach the device when drawn (no text was, so the font atlas is not there) and
  // leave it with their last handle.
  EXPECT_EQ(f.renderer.texture_count(), 1u);
  texture = {};
  f.render(4, 4, 1.0f, [](ImDrawList*) {});
  EXPECT_EQ(f.renderer.texture_count(), 0u);
}

TEST(UiRenderer, TheToolkitsTransparentFringeAddsNoLight) {
  Fixture f;
  // An anti-aliased circle: its fringe vertices keep their colour at alpha 0, which must not
  // brighten the edge beyond its coverage.
  auto px = f.render(40, 40, 1.0f, [&](ImDrawList* list) {
    list->AddCircleFilled(ImVec2(20, 20), 15, kWhite.packed(), 48);
  });
  for (std::uint32_t y = 0; y < 40; ++y) {
    for (std::uint32_t x = 0; x < 40; ++x) {
      const Colour c = at(px, 40, x, y);
      EXPECT_LE(srgb_byte_to_linear(c.r), float(c.a) / 255.0f + 0.01f) << x << "," << y;
    }
  }
}

}  // namespace
}  // namespace rk::ui
