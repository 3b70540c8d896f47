// Opening what the user asked for: a planned folder listing or archive open is handed to the
// shell as a request (it starts the worker after the current event), an explicit list is
// installed at once. The launch's own folder listing and archive open start here too. Archive
// folder mode moves the view between the folders of an open archive, and a listing that found
// nothing says so.

#include <fmt/format.h>

#include "rk-app-core/engine/app_core.h"
#include "rk-app-core/engine/open_plan.h"
#include "rk-platform/product.h"
#include "rk-source/subfolder_view.h"

namespace rk::app {

namespace {

constexpr std::string_view kNoImagesIn = "No images in \u201c{}\u201d";
constexpr std::string_view kThatFolder = "that folder";

}  // namespace

void AppCore::open_launch_target(rk::source::OpenPlan plan) {
  using rk::source::OpenMode;
  parent_opened.reset();
  switch (plan.mode) {
    case OpenMode::Folder:
      // Every newly opened folder is listed as the settings say, whichever way it was opened.
      plan.recursive = settings.recursive;
      timing.start_open(frame_time);
      shell_requests.push_back(shell::StartScan{std::move(plan), std::nullopt});
      return;
    case OpenMode::Archive:
      if (!plan.paths.empty()) {
        timing.start_open(frame_time);
        shell_requests.push_back(
            shell::OpenArchive{std::move(plan.paths.front()), 0, std::nullopt});
      }
      return;
    case OpenMode::List: {
      rk::source::OpenedSource opened = rk::source::open_start_source(plan, settings.show_archives);
      if (!opened.source || opened.source->is_empty()) {
        diag() << fmt::format("{}: no supported images in that selection\n",
                              rk::platform::kProductName);
        return;
      }
      timing.start_open(frame_time);
      rebuild_playlist(std::move(opened.source), std::move(opened.folder),
                       std::move(opened.listed_folder), opened.recursive, opened.start_index);
      return;
    }
  }
}

void AppCore::open_path(const std::filesystem::path& folder,
                        std::optional<std::filesystem::path> focus) {
  rk::source::OpenPlan plan = plan_open_request(launch::Folder{folder});
  plan.focus = std::move(focus);
  open_launch_target(std::move(plan));
}

void AppCore::start_launch_listing(rk::source::OpenPlan plan) {
  timing.start_open(frame_time);
  start_scan(shell::StartScan{std::move(plan), std::nullopt});
  launch_listing = true;
}

void AppCore::open_launch_archive(rk::source::OpenPlan plan) {
  if (plan.mode == rk::source::OpenMode::Archive && !plan.paths.empty()) {
    launch_archive = plan.paths.front();
  }
  open_launch_target(std::move(plan));
}

void AppCore::open_archive_folder(std::string prefix) {
  if (!archive_scope) return;
  rk::source::SourceHandle root = archive_scope->root;
  rk::source::SourceHandle view = prefix.empty() ? root : rk::source::subfolder_view(root, prefix);
  if (!view || view->is_empty()) return;
  // The list install leaves folder mode; it is entered again at the new folder.
  rebuild_playlist(std::move(view), current_folder.value_or("."), std::nullopt, false, 0);
  archive_scope = ArchiveScope{std::move(prefix), std::move(root)};
}

void AppCore::toast_empty_folder(const std::string& name) {
  if (item_count() == 0) return;
  show_toast(fmt::format(fmt::runtime(kNoImagesIn), name.empty() ? kThatFolder : name),
             ToastIcon::None);
}

void AppCore::start_scan(const shell::StartScan& request) {
  // A listing started after the launch's keeps to its own start, and so does an archive opened
  // after this listing.
  launch_listing = false;
  launch_archive.reset();
  if (listing_job.start(request.plan, settings.show_archives, frame_time) ==
      rk::source::BusyKind::ArchiveOpen) {
    cancel_archive_open();
  }
}

}  // namespace rk::app
