#pragma once
// The panels screenshot's demo scene: a fixed OverlayFrame of mock data in place of a real
// viewing state. The full scene shows the keyboard help, a folder tree of 21 rows, the media
// pill of a playing Live Photo, the scan pill, the play hint and the inspector on the chosen
// page; three reduced variants show the open screen of an empty window ("--welcome"), an
// archive's door card (RK_SHOT_DOOR) or the folder tree alone (RK_SHOT_TREE_ONLY). Precedence:
// welcome, then the door, then the tree.
//
//   OverlayFrame frame = build_shot_demo_state(dark, tab, welcome);
//
// Reads no file and no preference; only the two variables, and not for the open screen.

#include <cstdint>
#include <string>
#include <vector>

#include "rk-app-core/text/image_text_result.h"
#include "rk-app/overlay/overlay_frame.h"
#include "rk-hud/info_panel.h"

namespace rk::app {

inline constexpr std::uint8_t kShotPanelAlpha = 242;
inline constexpr std::size_t kShotTreeRows = 21;

// The inspector pages' mock content, in the types the pages read, handed to the inspector's
// block by `fill_demo_inspector`.
std::vector<rk::hud::InfoRow> demo_detail_rows();  // 15 rows, two of them bold headings
ImageTextResult demo_recognised_text();            // one QR payload, two lines, no error
std::string demo_description();                    // 503 bytes of markdown, a finished result

// The inspector block on `tab` (0 Details, 1 Text, anything else Describe).
InspectorModel fill_demo_inspector(std::uint8_t tab);

OverlayFrame build_shot_demo_state(bool dark, std::uint8_t tab, bool welcome);

}  // namespace rk::app
