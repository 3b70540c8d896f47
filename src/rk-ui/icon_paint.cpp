/*
 * Draws icons from textures shared through the context. Both paint_icon and icon_image turn a size
 * in points into whole pixels with icon_pixels, then fetch the texture from icon_texture, which
 * rasterises only when the store has none under that key. The tint is applied at drawing time and
 * so takes no part in the key.
 */
#include "icon_paint.h"

#include <cmath>

#include "rk-ui/icon_raster.h"

namespace rk::ui {

namespace {

// Both values are widened to 32 bits so the hashed array has no padding, and the name as seed sets
// these keys apart from other data in the store.
ImGuiID cache_key(Icon icon, std::uint32_t px) {
  const std::uint32_t key[2] = {std::uint32_t(icon), px};
  return ImHashData(key, sizeof key, ImHashStr("rk_ui_icon"));
}

}  // namespace

std::uint32_t icon_pixels(float points, float ppp) {
  const float px = std::floor(points * ppp + 0.5f);
  // Checked before the cast, because converting a negative or non-finite float to unsigned is
  // undefined. Infinity also gives 1, and finite sizes stop at 4096.
  if (!std::isfinite(px) || px < 1.0f) return 1;
  return std::uint32_t(std::min(px, 4096.0f));
}

UiTexture icon_texture(UiContext& context, Icon icon, std::uint32_t px) {
  const ImGuiID key = cache_key(icon, px);
  if (UiTexture* cached = context.data().get<UiTexture>(key)) return *cached;
  UiTexture texture =
      context.textures().add("rk_ui_icon", px, px, rasterise_icon_svg(icon_svg(icon), px),
                             {.linear_filter = true, .srgb = false, .coverage = true});
  return context.data().insert(key, std::move(texture));
}

void paint_icon(ImDrawList* list, const ImRect& rect, Icon icon, Colour tint, bool mirrored) {
  UiContext& context = UiContext::current();
  const float ppp = context.pixels_per_point();
  const std::uint32_t px = icon_pixels(std::max(rect.GetWidth(), rect.GetHeight()), ppp);
  // The side is worked back from whole pixels, so one texel covers one device pixel: 15 points at
  // 1.5 become 23 pixels, drawn 15.33 points wide.
  const float side = float(px) / ppp;
  const ImVec2 min(std::floor(rect.Min.x * ppp + 0.5f) / ppp,
                   std::floor(rect.Min.y * ppp + 0.5f) / ppp);
  const UiTexture texture = icon_texture(context, icon, px);
  const ImVec2 uv0 = mirrored ? ImVec2(1, 0) : ImVec2(0, 0);
  const ImVec2 uv1 = mirrored ? ImVec2(0, 1) : ImVec2(1, 1);
  list->AddImage(texture.id(), min, ImVec2(min.x + side, min.y + side), uv0, uv1, tint.packed());
}

Response icon_image(const Palette& palette, Icon icon, float size, IconTone tone) {
  UiContext& context = UiContext::current();
  const UiTexture texture =
      icon_texture(context, icon, icon_pixels(size, context.pixels_per_point()));
  const Colour tint = icon_tone_colour(palette, tone);
  ImGui::Image(texture.id(), ImVec2(size, size), ImVec2(0, 0), ImVec2(1, 1),
               ImGui::ColorConvertU32ToFloat4(tint.packed()));
  // These queries describe the last item submitted, so no other widget may come between the image
  // and them.
  return {.rect = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()),
          .id = ImGui::GetItemID(),
          .hovered = ImGui::IsItemHovered(),
          .clicked = ImGui::IsItemClicked(),
          .changed = false};
}

}  // namespace rk::ui
