/*
 * Lays out the About content top to bottom in the current toolkit window, so a GUI frame must be
 * running and its context current. Each text line is measured with the font it is drawn in, the
 * cursor is moved right by half the spare width, and the text follows at that cursor. The cursor
 * is the only state the helpers share, which is why centring must come directly before the item it
 * is for. The credits are rebuilt on each call and formatted into one line per library. The one
 * thing passed back to the caller is a click on the link, through the callback.
 */
#include "rk-app/dialogs/about_body.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "rk-app/dialogs/dialog_text.h"
#include "rk-ui/extra_widgets.h"
#include "rk-ui/ui_context.h"
#include "rk-ui/widget_support.h"

namespace rk::app {

namespace {

using rk::ui::Colour;
using rk::ui::FontFamily;
using rk::ui::FontId;

// Sets the cursor so that an item `width` wide is centred in the region.
void centre_next(float width) {
  const float avail = ImGui::GetContentRegionAvail().x;
  // With 300 points available, a 100-point item moves right by (300 - 100) / 2 = 100. An item
  // wider than the region would give a negative shift, so the clamp leaves it at the cursor.
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max((avail - width) / 2, 0.0f));
}

void centred_text(std::string_view text, FontId font, Colour colour) {
  ImFont* f = rk::ui::UiContext::current().font(font);
  // Measuring and drawing must use the same font and size, or the line would sit off centre.
  centre_next(rk::ui::text_size(f, font.size, text).x);
  sized_text(text, font.size, colour, font.family);
}

}  // namespace

std::vector<LibraryCredit> library_credits() {
  return {
      {"libheif",
       "\xC2\xA9 2017\xE2\x80\x93"
       "2023 struktur AG, Dirk Farin (GNU LGPL v3)"},
      {"libde265",
       "\xC2\xA9 2013\xE2\x80\x93"
       "2023 struktur AG, Dirk Farin (GNU LGPL v3)"},
      {"dav1d",
       "\xC2\xA9 2018\xE2\x80\x93"
       "2023 VideoLAN and dav1d authors (BSD-2-Clause)"},
      {"FFmpeg",
       "\xC2\xA9 2000\xE2\x80\x93"
       "2023 the FFmpeg developers (GNU LGPL v2.1)"},
  };
}

std::string build_line() {
  return fmt::format("Build {} \xC2\xB7 {}", kBuildNumber, kBuildArchitecture);
}

void about_body(const rk::ui::Palette& palette, const rk::ui::UiTexture* about_icon,
                void (*open_address)(const char* address)) {
  rk::ui::UiContext& ui = rk::ui::UiContext::current();
  const FontId body = ui.style().font(rk::ui::TextStyle::Body);
  const FontId heading = ui.style().font(rk::ui::TextStyle::Heading);
  vertical_space(20);
  // Without an icon, or with an empty texture, the picture's 100 points are not reserved and the
  // texts move up.
  if (about_icon && *about_icon) {
    centre_next(100);
    ImGui::Image(about_icon->id(), ImVec2(100, 100));
  }
  vertical_space(12);
  centred_text("Lumora Viewer", heading, palette.text);
  vertical_space(2);
  centred_text(kVersionLine, body, palette.text);
  vertical_space(1);
  centred_text(build_line(), FontId{11}, palette.text_weak);
  vertical_space(10);
  centred_text("An ultra-fast image and video viewer", body, palette.text);
  vertical_space(8);
  centred_text("Made by the Lumora Viewer developers", body, palette.text);
  vertical_space(12);
  {
    ImFont* f = ui.font(body);
    centre_next(rk::ui::text_size(f, body.size, kWebSiteHost).x);
    // Only a pointer's click opens the link: the toolkit gives a fresh window's only item the
    // keyboard focus, and Enter or Space would then open the browser unasked.
    const bool clicked = rk::ui::hyperlink(palette, kWebSiteHost).clicked &&
                         ImGui::IsMouseReleased(ImGuiMouseButton_Left);
    // A null callback is allowed: the link is still drawn, but a click on it does nothing.
    if (clicked && open_address) open_address(kWebSiteAddress);
  }
  const std::vector<LibraryCredit> credits = library_credits();
  if (!credits.empty()) {
    vertical_space(16);
    ImGui::Separator();
    vertical_space(8);
    centred_text("Bundled libraries", FontId{11.5f}, palette.text_weak);
    vertical_space(3);
    for (const LibraryCredit& credit : credits) {
      centred_text(fmt::format("{}, {}", credit.name, credit.credit), FontId{10.5f},
                   palette.text_weak);
    }
    vertical_space(5);
    centred_text("Full license texts are in the licenses folder next to the app.", FontId{10.5f},
                 palette.text_weak);
  }
}

}  // namespace rk::app
