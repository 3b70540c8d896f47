/*
 * Fills the overlay's models with literal mock data, so the same arguments and variables build the
 * same scene. build_shot_demo_state starts from the settings of demo_frame and adds one block
 * after another; each reduced variant returns early and leaves the later blocks as OverlayFrame
 * starts them. The inspector comes last, through fill_demo_inspector, so the tab matters only in
 * the full scene.
 */
#include "rk-app/shots/shot_demo_scene.h"

#include <fmt/format.h>

#include <array>

#include "rk-app/shots/shot_env.h"

namespace rk::app {

namespace {

// The same name stands inside kMockPictures, so change the two together.
constexpr const char* kMockAccount = "alex";
// The closing slash is needed, because tree_row appends the name directly.
constexpr const char* kMockPictures = "/home/alex/Pictures/";

// The door card's name when RK_SHOT_DOOR is exactly "long".
constexpr const char* kLongArchiveName =
    "a-really-quite-unreasonably-long-archive-name-from-2019.tar.zst";

std::vector<HelpGroup> demo_help() {
  return {
      {"Navigation",
       {{"Next image", "Space / \u2192"},
        {"Previous image", "\u232B / \u2190"},
        {"Random image", "Enter"},
        {"Quit", "Esc"}}},
      {"View & Zoom",
       {{"Zoom out / in", "- / ="},
        {"Pan", "\u2190 \u2191 \u2193 \u2192"},
        {"Rotate right / left", "R / \u21E7\u2009R"},
        {"Flip / pin compare", "Y / \u21E7\u2009Y"},
        {"Slideshow faster / slower", "[ / ]"},
        {"Detailed info panel", "\u2318\u2009I"}}},
  };
}

rk::source::TreePanelRow tree_row(std::string name, std::uint32_t depth, bool expanded,
                                  bool has_children, std::optional<std::uint64_t> count,
                                  bool current = false) {
  rk::source::TreePanelRow row;
  row.media_count = count;
  // Built before the label moves the name away; in the other order the path would lose its last
  // part. Depth does not enter the path.
  row.path = std::string(kMockPictures) + name;
  row.label = std::move(name);
  row.depth = depth;
  row.expanded = expanded;
  row.has_children = has_children;
  row.is_current = current;
  return row;
}

// The rows form a flat list in which depth alone gives the nesting, so children must directly
// follow their parent. The total is 6 + 14 + 1 = 21 rows, the number kShotTreeRows states; change
// both together.
FolderPanelModel demo_tree() {
  FolderPanelModel tree;
  tree.parent_label = kMockAccount;
  tree.tabs = 1;
  auto& rows = tree.tree_rows;
  rows.push_back(tree_row("Pictures", 0, true, true, std::nullopt));
  rows.push_back(tree_row("$RECYCLE.BIN", 1, false, true, std::nullopt));
  rows.push_back(tree_row("1990s", 1, true, true, std::nullopt));
  rows.push_back(tree_row("1990-12-24 - Christmas Eve", 2, false, false, 11));
  rows.push_back(tree_row("1991-09-20 - First Day of School", 2, false, false, 1));
  // The one row marked as current, inside the expanded "1990s" folder.
  rows.push_back(tree_row("1999-06-01 - Summer Holiday", 2, false, false, 1, true));
  constexpr std::array<std::uint64_t, 14> kYearCounts = {842,  1203, 978,  1544, 2011, 1766, 2450,
                                                         1889, 3102, 2733, 1998, 2560, 1580, 3989};
  // The name comes from the index: the first count, 842, belongs to "2000" and the last, 3989, to
  // "2013". These rows are collapsed but have children.
  for (std::size_t i = 0; i < kYearCounts.size(); ++i) {
    rows.push_back(tree_row(fmt::format("{}", 2000 + i), 1, false, true, kYearCounts[i]));
  }
  rows.push_back(tree_row("Screenshots", 1, false, false, 27));
  return tree;
}

// What every variant shares: no toolbar, both side panels fully in, their widths, the theme.
OverlayFrame demo_frame(bool dark) {
  // Members not set here keep the defaults of OverlayFrame.
  OverlayFrame frame;
  frame.top_inset = 0;
  frame.folders_alpha = 1;
  frame.inspector_alpha = 1;
  frame.folders_width = 280;
  frame.inspector_width = 360;
  frame.dark = dark;
  frame.panel_alpha = kShotPanelAlpha;
  return frame;
}

}  // namespace

std::vector<rk::hud::InfoRow> demo_detail_rows() {
  using rk::hud::InfoLine;
  using rk::hud::InfoPair;
  // Order carries the grouping: four pairs follow the file name heading and nine follow
  // "Exposure". The Flash value is far longer than the others, which shows how the panel treats a
  // long text.
  return {InfoLine{"84F7A1BB-5877-49C7.jpeg", true},
          InfoPair{"Dimensions", "6048 \u00D7 4024"},
          InfoPair{"Codec", "HEIC \u2192 JPEG"},
          InfoPair{"Camera", "Apple iPhone 15 Pro"},
          InfoPair{"Lens", "Main Camera \u2014 6.86mm f/1.78"},
          InfoLine{"Exposure", true},
          InfoPair{"Shutter", "1/120 s"},
          InfoPair{"ISO", "64"},
          InfoPair{"DateTimeDigitized", "2005:09:21 13:58:57"},
          InfoPair{"MaxApertureValue", "2 EV"},
          InfoPair{"ExposureBiasValue", "0 EV"},
          InfoPair{"PhotographicSensitivity", "64"},
          InfoPair{"FocalLengthIn35mmFilm", "24 mm"},
          InfoPair{"Flash", "not fired, no return light detection function, auto mode 0 (unknown)"},
          InfoPair{"ComponentsConfiguration", "YCbCr"}};
}

ImageTextResult demo_recognised_text() {
  return {.codes = {"https://example.com/open-house"},
          .lines = {"OPEN HOUSE", "Saturday 10:00\u201314:00 \u00B7 12 Harbour Street"},
          .error = std::nullopt};
}

std::string demo_description() {
  // Adjacent literals join into one string, so the space at the end of a piece keeps two words
  // apart. A blank line needs "\n\n"; the numbered items are split by a single "\n".
  return "This photograph shows a calm, neatly made bedroom lit by soft daylight from a window on "
         "the left.\n\n"
         "1. **Bed Design**: A low wooden platform bed holds white linen sheets, two grey pillows "
         "and a folded wool throw.\n"
         "2. **Color Contrast**: Warm oak furniture and a terracotta rug stand out against pale "
         "walls and blue curtains.\n"
         "3. **Lighting**: Sunlight falls across the bed in long stripes; a small brass lamp on "
         "the nightstand stays unlit.\n\n"
         "The room feels quiet and uncluttered, ready for a good long rest.";
}

InspectorModel fill_demo_inspector(std::uint8_t tab) {
  InspectorModel inspector;
  // Stored as given, even above 2: tab 7 stays 7 and gets the description. The content must be the
  // type for that page, so a new page needs its own branch here.
  inspector.tab = tab;
  if (tab == 0) {
    inspector.content = demo_detail_rows();
  } else if (tab == 1) {
    inspector.content = ImageTextView{ImageTextView::Kind::Result, demo_recognised_text()};
  } else {
    inspector.content = DescriptionView{DescriptionView::Kind::Text, demo_description()};
  }
  return inspector;
}

OverlayFrame build_shot_demo_state(bool dark, std::uint8_t tab, bool welcome) {
  OverlayFrame frame = demo_frame(dark);
  // Tested before any variable is read, so the environment cannot change this variant.
  if (welcome) {
    frame.open_screen = OpenScreen{"O", "\u21E7O"};
    return frame;
  }
  // Only whether the variable is present counts, not its text. It is read here but used after the
  // door test, so with both set the door card is shown.
  const bool tree_only = shot_variable("RK_SHOT_TREE_ONLY").has_value();
  if (const auto door = shot_variable("RK_SHOT_DOOR")) {
    // Any value other than "long" gives the short name.
    frame.door = DoorCard{*door == "long" ? kLongArchiveName : "album.zip", "ZIP Archive", "P"};
    return frame;
  }
  frame.folders = demo_tree();
  // The help, pills, live button and inspector are left unset for the tree alone.
  if (tree_only) return frame;

  frame.help = demo_help();
  // The progress is a number of its own, not worked out from the two times, so editing elapsed or
  // total does not move it.
  frame.media_pill = MediaPill{.info_text = "1990s/1990-12-24 \u00B7 6048 \u00D7 4024",
                               .tag_text = "HEIC \u2192 JPEG",
                               .elapsed = "0:42",
                               .total = "9:01",
                               .progress = 0.35f,
                               .playing = true,
                               .opacity = 1,
                               .live_mark = true,
                               .film_mark = false,
                               .align = 2};
  // The path starts in "2013", the last year row of demo_tree.
  frame.scan =
      ScanPill{"Pictures", "2013/2013-08-14 - Grandma's Birthday at the Lakeside", 1'232'945};
  frame.live_button = LiveButton{"P", 1, 1};
  frame.inspector = fill_demo_inspector(tab);
  return frame;
}

}  // namespace rk::app
