#pragma once
// Listing the current folder again, and the two actions that do so. These decide what to ask
// for; the core queues the open-folder request and shows the toast.

#include <filesystem>
#include <optional>
#include <string_view>

#include "rk-source/opened_source.h"

namespace rk::source {

inline constexpr std::string_view kRecursiveOn = "Recursive folders: on";
inline constexpr std::string_view kRecursiveOff = "Recursive folders: off";
inline constexpr std::string_view kShowArchivesOn = "Show archives: on";
inline constexpr std::string_view kShowArchivesOff = "Show archives: off";
inline constexpr std::string_view kScanStopped = "Scan stopped";

// queue_relist: a folder plan for the opened folder, focused on the displayed item's file (none
// for an archive member). None without an opened folder.
std::optional<OpenPlan> relist_plan(const std::optional<std::filesystem::path>& opened_folder,
                                    std::optional<std::filesystem::path> displayed_item_path,
                                    bool recursive);

struct ToggleOutcome {
  std::optional<OpenPlan> relist;
  std::string_view toast;  // empty: no toast
};

// Flips recursive listing (the flag itself changes when the new listing's first batch lands).
// Without an opened folder nothing happens and no toast is shown.
ToggleOutcome toggle_recursive_folders(const std::optional<std::filesystem::path>& opened_folder,
                                       bool listing_recursive,
                                       std::optional<std::filesystem::path> displayed_item_path);

// Flips show_archives (the caller saves the settings when saving is on) and relists the opened
// folder when there is one.
ToggleOutcome toggle_show_archives(bool& show_archives,
                                   const std::optional<std::filesystem::path>& opened_folder,
                                   bool listing_recursive,
                                   std::optional<std::filesystem::path> displayed_item_path);

}  // namespace rk::source
