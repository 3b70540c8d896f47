/*
 * Turns a classified open request into the plan of what to list. The planner has one overload per
 * kind of target, and the variant's visit picks it; the target is moved through, so its paths end
 * up in the plan without being copied.
 */
#include "rk-app-core/engine/open_plan.h"

#include <optional>
#include <utility>

#include "rk-source/named_files.h"

namespace rk::app {

namespace {

using rk::source::OpenMode;
using rk::source::OpenPlan;

// The path without its last component; none when the path ends in a root or has no folder
// before its name.
std::optional<std::filesystem::path> parent_folder(const std::filesystem::path& path) {
  // A bare root has no component to remove, and its parent_path is the root itself, so it must be
  // refused here.
  if (!path.has_relative_path()) return std::nullopt;
  auto parent = path.parent_path();
  if (parent.empty()) return std::nullopt;
  return parent;
}

struct Planner {
  OpenPlan operator()(launch::Nothing) const { return OpenPlan{OpenMode::List, false, {}, {}}; }

  OpenPlan operator()(launch::Files files) const {
    // The size is tested first, so front() is never called on an empty list.
    if (files.paths.size() == 1 && rk::source::is_viewable_file(files.paths.front())) {
      // The parent is a path of its own, so the file's path can still be moved into the focus
      // afterwards.
      if (auto parent = parent_folder(files.paths.front())) {
        return OpenPlan{
            OpenMode::Folder, false, {std::move(*parent)}, std::move(files.paths.front())};
      }
    }
    return OpenPlan{OpenMode::List, false, std::move(files.paths), {}};
  }

  OpenPlan operator()(launch::Folder folder) const {
    return OpenPlan{OpenMode::Folder, true, {std::move(folder.path)}, {}};
  }

  OpenPlan operator()(launch::Archive archive) const {
    return OpenPlan{OpenMode::Archive, false, {std::move(archive.path)}, {}};
  }
};

}  // namespace

OpenPlan plan_open_request(LaunchTarget target) { return std::visit(Planner{}, std::move(target)); }

}  // namespace rk::app
