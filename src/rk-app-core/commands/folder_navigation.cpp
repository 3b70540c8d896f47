// Moving between folders instead of items: the parent folder, the next and previous folder, and
// the Folders panel's switch. A step first looks inside the item list (a recursive listing or an
// archive holds several folders one after another) and jumps without touching the disk; only at
// the list's ends does it search the disk beside the folder, on the folder-step worker, whose
// answer the tick applies while the user is still in the folder it started from.

#include <algorithm>

#include "rk-app-core/engine/app_core.h"
#include "rk-source/entry_names.h"
#include "rk-source/folder_tree/folder_step_search.h"
#include "rk-source/name_order.h"
#include "rk-source/path_rules.h"

namespace rk::app {

namespace {

constexpr std::string_view kNoMoreFolders = "No more folders";

// The text before the last '/' of an archive folder, or "" without one.
std::string parent_prefix(std::string_view folder) {
  const auto slash = folder.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(folder.substr(0, slash));
}

// The folder of an on-disk item: its path's parent; none without a path or a parent.
std::optional<std::filesystem::path> disk_folder(const rk::source::ItemSource& items,
                                                 std::uint64_t item) {
  const auto path = items.item_path(item);
  if (!path) return std::nullopt;
  auto parent = path->parent_path();
  if (parent.empty()) return std::nullopt;
  return parent;
}

// The item a folder step lands on inside the list: for +1 the first later item whose folder
// differs from the displayed one's; for -1 the first item of the run of items before it that
// share another folder. `folder_of` gives none for an item that has no folder, which ends a
// backward search and counts as another folder going forward.
template <typename FolderOf>
std::optional<std::uint64_t> step_target(std::uint64_t from, std::uint64_t count,
                                         std::int32_t direction, const FolderOf& folder_of) {
  const auto here = folder_of(from);
  if (direction > 0) {
    for (std::uint64_t i = from + 1; i < count; ++i) {
      const auto there = folder_of(i);
      if (!there || *there != *here) return i;
    }
    return std::nullopt;
  }
  std::uint64_t i = from;
  std::optional<decltype(folder_of(from))> other;
  while (i > 0) {
    const auto there = folder_of(i - 1);
    if (!there) return std::nullopt;
    if (*there != *here) {
      other = there;
      break;
    }
    --i;
  }
  if (!other) return std::nullopt;
  --i;  // the first item of the other folder found going back
  while (i > 0) {
    const auto before = folder_of(i - 1);
    if (!before || *before != **other) break;
    --i;
  }
  return i;
}

// The folder a disk search steps beside: the folder that was opened when the displayed item lies
// inside it (a folder whose pictures all sit below it lists as that deeper folder alone, which
// may have no siblings of its own), else the displayed item's folder; the opened folder while
// nothing on disk is displayed.
std::optional<std::filesystem::path> search_base(
    const std::optional<std::filesystem::path>& item_folder,
    const std::optional<std::filesystem::path>& opened) {
  if (!item_folder) return opened;
  if (opened && !opened->empty() && rk::source::relative_below(*item_folder, *opened)) {
    return opened;
  }
  return item_folder;
}

}  // namespace

void AppCore::open_parent_folder() {
  if (archive_scope && !archive_scope->folder.empty()) {
    open_archive_folder(parent_prefix(archive_scope->folder));
    return;
  }
  // The folder to climb from: the archive file, the folder the last press opened, the
  // displayed item's folder, or the folder the list was opened from.
  std::filesystem::path base;
  const auto displayed_path =
      displayed && source ? source->item_path(*displayed) : std::optional<std::filesystem::path>();
  if (const auto archive = source ? source->archive_path() : std::nullopt) {
    base = *archive;
  } else if (parent_opened) {
    base = *parent_opened;
  } else if (displayed_path) {
    base = displayed_path->parent_path();
  } else {
    base = current_folder.value_or(std::filesystem::path());
  }
  if (base.empty()) return;
  const std::filesystem::path parent = base.parent_path();
  if (parent.empty() || parent == base) return;
  // From the top of an archive, the archive file is selected in its folder's listing.
  std::optional<std::filesystem::path> focus;
  if (archive_scope && settings.show_archives) focus = current_folder;
  open_path(parent, std::move(focus));
  parent_opened = parent;
}

void AppCore::step_folder(std::int32_t direction) {
  parent_opened.reset();
  if (!source) return;
  const std::uint64_t count = item_count();
  const auto jump = [&](std::uint64_t item) {
    stop_playback();  // the item left behind stops playing, as on any step
    if (item < playlist.len) playlist.current = item;
    target = playlist.len == 0 ? std::nullopt : std::optional<std::uint64_t>(playlist.current);
    show_current_if_resident();
    refresh_prefetch();
  };
  const auto search_disk = [&](std::filesystem::path base, bool archives, bool archives_only) {
    folder_job.replace(rk::source::spawn_folder_step_scan(std::move(base), direction > 0 ? 1 : -1,
                                                          archives, archives_only));
  };

  // Inside a folder of an archive: its sibling folders, in name order.
  if (archive_scope && !archive_scope->folder.empty()) {
    const std::string& scope = archive_scope->folder;
    const std::string parent = parent_prefix(scope);
    const std::string current = parent.empty() ? scope : scope.substr(parent.size() + 1);
    std::vector<std::string> siblings;
    const rk::source::ItemSource& whole = *archive_scope->root;
    for (std::uint64_t i = 0; i < whole.len(); ++i) {
      const auto child =
          rk::source::archive_child_name(rk::source::entry_folder(whole.item_name(i)), parent);
      if (child && std::ranges::find(siblings, *child) == siblings.end()) {
        siblings.push_back(*child);
      }
    }
    std::ranges::sort(siblings, rk::source::name_is_less);
    const auto at = std::ranges::find(siblings, current);
    const auto index = at - siblings.begin() + direction;
    if (at == siblings.end() || index < 0 || index >= std::ssize(siblings)) {
      show_toast(std::string(rk::source::kNoMoreFoldersWithImages), ToastIcon::None);
      return;
    }
    const std::string& name = siblings[static_cast<std::size_t>(index)];
    open_archive_folder(parent.empty() ? name : parent + "/" + name);
    return;
  }

  // The top level of an archive in folder mode: the members' folders, then archives beside it.
  if (archive_scope) {
    if (displayed && *displayed < count) {
      const auto member_folder = [&](std::uint64_t i) {
        return std::optional<std::string>(rk::source::entry_folder(source->item_name(i)));
      };
      if (const auto to = step_target(*displayed, count, direction, member_folder)) {
        jump(*to);
        return;
      }
    }
    if (settings.show_archives && current_folder) {
      search_disk(*current_folder, true, true);
    } else {
      show_toast(std::string(rk::source::kNoMoreFoldersWithImages), ToastIcon::None);
    }
    return;
  }

  // Archive members outside folder mode have no folders to step between.
  if (source->archive_path()) return;
  std::optional<std::filesystem::path> here;
  if (displayed && *displayed < count) {
    here = disk_folder(*source, *displayed);
    if (here) {
      const auto folder_of = [&](std::uint64_t i) { return disk_folder(*source, i); };
      if (const auto to = step_target(*displayed, count, direction, folder_of)) {
        jump(*to);
        return;
      }
    }
  }
  // The list's own end: a list of several folders does not search the disk.
  std::optional<std::filesystem::path> first;
  for (std::uint64_t i = 0; i < count; ++i) {
    const auto folder = disk_folder(*source, i);
    if (!folder) continue;
    if (!first) {
      first = folder;
    } else if (*folder != *first) {
      show_toast(std::string(kNoMoreFolders), ToastIcon::None);
      return;
    }
  }
  if (displayed && !here) return;
  const auto base = search_base(here, current_folder);
  if (!base || base->empty()) return;
  search_disk(*base, settings.show_archives, false);
}

void AppCore::apply_folder_step(const rk::source::StepResult& step) {
  std::optional<std::filesystem::path> here;
  if (displayed && source) here = disk_folder(*source, *displayed);
  const auto origin = search_base(here, current_folder).value_or(".");
  const auto answer = rk::source::step_answer(step, origin);
  switch (answer.kind) {
    case rk::source::StepAnswer::Kind::OpenFolder:
      open_path(answer.path);
      break;
    case rk::source::StepAnswer::Kind::OpenArchive:
      open_launch_target(
          rk::source::OpenPlan{rk::source::OpenMode::Archive, false, {answer.path}, std::nullopt});
      break;
    case rk::source::StepAnswer::Kind::NoMoreFolders:
      show_toast(std::string(rk::source::kNoMoreFoldersWithImages), ToastIcon::None);
      break;
    case rk::source::StepAnswer::Kind::Drop:
      break;
  }
}

void AppCore::toggle_folder_tree() {
  if (panels_hidden) {
    panels_hidden = false;
    left_panel_on = true;
    left_panel_tab = kLeftPanelFolders;
    rebuild_folder_tree();
    if (!help_on && inspector_page == kInspectorClosed) {
      if (render_host) render_host->set_overlay_layer(nullptr, 0, 0);
      render_frame();
    }
    queue_overlay_refresh();
    return;
  }
  if (left_panel_on && left_panel_tab == kLeftPanelThumbnails) {
    left_panel_tab = kLeftPanelFolders;
    rebuild_folder_tree();
  } else if (left_panel_on) {
    left_panel_on = false;
    if (render_host) render_host->set_tree_layer(nullptr, 0);
    sync_tree_panel();
    render_frame();
  } else {
    left_panel_on = true;
    left_panel_tab = kLeftPanelFolders;
    rebuild_folder_tree();
  }
  queue_refresh_overlay(shell_requests);
}

bool AppCore::can_open_parent() const {
  if (!displayed || !source) return false;
  const auto path = source->item_path(*displayed);
  return path && path->has_parent_path();
}

}  // namespace rk::app
