/*
 * Answers small questions about folders on disk: whether media lies anywhere below one, which
 * subfolders it has, and what to call a scan. The media search ends at the first hit.
 */
#include "rk-source/listing/folder_media.h"

#include <system_error>

#include "rk-source/listing/folder_walk.h"
#include "rk-source/media_names.h"
#include "rk-source/path_rules.h"
#include "rk-source/unicode_text.h"

namespace rk::source {

FolderMedia folder_has_media(const std::filesystem::path& folder, bool show_archives,
                             const std::atomic<bool>& cancel, Instant deadline,
                             const Clock& clock) {
  FolderMedia answer = FolderMedia::NoMedia;
  walk_folder(folder, kUnlimitedDepth, [&](const WalkItem& item) {
    // Tested for each walked item before it is judged, so a stop wins over a match on the same
    // item. Stopped means the answer is unknown, not that there is no media.
    if (cancel.load(std::memory_order_relaxed) || clock() > deadline) {
      answer = FolderMedia::Stopped;
      return false;
    }
    // Folders, links to anything but a file, and files that are not regular (a FIFO named
    // x.jpg is no picture). A link to a file counts, as the listing shows it.
    if (item.error || !item.is_regular) return true;
    if (is_media_path(*item.path, show_archives)) {
      answer = FolderMedia::Found;
      return false;
    }
    return true;
  });
  return answer;
}

std::vector<TreeFolderName> tree_folder_names(const std::filesystem::path& folder) {
  std::vector<TreeFolderName> names;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return names;
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    std::error_code type_ec;
    // symlink_status does not follow links, so a link to a folder is left out.
    const auto type = it->symlink_status(type_ec).type();
    if (type_ec || type != std::filesystem::file_type::directory) continue;
    std::string raw = it->path().filename().native();
    if (raw.empty() || raw.front() == '.') continue;
    // The label is made before raw is moved away; raw keeps the exact bytes, which the lossy label
    // may not.
    std::string label = lossy_utf8(raw);
    names.push_back({std::move(raw), std::move(label)});
  }
  return names;
}

std::string scan_label(const std::vector<std::filesystem::path>& start_paths) {
  if (start_paths.empty()) return "folder";
  // Only the first path names the scan; a path without a file name, such as /, falls back to
  // "folder".
  const auto name = file_name_of(start_paths.front());
  if (!name) return "folder";
  return lossy_utf8(*name);
}

}  // namespace rk::source
