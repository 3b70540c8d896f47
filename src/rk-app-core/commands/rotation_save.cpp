// The save_rotation action and the Orientation read and write it and the undo share.

#include "rk-app-core/commands/rotation_save.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <ranges>
#include <span>

#include "rk-app-core/engine/app_core.h"
#include "rk-decode/jpeg_orientation_patch.h"
#include "rk-platform/files.h"
#include "rk-platform/utf8_text.h"
#include "rk-source/archive_kind.h"
#include "rk-source/unicode_text.h"

namespace rk::app {

namespace {

// The orientation after one clockwise quarter turn, indexed by orientation 1..8.
constexpr std::array<std::uint8_t, 9> kClockwiseTurn = {1, 6, 7, 8, 5, 2, 3, 4, 1};
constexpr std::array<std::string_view, 4> kJpegExtensions = {"jpg", "jpe", "jpeg", "jfif"};
// A JPEG larger than this is no photo the viewer rotates.
constexpr std::uint64_t kMaxJpegBytes = 2ull << 30;
constexpr std::string_view kOtherHardLinks = "the file has other hard links";

// The text after the name's last '.', none when there is no '.' after its first character.
std::optional<std::string> last_extension(const std::string& name) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

// A file with other hard links is changed in place, so that it stays one file under all its
// names (a new file renamed over one name would split it from the others). That is possible
// only when the new bytes replace old ones without moving any: an Orientation tag that is
// already there.
std::expected<void, std::string> write_in_place(const std::filesystem::path& path,
                                                std::span<const std::uint8_t> old,
                                                std::span<const std::uint8_t> patched) {
  if (patched.size() != old.size()) return std::unexpected(std::string(kOtherHardLinks));
  const auto first = std::ranges::mismatch(old, patched).in1 - old.begin();
  if (first == std::ssize(old)) return {};  // the file already holds the value
  const auto rest = std::ranges::mismatch(old | std::views::reverse, patched | std::views::reverse);
  const auto end = std::ssize(old) - (rest.in1 - old.rbegin());
  const auto written = rk::platform::overwrite_file_in_place(path, std::uint64_t(first),
                                                             patched.subspan(first, end - first));
  if (!written) return std::unexpected(written.error().text());
  return {};
}

}  // namespace

bool has_jpeg_extension(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  if (name.empty() || name == "..") return false;
  const auto ext = last_extension(name);
  return ext && std::ranges::find(kJpegExtensions, rk::platform::ascii_lower(*ext)) !=
                    kJpegExtensions.end();
}

std::uint8_t turned_orientation(std::uint8_t orientation, std::uint32_t quarter_turns) {
  std::uint8_t value = orientation >= 1 && orientation <= 8 ? orientation : 1;
  for (std::uint32_t i = 0; i < quarter_turns % 4; ++i) value = kClockwiseTurn[value];
  return value;
}

std::filesystem::path working_copy_path(const std::filesystem::path& jpeg, unsigned attempt) {
  const std::string name = jpeg.filename().string();
  const auto ext = last_extension(name);
  const std::string stem = ext ? name.substr(0, name.size() - ext->size() - 1) : name;
  const std::string tag = attempt == 0 ? ".rksave." : fmt::format(".rksave-{}.", attempt);
  return jpeg.parent_path() / (stem + tag + ext.value_or("jpg"));
}

std::uint8_t read_exif_orientation(const std::filesystem::path& path) {
  const auto bytes = rk::platform::read_file(path, kMaxJpegBytes);
  if (!bytes) return 1;
  const auto value = rk::decode::read_jpeg_orientation(*bytes);
  return value && *value ? std::uint8_t(**value & 0xFF) : std::uint8_t{1};
}

std::expected<void, std::string> write_exif_orientation(const std::filesystem::path& path,
                                                        std::uint8_t orientation) {
  // Read and written through a link: the file it names changes and the link stays.
  const auto bytes = rk::platform::read_file(path, kMaxJpegBytes);
  if (!bytes) return std::unexpected(bytes.error().text());
  auto patched = rk::decode::with_jpeg_orientation(*bytes, orientation);
  if (!patched) return std::unexpected(std::move(patched.error()));
  const auto names = rk::platform::count_hard_links(path);
  if (!names) return std::unexpected(names.error().text());
  if (*names > 1) return write_in_place(path, *bytes, *patched);
  const auto replaced =
      rk::platform::replace_file_through_working_copy(path, working_copy_path, *patched);
  if (!replaced) return std::unexpected(replaced.error().text());
  return {};
}

bool AppCore::can_save_rotation() const {
  if (!displayed) return false;
  const auto turns = item_rotations.find(*displayed);
  if (turns == item_rotations.end() || turns->second % 4 == 0) return false;
  const auto path = source->item_path(*displayed);
  return path && has_jpeg_extension(*path);
}

void AppCore::save_rotation() {
  if (!displayed) return;
  const std::uint64_t item = *displayed;
  const auto turns = item_rotations.find(item);
  const auto refuse = [&](std::string_view text) {
    show_toast(std::string(text), ToastIcon::None);
  };
  if (turns == item_rotations.end() || turns->second % 4 == 0) return refuse("No rotation to save");
  const auto path = source->item_path(item);
  if (!path) return refuse("Can't save rotation here");
  if (is_video_item(item)) return refuse("Can't save rotation for video");
  if (rk::source::archive_kind_for_path(*path)) return refuse("Can't save rotation for an archive");
  if (!has_jpeg_extension(*path)) return refuse("Save rotation: JPEG only");

  const std::uint8_t old = read_exif_orientation(*path);
  const std::uint8_t turned = turned_orientation(old, turns->second);
  if (auto written = write_exif_orientation(*path, turned); !written) {
    diag() << fmt::format("save rotation failed: {}: {}\n", rk::source::lossy_path_text(*path),
                          written.error());
    return refuse("Save failed");
  }
  reload_changed_file(item);
  undo_stack.push_back(RevertRotation{*path, old});
  show_toast("Saved rotation", ToastIcon::Saved);
}

void AppCore::reload_changed_file(std::uint64_t item) {
  item_rotations.erase(item);
  item_infos.erase(item);
  // Its EXIF changed: the Details page and the details copy read it again, never from a read
  // begun before the change.
  media_details.erase(item);
  if (media_probe_job && media_probe_job->item == item) media_probe_job.reset();
  failed_items.erase(item);
  failure_texts.erase(item);
  preview_resident.erase(item);
  upgrade_done.erase(item);
  invalidate_content();
  if (displayed == item) load_current_sync();
  target = playlist.current;
  refresh_prefetch();
  // The Details page shows the item's new dimensions and, once read again, its new fields.
  queue_overlay_refresh();
}

}  // namespace rk::app
