#pragma once
// The door card: shown while the current item is an archive file of the listed folder, centred
// below the toolbar. It names the archive ("{} Archive" and the file name), shows the door art
// and offers an "Open" row with the shortcut of play_pause; a click appends PressPlay, which
// opens the archive.
//
// Inside a GUI pass on its thread.

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <optional>

#include "rk-app/overlay/overlay_frame.h"
#include "rk-ui/palette.h"
#include "rk-ui/panel_command.h"
#include "rk-ui/texture_registry.h"

namespace rk::app {

inline constexpr const char* kDoorCardId = "rk_door_card";

// The door art as a GUI texture and its size in pixels.
struct DoorArt {
  ui::UiTexture texture;
  std::uint32_t width = 0, height = 0;
};

inline constexpr const char* kDoorArtName = "rk_door_art";

// The door picture as a texture of the current GUI context, named "rk_door_art": made on first
// use and kept in the context's store. None when the picture did not decode; the card is drawn
// without art then.
std::optional<DoorArt> door_art_texture();

// Where the card goes and how large its parts are.
struct DoorCardLayout {
  float card_width = 0;
  bool show_art = false;
  ImVec2 art_size{0, 0};
  float card_height = 0;  // the estimate that centres it
  ImVec2 position{0, 0};  // its top-left corner
  float max_height = 0;
};

// name_width: the name at 15 points; kind_width: the kind label at 13.5 points semibold;
// name_row: the row height of the 15-point font; art: the art's pixel size, when there is art.
DoorCardLayout door_card_layout(float name_width, float kind_width, float name_row,
                                const ImRect& screen, float top_inset,
                                std::optional<std::pair<std::uint32_t, std::uint32_t>> art_pixels,
                                float pixels_per_point);

// The card window with its chrome and body.
void draw_door_card(const DoorCard& card, float top_inset, std::uint8_t panel_alpha,
                    const ui::Palette& palette, ui::PanelCommands& commands);

// The inside: title row, divider, and the centred column of art, name and "Open" row. Answers
// the final rectangle.
ImRect door_card_body(const DoorCard& card, float card_width, const DoorCardLayout& layout,
                      const std::optional<DoorArt>& art, const ui::Palette& palette,
                      ui::PanelCommands& commands);

}  // namespace rk::app
