#pragma once
// OverlayFrame: the snapshot of everything the main window's overlay shows in one pass. The
// overlay pass builds a fresh one from the application core at the start of every pass and the
// panels draw from it and from nothing else, so every field is meaningful without a running
// application (the screenshot tools build frames of their own from demo data).
//
// A plain value: it owns its texts and lists, is read once by the GUI pass and dropped. Every
// block is optional; an absent block is not drawn in this frame.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "rk-app-core/commands/keyboard_help.h"
#include "rk-app-core/text/description_state.h"
#include "rk-app-core/text/text_reader.h"
#include "rk-hud/info_panel.h"
#include "rk-source/folder_tree/folder_tree_state.h"

namespace rk::app {

// The keyboard help's groups are the help list's sections.
using HelpGroup = HelpSection;

// One row of the folder hierarchy of the archive being browsed.
struct ArchiveFolderRow {
  std::string label{};
  std::optional<std::uint64_t> count{};
  std::uint32_t depth = 0;
  std::uint64_t entry = 0;  // index into the thumbnail strip's entry list
  bool current = false;     // the folder being browsed
  bool up = false;          // leads one level up
  bool message = false;     // a text shown in place of folders: only the label
  bool clickable = false;
};

struct FolderPanelModel {
  std::vector<rk::source::TreePanelRow> tree_rows;
  std::vector<ArchiveFolderRow> archive_rows;
  std::optional<std::string> parent_label;
  std::uint8_t tabs = 1;  // the header shows the left-panel tab strip
};

// The bottom pill: the info line and the video transport.
struct MediaPill {
  std::string info_text;
  std::string tag_text{};  // empty: no chip
  std::optional<std::string> elapsed{};
  std::optional<std::string> total{};
  float progress = 0;
  bool playing = false;
  float opacity = 1;
  bool live_mark = false;
  bool film_mark = false;
  std::uint8_t align = 0;  // 0 left, 1 centre, 2 right
};

// The folder-scan pill at the top.
struct ScanPill {
  std::string folder;  // label of the folder being scanned
  std::string status;  // the sub-folder being read; empty for the scanned folder itself
  std::uint64_t found = 0;
  bool operator==(const ScanPill&) const = default;
};

// The "Open File" / "Open Folder" block of an empty window.
struct OpenScreen {
  std::string open_file_keys;
  std::string open_folder_keys;
};

// The bottom-centred "Play" row of a Live Photo or a video that is not playing.
struct LiveButton {
  std::string keys;
  float opacity = 1;
  std::uint8_t kind = 0;  // 1 a Live Photo, anything else a video
};

// The card shown for an archive item of the listed folder.
struct DoorCard {
  std::string name;        // the archive's file name
  std::string kind_label;  // "{} Archive" with ZIP, 7z, TAR, TAR.GZ, ...
  std::string open_keys;   // the first chord of play_pause, which opens it
};

// One row of the Details page: a heading (with its bold flag) or a label with its value.
using DetailsRow = rk::hud::InfoRow;

// The open page's content, by tab: the Details rows, the Text page's view, the Describe page's
// view (an Idle view carries the core's hint, naming the describe key, as its text).
using InspectorContent = std::variant<std::vector<DetailsRow>, ImageTextView, DescriptionView>;

// The inspector's open page and what it shows.
struct InspectorModel {
  InspectorContent content{};
  std::uint8_t tab = 0;  // 0 Details, 1 Text, 2 Describe
};

struct OverlayFrame {
  std::optional<std::vector<HelpGroup>> help;
  std::optional<FolderPanelModel> folders;
  std::optional<MediaPill> media_pill;
  std::optional<ScanPill> scan;
  std::optional<OpenScreen> open_screen;
  std::optional<LiveButton> live_button;
  std::optional<DoorCard> door;
  std::optional<InspectorModel> inspector;
  float top_inset = 0;  // the menu bar's strip and the toolbar's 44 band; the panels sit below
  float folders_alpha = 1;
  float inspector_alpha = 1;
  float folders_width = 280;
  float inspector_width = 360;
  bool dark = true;
  std::uint8_t panel_alpha = 255;
};

}  // namespace rk::app
