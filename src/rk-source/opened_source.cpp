/*
 * Builds an OpenedSource from a plan's paths, from a ready list or from nothing. The start index
 * refers to the final list, so it is computed after filtering and before the list is moved into
 * the source.
 */
#include "rk-source/opened_source.h"

#include <algorithm>

#include "rk-platform/files.h"
#include "rk-source/media_names.h"
#include "rk-source/path_list_source.h"
#include "rk-source/path_rules.h"

namespace rk::source {

std::uint64_t focus_index(const std::vector<std::filesystem::path>& items,
                          const std::optional<std::filesystem::path>& focus) {
  // A focus that is not in the list also gives 0, which is why an empty list needs no special
  // case.
  if (!focus) return 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (same_path(items[i], *focus)) return i;
  }
  return 0;
}

OpenedSource open_start_source(const OpenPlan& plan, bool show_archives) {
  std::vector<std::filesystem::path> kept;
  kept.reserve(plan.paths.size());
  for (const auto& path : plan.paths) {
    if (is_media_path(path, show_archives) && !rk::platform::is_special_file(path)) {
      kept.push_back(path);
    }
  }
  // The focus is passed along so that a movie the user asked for stays, even beside its photo.
  kept = hide_live_photo_companions(std::move(kept), plan.focus);
  if (kept.empty()) {
    const auto named = std::ranges::find_if(
        plan.paths, [](const std::filesystem::path& path) { return !path.empty(); });
    if (named != plan.paths.end()) kept.push_back(*named);
  }

  OpenedSource opened;
  // An index into kept, not plan.paths: with notes.txt, a.jpg, b.jpg and focus b.jpg it is 1.
  opened.start_index = focus_index(kept, plan.focus);
  // The first path given sets the folder even if it was filtered out; without a parent, "." stays.
  if (!plan.paths.empty()) {
    if (auto parent = nonempty_parent_of(plan.paths.front())) opened.folder = std::move(*parent);
  }
  opened.source = path_list_source(std::move(kept));
  return opened;
}

OpenedSource make_opened_source(std::vector<std::filesystem::path> items,
                                const std::optional<std::filesystem::path>& focus,
                                std::filesystem::path folder,
                                std::optional<std::filesystem::path> listed_folder,
                                bool recursive) {
  OpenedSource opened;
  opened.start_index = focus_index(items, focus);
  opened.folder = std::move(folder);
  opened.listed_folder = std::move(listed_folder);
  opened.recursive = recursive;
  opened.source = path_list_source(std::move(items));
  return opened;
}

OpenedSource empty_start_source() {
  OpenedSource opened;
  opened.source = path_list_source({});
  return opened;
}

}  // namespace rk::source
