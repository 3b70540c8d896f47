/*
 * Decides at each tick whether the folder tree rows are out of date and builds them in two stages.
 * last_key_ drives it: absent means nothing was built, the key with "|lite" means quick rows are
 * out and a full build is still owed, and the plain key means the position is done. rebuild hands
 * on lite rows and starts a worker, whose answer returns through the slot to on_tree_rows, which
 * records the plain key.
 */
#include "rk-source/folder_tree/folder_tree_view.h"

#include <system_error>

#include "rk-platform/thread.h"
#include "rk-source/entry_names.h"
#include "rk-source/path_rules.h"

namespace rk::source {

namespace {

// The opened folder, when it is a real folder and not a link to one.
bool is_plain_folder(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::directory;
}

}  // namespace

void FolderTreeView::hand_on(const FolderTreeRows& rows, TreeRowsSink& sink) {
  sink.show_tree_rows(rows);
  handed_on_at_ = clock_();
}

SourceHandle FolderTreeView::source_for_archive_rows(const TreePosition& at) const {
  return at.whole_archive ? at.whole_archive : at.source;
}

void FolderTreeView::tick(const TreePosition& at, bool stepping_rapidly, FolderJobSlot& slot,
                          TreeRowsSink& sink) {
  const std::string key = tree_position_key(at.opened_folder, *at.source, at.displayed);
  const std::string lite_key = key + "|lite";
  if (last_key_ == key) return;
  if (last_key_ == lite_key) {
    // Waits while the full build for this key is in the slot. If the slot holds no such job, the
    // build is started again.
    if (slot.holds_tree_build(key) || stepping_rapidly) return;
    rebuild(at, false, slot, sink);
    return;
  }
  // The position changed.
  if (stepping_rapidly) {
    // Returning leaves last_key_ alone, so a later tick tries again: after rows at 0 ms, a tick at
    // 60 ms is skipped and one at 100 ms builds.
    if (handed_on_at_ && clock_() - *handed_on_at_ < kLiteRowsInterval) return;
    rebuild(at, true, slot, sink);
    return;
  }
  rebuild(at, false, slot, sink);
}

void FolderTreeView::rebuild(const TreePosition& at, bool lite_only, FolderJobSlot& slot,
                             TreeRowsSink& sink) {
  const std::string key = tree_position_key(at.opened_folder, *at.source, at.displayed);
  const std::string lite_key = key + "|lite";

  std::optional<std::filesystem::path> folder;
  if (at.displayed) {
    if (const auto path = at.source->item_path(*at.displayed)) {
      folder = nonempty_parent_of(*path);
    } else {
      // An archive member: rows from the member names, at once.
      const SourceHandle whole = source_for_archive_rows(at);
      const auto archive = whole->archive_path().value_or(at.opened_folder);
      // The displayed index belongs to at.source, so the name is read there even when the rows
      // come from the whole archive.
      hand_on(build_archive_tree_rows(*whole, archive,
                                      entry_folder(at.source->item_name(*at.displayed))),
              sink);
      // These rows need no second stage, so the plain key is stored even for a lite_only call.
      last_key_ = key;
      return;
    }
  } else if (is_plain_folder(at.opened_folder)) {
    folder = at.opened_folder;
  }

  if (!folder) {
    if (handed_on_at_) sink.clear_tree_rows();
    handed_on_at_.reset();
    // Storing a key here keeps later ticks from repeating this for the same position.
    last_key_ = lite_only ? lite_key : key;
    return;
  }

  const MediaCountsHandle counts = counts_.get(*at.source, at.opened_folder);
  // When the full build follows lite rows of the same key, those rows are already out and are not
  // handed on twice.
  if (last_key_ != lite_key) {
    hand_on(build_folder_tree_rows(at.opened_folder, *folder, counts.get(), false), sink);
    last_key_ = lite_key;
  }
  if (lite_only) return;

  auto [sender, receiver] = rk::platform::Channel<FolderJobMessage>::unbounded();
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  MediaCountsHandle shared_counts = at.recursive ? counts : nullptr;
  // The detached thread captures copies, because at is a reference that may be gone before the
  // build ends.
  rk::platform::spawn_thread({.name = "rk-folder-tree"}, [sender = std::move(sender),
                                                          root = at.opened_folder, folder = *folder,
                                                          key, shared_counts]() mutable {
    sender.send(
        TreeRowsMessage{key, build_folder_tree_rows(root, folder, shared_counts.get(), true)});
  }).detach();
  slot.replace(FolderJob{std::move(receiver), key, std::move(cancel)});
}

void FolderTreeView::on_tree_rows(const TreePosition& at, TreeRowsMessage message,
                                  TreeRowsSink& sink) {
  if (message.key != tree_position_key(at.opened_folder, *at.source, at.displayed)) return;
  hand_on(message.rows, sink);
  last_key_ = std::move(message.key);
}

void FolderTreeView::hide(TreeRowsSink& sink) {
  sink.clear_tree_rows();
  handed_on_at_.reset();
  // Forgetting the key makes the next tick rebuild even at an unchanged position.
  last_key_.reset();
}

}  // namespace rk::source
