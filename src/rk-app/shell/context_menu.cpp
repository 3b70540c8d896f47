/*
 * Collects the menu's rows in groups, adding or rewording some by the flags, and then flattens the
 * groups into one list with a separator between neighbours. Separators are placed only in that
 * last step, so optional rows need no care for them as long as each group keeps at least one row.
 */
#include "rk-app/shell/context_menu.h"

#include "rk-platform/linux_texts.h"

namespace rk::app {

std::vector<MenuItem> context_menu_items(const shell::ShowContextMenu& flags) {
  std::vector<std::vector<MenuItem>> groups;
  const auto entry = [](const char* id, std::string label) {
    return MenuItem{MenuItemKind::Item, id, std::move(label), true, false, {}};
  };
  groups.push_back({entry("next", "Next"), entry("previous", "Previous"),
                    entry("random", "Random"), entry("random_prev", "Previous Random")});
  groups.push_back({entry("rotate_left", "Rotate Left"), entry("rotate_right", "Rotate Right")});
  // This reference is valid only until groups grows again, so the group must be filled before the
  // next push_back.
  std::vector<MenuItem>& compare = groups.emplace_back();
  // Both labels share one id, so whoever handles it has to look up the pin state itself.
  compare.push_back(
      entry("compare_pin", flags.current_is_pinned ? "Unpin from Compare" : "Pin for Compare"));
  if (flags.has_pin) compare.push_back(entry("compare_toggle", "Compare with Pinned"));
  if (flags.playable) compare.push_back(entry("play_pause", "Play/Pause"));
  groups.push_back({entry("slideshow", "Start/Stop Slideshow")});
  groups.push_back({entry("copy", "Copy Image"), entry("copy_path", "Copy File Path"),
                    entry("copy_image_details", "Copy Image Details"),
                    entry("copy_text", "Copy Text from Image")});
  std::vector<MenuItem>& describe = groups.emplace_back();
  describe.push_back(entry("describe", "Describe Image"));
  describe.push_back(entry("ask_image", "Ask About Image\u2026"));
  describe.push_back(entry("copy_description", "Copy AI Description"));
  if (flags.has_file) {
    describe.push_back(entry("reveal", std::string(platform::texts::kRevealActionLabel)));
  }
  groups.push_back({entry("fullscreen", flags.in_quick_full_screen ? "Exit Quick Full Screen"
                                                                     : "Enter Quick Full Screen")});

  std::vector<MenuItem> items;
  for (auto& group : groups) {
    // No separator precedes the first group. With all flags off, 16 rows and 6 separators make 22
    // items; has_pin, playable and has_file add one row each.
    if (!items.empty()) items.push_back(MenuItem{MenuItemKind::Separator, {}, {}, true, false, {}});
    for (auto& e : group) items.push_back(std::move(e));
  }
  return items;
}

}  // namespace rk::app
