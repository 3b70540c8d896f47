/*
 * Draws a centred card with a title, an optional picture, a name and an Open row. draw_door_card
 * measures the texts and fetches the picture's texture, door_card_layout turns these into sizes
 * and a position by plain arithmetic, and door_card_body paints inside the panel window with them.
 * A click on Open runs nothing here; it appends a command for the caller to carry out. The layout
 * estimates the height before the body is drawn, so spacing changed in one must be changed in the
 * other.
 */
#include "rk-app/overlay/door_card.h"

#include <algorithm>
#include <vector>

#include "rk-app-core/engine/door_picture.h"
#include "rk-app/overlay/overlay_commands.h"
#include "rk-app/overlay/panel_placement.h"
#include "rk-ui/colour.h"
#include "rk-ui/panel_header.h"
#include "rk-ui/panel_paint.h"
#include "rk-ui/panel_text.h"
#include "rk-ui/shortcut_chips.h"
#include "rk-ui/ui_context.h"
#include "rk-ui/widget_support.h"

namespace rk::app {

namespace {

// kTextEstimate stands for the body's height without the name and the picture. The title, gaps and
// Open row of door_card_body add up to 34 + 16 + 12 + 34 + 16 = 112, before the divider.
constexpr float kMinCard = 216, kMaxCard = 340, kArtCap = 162, kTextEstimate = 113;
constexpr ui::FontId kNameFont{15.0f, ui::FontFamily::Proportional};
constexpr ui::FontId kKindFont{13.5f, ui::FontFamily::Semibold};

float width_of(std::string_view text, ui::FontId font) {
  return ui::panel_label(text, font, ui::kWhite).size.x;
}

}  // namespace

std::optional<DoorArt> door_art_texture() {
  const std::optional<rk::decode::DecodedImage>& picture = door_picture();
  if (!picture) return std::nullopt;
  ui::UiContext& ui = ui::UiContext::current();
  const ImGuiID key = ImHashStr(kDoorArtName);
  const ui::UiTexture* texture = ui.data().get<ui::UiTexture>(key);
  // The upload happens on the first call only; later frames find the texture under its key. The
  // pixels are copied because premultiplying works in place and the decoded picture is const.
  if (!texture) {
    std::vector<std::uint8_t> pixels(picture->pixels.begin(), picture->pixels.end());
    ui::premultiply_pixels(pixels);
    texture = &ui.data().insert(
        key, ui.textures().add(kDoorArtName, picture->width, picture->height, std::move(pixels)));
  }
  return DoorArt{*texture, picture->width, picture->height};
}

DoorCardLayout door_card_layout(float name_width, float kind_width, float name_row,
                                const ImRect& screen, float top_inset,
                                std::optional<std::pair<std::uint32_t, std::uint32_t>> art_pixels,
                                float pixels_per_point) {
  DoorCardLayout l;
  // A name 200 wide asks for 232; one 500 wide is held at 340 and shortened in the body. A narrow
  // screen lowers the width further, but never below kMinCard, even if the screen is narrower than
  // that.
  l.card_width =
      std::min(std::clamp(std::max(name_width + 32, kind_width + 28), kMinCard, kMaxCard),
               std::max(kMinCard, screen.GetWidth() - 48));
  const float estimate = name_row + kTextEstimate;
  // The height left between margins of 24 below the top inset and above the screen's bottom. It
  // can be negative on a tiny screen, hence the floors further down.
  const float available = (screen.Max.y - 24) - (screen.Min.y + top_inset + 24);
  l.card_height = estimate;
  if (art_pixels) {
    const auto [w, h] = *art_pixels;
    const float aspect = float(w) / float(std::max(h, 1u));
    const float natural = std::min(float(w) / pixels_per_point, kArtCap);
    // The picture's width is the least of its own size, the card's inner width and the free height
    // turned into a width by the aspect. For 400x200 pixels at scale 2, a 232 card, a name row of
    // 18 and 180 available, these are 162, 200 and (180 - 131 - 12) * 2 = 74, so it is drawn 74 by
    // 37.
    const float aw = std::max(0.0f, std::min({natural, l.card_width - 32,
                                              std::max(0.0f, available - estimate - 12) * aspect}));
    // Leaves out a picture too small to be of use. It also guards the division: a picture of zero
    // width has aspect 0 and never gets here.
    if (aw > 32) {
      l.show_art = true;
      l.art_size = ImVec2(aw, aw / aspect);
      l.card_height += l.art_size.y + 12;
    }
  }
  l.position = ImVec2((screen.Min.x + screen.Max.x) / 2 - l.card_width / 2,
                      (screen.Min.y + top_inset + screen.Max.y) / 2 - l.card_height / 2);
  l.max_height = std::max(available, 120.0f);
  return l;
}

ImRect door_card_body(const DoorCard& card, float card_width, const DoorCardLayout& layout,
                      const std::optional<DoorArt>& art, const ui::Palette& palette,
                      ui::PanelCommands& commands) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  ImDrawList* list = window->DrawList;
  // With no vertical spacing, the gaps are exactly the ones added to y by hand. It is popped at
  // the end, so a return in between would leave it on ImGui's stack.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
  const ImVec2 start = ImGui::GetCursorScreenPos();

  // Title row.
  const ImRect title(start, ImVec2(start.x + card_width, start.y + 34));
  ImGui::ItemSize(title.GetSize());
  ImGui::ItemAdd(title, ImGui::GetID("door_title"));
  const ui::LaidOutText kind = ui::panel_label(card.kind_label, kKindFont, palette.text);
  ui::paint_laid_out(
      list,
      ImVec2(title.GetCenter().x - kind.size.x / 2, ui::text_top(title.GetCenter().y, kind.size.y)),
      kind);
  ui::panel_divider(palette.dark);

  // The column, 16 in from every side, its items centred.
  const float inner = card_width - 32;
  // From here y is advanced by hand, since painting on the draw list does not move ImGui's cursor.
  float y = ImGui::GetCursorScreenPos().y + 16;
  const float cx = start.x + card_width / 2;
  if (layout.show_art && art) {
    const ImVec2 min(cx - layout.art_size.x / 2, y);
    list->AddImage(art->texture.id(), min,
                   ImVec2(min.x + layout.art_size.x, min.y + layout.art_size.y));
    y += layout.art_size.y + 12;
  }
  const ui::LaidOutText name =
      ui::elide_middle(card.name, kNameFont, palette.text, std::max(card_width - 32, 80.0f));
  ui::paint_laid_out(list, ImVec2(cx - name.size.x / 2, y), name);
  y += name.size.y + 12;

  const float row_w = ui::action_row_width("Open", card.open_keys);
  const ImRect row(ImVec2(cx - row_w / 2, y), ImVec2(cx + row_w / 2, y + 34));
  ImGui::SetCursorScreenPos(row.Min);
  // Takes the input for the row painted afterwards. The hover query must follow directly, as it
  // refers to the last item submitted.
  const bool pressed = ImGui::InvisibleButton("door_open", row.GetSize());
  const bool hovered = ImGui::IsItemHovered();
  ui::draw_action_row(list, row, palette, ui::Icon::ArchiveFile, "Open", card.open_keys,
                      hovered ? palette.control_hover : palette.control, 1.0f);
  if (ui::panel_click(row, pressed, hovered))
    commands.push_back(panel_command(PanelKind::PressPlay));
  y = row.Max.y + 16;
  // The block keeps the card's width even when its items are narrower.
  ImGui::SetCursorScreenPos(ImVec2(start.x, y));
  // Submitting an item after moving the cursor makes the window count the space down to y, bottom
  // padding included.
  ImGui::Dummy(ImVec2(std::max(inner, 0.0f) + 32, 0));
  ImGui::PopStyleVar();
  return ImRect(start, ImVec2(start.x + card_width, y));
}

void draw_door_card(const DoorCard& card, float top_inset, std::uint8_t panel_alpha,
                    const ui::Palette& palette, ui::PanelCommands& commands) {
  ui::UiContext& ui = ui::UiContext::current();
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  const ImRect screen(viewport->Pos, ImVec2(viewport->Pos.x + viewport->Size.x,
                                            viewport->Pos.y + viewport->Size.y));
  const std::optional<DoorArt> art = door_art_texture();
  std::optional<std::pair<std::uint32_t, std::uint32_t>> pixels;
  if (art) pixels = std::pair(art->width, art->height);
  const float row = ui::text_size(ui.font(kNameFont), kNameFont.size, "").y;
  const DoorCardLayout layout =
      door_card_layout(width_of(card.name, kNameFont), width_of(card.kind_label, kKindFont), row,
                       screen, top_inset, pixels, ui.pixels_per_point());
  PanelWindow window{.id = kDoorCardId,
                     .anchor = layout.position,
                     .width = layout.card_width,
                     .max_height = layout.max_height,
                     .fill = panel_fill(palette.dark, panel_alpha),
                     .border = panel_border(palette.dark)};
  // The lambda holds references to locals of this function, so it must not be kept beyond the
  // call.
  panel_window(window, [&] {
    return door_card_body(card, layout.card_width, layout, art, palette, commands);
  });
}

}  // namespace rk::app
