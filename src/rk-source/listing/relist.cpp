/*
 * Builds the folder plan that lists the opened folder again, and picks the toast for the two
 * toggles. Both toggles get their plan from relist_plan, so neither yields one without an opened
 * folder. They differ in state: the archive toggle writes its flag through the reference, while
 * the recursive toggle only puts the new value into the plan.
 */
#include "rk-source/listing/relist.h"

namespace rk::source {

std::optional<OpenPlan> relist_plan(const std::optional<std::filesystem::path>& opened_folder,
                                    std::optional<std::filesystem::path> displayed_item_path,
                                    bool recursive) {
  if (!opened_folder) return std::nullopt;
  OpenPlan plan;
  plan.mode = OpenMode::Folder;
  plan.recursive = recursive;
  plan.paths = {*opened_folder};
  plan.focus = std::move(displayed_item_path);
  return plan;
}

ToggleOutcome toggle_recursive_folders(const std::optional<std::filesystem::path>& opened_folder,
                                       bool listing_recursive,
                                       std::optional<std::filesystem::path> displayed_item_path) {
  if (!opened_folder) return {};
  const bool now_recursive = !listing_recursive;
  return {relist_plan(opened_folder, std::move(displayed_item_path), now_recursive),
          now_recursive ? kRecursiveOn : kRecursiveOff};
}

ToggleOutcome toggle_show_archives(bool& show_archives,
                                   const std::optional<std::filesystem::path>& opened_folder,
                                   bool listing_recursive,
                                   std::optional<std::filesystem::path> displayed_item_path) {
  const bool was_shown = show_archives;
  show_archives = !show_archives;
  // The toast is returned even when the plan is none. A flag that was true is now false, giving
  // kShowArchivesOff.
  return {relist_plan(opened_folder, std::move(displayed_item_path), listing_recursive),
          was_shown ? kShowArchivesOff : kShowArchivesOn};
}

}  // namespace rk::source
