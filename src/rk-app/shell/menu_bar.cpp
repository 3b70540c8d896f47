/*
 * Builds the menu tree once from literal ids and labels, then keeps it current by changing entries
 * in place. The builder mixes fixed accelerator texts with chords read from the key map, so a
 * rebinding after the build does not reach the labels. State updates go through the lookup by key,
 * which ties the ids written in the builder to the ids named in the updater: a renamed id must
 * change in both. A key that matches nothing is skipped without a report.
 */
#include "rk-app/shell/menu_bar.h"

#include <fmt/format.h>

#include "rk-app-core/commands/keyboard_help.h"
#include "rk-platform/linux_texts.h"
#include "rk-platform/product.h"

namespace rk::app {

namespace {

// The braces fill MenuItem by position (kind, id, label, enabled, checked, rows), so reordering
// the struct's fields would break these helpers. An entry starts unchecked even when it is a check
// item; apply_menu_state sets the real mark.
MenuItem item(std::string id, std::string label, bool enabled = true) {
  return {MenuItemKind::Item, std::move(id), std::move(label), enabled, false, {}};
}
MenuItem check(std::string id, std::string label, bool enabled = true) {
  return {MenuItemKind::Check, std::move(id), std::move(label), enabled, false, {}};
}
// A submenu has no id, so its label doubles as its lookup key. It starts enabled and without rows.
MenuItem submenu(std::string_view label) {
  return {MenuItemKind::Submenu, {}, std::string(label), true, false, {}};
}

// Depth first, testing an entry before its own rows; the first match wins. The pointer leads into
// the vector itself, so it holds only until that vector is resized or replaced.
template <class Visit>
MenuItem* find_in(std::vector<MenuItem>& items, std::string_view key, const Visit& matches) {
  for (MenuItem& entry : items) {
    if (matches(entry, key)) return &entry;
    if (MenuItem* inner = find_in(entry.items, key, matches)) return inner;
  }
  return nullptr;
}

void set_checked(MenuBar& bar, std::string_view id, bool on) {
  if (MenuItem* entry = bar.find(id)) entry->checked = on;
}
void set_enabled(MenuBar& bar, std::string_view id, bool on) {
  if (MenuItem* entry = bar.find(id)) entry->enabled = on;
}

}  // namespace

// A submenu is compared by label, every other kind by id. Menu titles are not searched: "&File"
// finds nothing, while "Audio Track" finds the submenu inside &Playback.
MenuItem* MenuBar::find(std::string_view key) {
  const auto matches = [](const MenuItem& entry, std::string_view wanted) {
    return entry.kind == MenuItemKind::Submenu ? entry.label == wanted : entry.id == wanted;
  };
  for (Menu& menu : menus) {
    if (MenuItem* found = find_in(menu.items, key, matches)) return found;
  }
  return nullptr;
}

// Casting const away is sound here because the other overload only reads while it searches; the
// result is handed back as const again.
const MenuItem* MenuBar::find(std::string_view key) const {
  return const_cast<MenuBar*>(this)->find(key);
}

// With Space bound to Next this gives "Next\tSpace". With no chord the tab is left out too, so a
// tab in a label means that an accelerator follows.
std::string menu_label_with_chord(const Keymap& keymap, std::string_view label, Action action) {
  const std::string chord = shortcut_text(keymap, action);
  return chord.empty() ? std::string(label) : fmt::format("{}\t{}", label, chord);
}

MenuBar build_menu_bar(const Keymap& keymap) {
  const auto chord = [&](std::string_view label, Action action) {
    return menu_label_with_chord(keymap, label, action);
  };
  MenuBar bar;
  // Three entries start disabled here because they depend on a running scan or on the displayed
  // item; the first snapshot that allows them enables them.
  bar.menus.push_back(
      {"&File",
       {item("open_file", "Open File\u2026\tO"), item("open_folder", "Open Folder\u2026\tShift+O"),
        item("cancel_scan", "Stop Scanning", false), menu_separator(),
        item("save_rotation", "Save Rotation\tCtrl+S", false),
        item("reveal", std::string(platform::texts::kRevealActionLabel), false), menu_separator(),
        item("delete", "Delete\tDel"), item("delete_permanently", "Delete Permanently\tShift+Del"),
        menu_separator(), item("settings", "Settings\u2026\tCtrl+,"), menu_separator(),
        item("exit", "Exit\tEsc")}});
  bar.menus.push_back(
      {"&Edit",
       {item("undo", "Undo\tCtrl+Z", false), menu_separator(), item("copy", "Copy\tCtrl+C"),
        item("copy_path", "Copy File Path\tCtrl+Shift+C"),
        item("copy_text", chord("Copy Text from Image", Action::CopyText)), menu_separator(),
        item("describe", chord("Describe Image", Action::Describe)),
        item("ask_image", chord("Ask About Image\u2026", Action::AskImage)),
        item("copy_description", chord("Copy AI Description", Action::CopyDescription))}});
  // The three scaling entries are separate check items; what keeps them exclusive is
  // apply_menu_state, not the model. The folder tree entry is a plain item and shows no mark.
  bar.menus.push_back(
      {"&View",
       {check("fit", "Fit\t8"), check("fill", "Crop to Fill\t9"),
        check("original", "Original 1:1\t0"), menu_separator(), item("zoom_in", "Zoom In\t="),
        item("zoom_out", "Zoom Out\t-"), menu_separator(),
        check("fullscreen", chord("Quick Full Screen", Action::Fullscreen)),
        check("recursive", "Recursive (This Folder)\tCtrl+R"),
        check("show_archives", "Show Archives"), check("slideshow", "Slideshow\tS"),
        item("slideshow_faster", "Slideshow Faster\t["),
        item("slideshow_slower", "Slideshow Slower\t]"), menu_separator(),
        check("toggle_toolbar", "Show Toolbar"), check("info", "Show Image Info\tI"),
        check("full_exif", "Show Detailed Info\tShift+I"),
        item("folder_tree", chord("Show Folder Tree", Action::FolderTree)),
        check("toggle_panels", "Hide Panels\tTab")}});
  bar.menus.push_back(
      {"&Go",
       {item("open_parent", chord("Parent Folder", Action::OpenParent)), menu_separator(),
        item("prev_folder", chord("Previous Folder", Action::PrevFolder)),
        item("next_folder", chord("Next Folder", Action::NextFolder))}});
  bar.menus.push_back(
      {"&Image",
       {item("next", chord("Next", Action::Next)),
        item("previous", chord("Previous", Action::Prev)),
        item("random", chord("Random", Action::Random)),
        item("random_prev", chord("Previous Random", Action::RandomPrev)), menu_separator(),
        item("rotate_right", chord("Rotate Right", Action::RotateCw)),
        item("rotate_left", chord("Rotate Left", Action::RotateCcw)), menu_separator(),
        check("compare_pin", chord("Pin for Compare", Action::ComparePin), false),
        item("compare_toggle", chord("Compare with Pinned", Action::CompareToggle), false)}});
  // Both track submenus are created empty under the shared label constants, which are also the
  // keys for finding them when their rows are filled.
  bar.menus.push_back({"&Playback",
                       {item("play_pause", chord("Play/Pause", Action::PlayPause)),
                        item("frame_next", chord("Next Frame", Action::FrameNext)),
                        item("frame_prev", chord("Previous Frame", Action::FramePrev)),
                        menu_separator(), submenu(kAudioTrackMenu),
                        check("toggle_subtitles", "Subtitles\tC"), submenu(kSubtitleTrackMenu),
                        menu_separator(), check("mute_live_audio", "Mute Live Photo Audio\tM")}});
  bar.menus.push_back({"&Help",
                       {item("help", "Keyboard Shortcuts\t?"),
                        item("about", fmt::format("About {}", platform::kProductName))}});
  return bar;
}

// Each listed flag is overwritten from the snapshot, so nothing carries over from an earlier one
// and applying the same snapshot twice changes nothing. Track submenu rows are not touched.
void apply_menu_state(MenuBar& bar, const MenuState& state) {
  // One scale mode is compared three times, so at most one of these marks is on.
  set_checked(bar, "fit", state.scale_mode == ScaleMode::Fit);
  set_checked(bar, "fill", state.scale_mode == ScaleMode::Fill);
  set_checked(bar, "original", state.scale_mode == ScaleMode::Original);
  set_checked(bar, "recursive", state.recursive);
  set_checked(bar, "fullscreen", state.fullscreen);
  set_checked(bar, "slideshow", state.slideshow);
  set_checked(bar, "toggle_toolbar", state.show_toolbar);
  set_checked(bar, "show_archives", state.show_archives);
  set_checked(bar, "mute_live_audio", state.muted);
  set_checked(bar, "toggle_subtitles", state.subtitles);
  set_checked(bar, "info", state.info_shown);
  set_checked(bar, "full_exif", state.detailed_info);
  set_checked(bar, "toggle_panels", state.panels_hidden);
  set_enabled(bar, "toggle_panels", state.any_panel);
  set_checked(bar, "compare_pin", state.displayed_is_pinned);
  set_enabled(bar, "compare_pin", state.has_item);
  set_enabled(bar, "compare_toggle", state.pin_and_display);
  set_enabled(bar, "save_rotation", state.can_save_rotation);
  set_enabled(bar, "reveal", state.item_is_file);
  set_enabled(bar, "cancel_scan", state.scan_running);
  // The whole label is replaced, so the accelerator has to be appended again. "Undo Rotation"
  // becomes "Undo Rotation\tCtrl+Z" and is enabled; without a value the entry reads "Undo\tCtrl+Z"
  // and is disabled.
  if (MenuItem* undo = bar.find("undo")) {
    undo->label = fmt::format("{}\tCtrl+Z", state.undo_label.value_or("Undo"));
    undo->enabled = state.undo_label.has_value();
  }
}

}  // namespace rk::app
