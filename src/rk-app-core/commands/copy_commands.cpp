// The copy and reveal commands: the displayed picture (turned as the view shows it, with its
// file for a paste into a file manager), its path (with the file, which the path's text may not
// name when the name is not UTF-8), a text summary of its details, and showing
// the file in the file manager. Each queues a request for the shell, which writes the clipboard
// or calls the file manager after the event and shows the outcome; a command with nothing to do
// shows a toast instead.

#include <fmt/format.h>

#include "rk-app-core/engine/app_core.h"
#include "rk-app-core/text/shown_item_pixels.h"
#include "rk-hud/format_thousands.h"
#include "rk-platform/utf8_text.h"
#include "rk-source/unicode_text.h"

namespace rk::app {

namespace {

constexpr std::string_view kNothingToCopy = "Nothing to copy";
// A longer value (a maker note's dump, an embedded profile) is left out of the copied details.
constexpr std::size_t kMaxDetailValueBytes = 256;

// The last part of the item's name when it is text, else the whole name.
std::string details_title(std::string_view name) {
  const auto slash = name.find_last_of('/');
  const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
  if (!last.empty() && rk::platform::is_valid_utf8(last)) return std::string(last);
  return rk::platform::lossy_utf8(name);
}

}  // namespace

void AppCore::copy_image() {
  if (!displayed) return;
  const std::uint64_t item = *displayed;
  const auto turns = item_rotations.find(item);
  auto pixels = load_shown_pixels(*source, item, turns == item_rotations.end() ? 0 : turns->second);
  if (!pixels) {
    diag() << fmt::format("copy: decode failed: {}: {}\n", item_name(item), pixels.error().text());
    show_toast("Copy failed", ToastIcon::None);
    return;
  }
  shell_requests.push_back(shell::CopyToClipboard{shell::ImageCopy{
      std::move(pixels->bytes), source->item_path(item), pixels->width, pixels->height}});
}

void AppCore::copy_file_path() {
  if (!displayed) return;
  auto path = source->item_path(*displayed);
  std::string text = path ? rk::source::lossy_path_text(*path) : std::string(item_name(*displayed));
  shell_requests.push_back(shell::CopyToClipboard{
      shell::TextCopy{std::move(text), std::string("Copied file path"), std::move(path)}});
}

void AppCore::copy_image_details() {
  if (!displayed) {
    show_toast(std::string(kNothingToCopy), ToastIcon::None);
    return;
  }
  const std::uint64_t item = *displayed;
  request_media_details(item);
  const auto entry = media_details.find(item);
  // A video still being probed, or an image still being read: the copy waits for the answer
  // (poll_media_details); only a video's probe, which takes a while, says so.
  if (entry != media_details.end() && entry->second.probe_state == ProbeState::Pending &&
      media_probe_job && media_probe_job->item == item) {
    media_probe_job->copy_requested = true;
    if (is_video_item(item)) show_toast("Reading video details\u2026", ToastIcon::None);
    return;
  }
  std::vector<std::string> lines = {details_title(item_name(item))};
  if (displayed_info) {
    lines.push_back(fmt::format("Dimensions: {} \u00d7 {}", displayed_info->full_width,
                                displayed_info->full_height));
    lines.push_back(fmt::format("Codec: {}", displayed_info->format_label));
  }
  if (entry != media_details.end() && entry->second.probe_state != ProbeState::Unreadable) {
    const MediaDetails& details = entry->second;
    lines.push_back(
        fmt::format("File Size: {} bytes", rk::hud::format_thousands(details.file_size)));
    const auto add = [&](const InfoRow& row) {
      if (const auto* pair = std::get_if<InfoPair>(&row)) {
        lines.push_back(fmt::format("{}: {}", pair->label, pair->value));
      } else {
        lines.push_back(std::get<InfoLine>(row).text);
      }
    };
    for (const InfoRow& row : details.rows) {
      const auto* pair = std::get_if<InfoPair>(&row);
      if (pair && (pair->label == "Padding" || pair->label == "MakerNote" ||
                   pair->value.size() > kMaxDetailValueBytes)) {
        continue;
      }
      add(row);
    }
    if (details.tracks) {
      for (const InfoRow& row : track_detail_rows(*details.tracks, details.audio_presence))
        add(row);
    }
  }
  if (lines.size() == 1) {
    show_toast("No EXIF data", ToastIcon::None);
    return;
  }
  std::string text = lines.front();
  for (std::size_t i = 1; i < lines.size(); ++i) text += "\n" + lines[i];
  shell_requests.push_back(
      shell::CopyToClipboard{shell::TextCopy{std::move(text), std::string("Copied details")}});
}

void AppCore::reveal_in_file_manager() {
  const auto path = displayed ? source->item_path(*displayed) : std::nullopt;
  if (!path) {
    show_toast("Nothing to reveal", ToastIcon::None);
    return;
  }
  shell_requests.push_back(shell::RevealInExplorer{path->string()});
}

}  // namespace rk::app
