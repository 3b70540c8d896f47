// Opening what the user asked for: a planned folder listing or archive open is handed to the
// shell as a request (it starts the worker after the current event), an explicit list is
// installed at once.
//
// What stands here is what opening a launch, a drop or a chosen path needs. The folder commands
// (parent, next and previous folder), archive folder mode and the empty-folder toast join it
// with those commands.

#include <fmt/format.h>

#include "rk-app-core/engine/app_core.h"
#include "rk-platform/product.h"

namespace rk::app {

void AppCore::open_launch_target(rk::source::OpenPlan plan) {
  using rk::source::OpenMode;
  switch (plan.mode) {
    case OpenMode::Folder:
      shell_requests.push_back(shell::StartScan{std::move(plan), std::nullopt});
      return;
    case OpenMode::Archive:
      if (!plan.paths.empty()) {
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
      rebuild_playlist(std::move(opened.source), std::move(opened.folder),
                       std::move(opened.listed_folder), opened.recursive, opened.start_index);
      return;
    }
  }
}

void AppCore::start_scan(const shell::StartScan& request) {
  if (listing_job.start(request.plan, settings.show_archives, frame_time) ==
      rk::source::BusyKind::ArchiveOpen) {
    cancel_archive_open();
  }
}

}  // namespace rk::app
