/*
 * Fills the three std::function slots with captureless lambdas that call rk-platform and turn its
 * error objects into text, so callers need no platform error types.
 */
#include "rk-app-core/commands/file_deletion.h"

namespace rk::app {

FileDeletion FileDeletion::system() {
  using rk::platform::Trash;
  using rk::platform::TrashEntry;
  FileDeletion deletion;
  deletion.move_to_trash = [](const std::filesystem::path& path)
      -> std::expected<std::optional<TrashEntry>, TrashRefusal> {
    // The Trash is looked up inside the call rather than captured, so copies of this FileDeletion
    // share no Trash object.
    auto moved = Trash::for_this_user().move_to_trash(path);
    if (!moved) {
      return std::unexpected(
          TrashRefusal{moved.error().text(), rk::platform::trash_refusal_reason(moved.error())});
    }
    return std::optional<TrashEntry>(std::move(*moved));
  };
  deletion.delete_permanently =
      [](const std::filesystem::path& path) -> std::expected<void, std::string> {
    auto removed = rk::platform::delete_permanently(path);
    if (!removed) return std::unexpected(removed.error().text());
    // Empty braces build a std::expected<void> that holds success, not an empty error.
    return {};
  };
  deletion.restore = [](const TrashEntry& entry) -> std::expected<void, std::string> {
    auto restored = Trash::for_this_user().restore(entry);
    if (!restored) return std::unexpected(restored.error().text());
    return {};
  };
  return deletion;
}

}  // namespace rk::app
