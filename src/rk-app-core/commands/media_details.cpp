// The media details cache: an entry per item (a video's through its probe thread, a still
// image's EXIF fields through a read on a thread of its own, an archive file's format at once),
// the thread's answer received on the frame tick, and the Details page built from the entry and
// what the display knows of the item.

#include "rk-app-core/commands/media_details.h"

#include <fmt/format.h>

#include "rk-app-core/commands/image_details.h"
#include "rk-app-core/commands/inspector_content.h"
#include "rk-app-core/engine/app_core.h"
#include "rk-app-core/engine/item_images.h"
#include "rk-hud/format_thousands.h"
#include "rk-platform/utf8_text.h"
#include "rk-source/archive_kind.h"

namespace rk::app {

namespace {

constexpr std::string_view kEllipsis = "\u2026";
constexpr std::size_t kShortValueChars = 72;
constexpr std::size_t kLongestValueBytes = 256;
// Profile 5 carries its colours in Dolby's own signal, which plain HEVC decoding shows as a
// green and purple picture.
constexpr std::string_view kDolbyVisionWarning = "Dolby Vision profile 5: colors may look wrong";

// The text after the last '/' (the whole name without one), and the folder before it.
std::string_view last_component(std::string_view name) {
  const auto slash = name.find_last_of('/');
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

std::string parent_part(std::string_view name) {
  const auto separator = name.find_last_of("/\\");
  if (separator == std::string_view::npos) return {};
  std::string parent(name.substr(0, separator));
  for (char& c : parent) {
    if (c == '\\') c = '/';
  }
  return parent;
}

// The entry of an item whose probe will never answer, so that the next request probes it again.
void forget_placeholder(std::unordered_map<std::uint64_t, MediaDetails>& details,
                        std::uint64_t item) {
  const auto entry = details.find(item);
  if (entry != details.end() && entry->second.probe_state == ProbeState::Pending) {
    details.erase(entry);
  }
}

bool shown_in_details(const InfoPair& row) {
  return row.label != "Padding" && row.label != "MakerNote" &&
         row.value.size() <= kLongestValueBytes;
}

}  // namespace

std::string truncate_chars(std::string_view text) {
  const auto chars = rk::platform::utf8_chars(text);
  if (chars.size() <= kShortValueChars) return std::string(text);
  const auto& last = chars[kShortValueChars - 1].bytes;
  const std::size_t end = static_cast<std::size_t>(last.data() + last.size() - text.data());
  return std::string(text.substr(0, end)) + std::string(kEllipsis);
}

std::vector<InfoRow> animation_rows(const std::optional<AnimationFacts>& facts, bool live,
                                    bool animated) {
  std::vector<InfoRow> rows;
  if (!facts && !live && !animated) return rows;
  const std::string unknown(kEllipsis);
  std::size_t n = 0;
  double total = 0;
  if (facts) {
    n = facts->frames->size();
    for (const auto& frame : *facts->frames) {
      total += std::chrono::duration<double>(frame.delay).count();
    }
  }
  if (live) rows.push_back(InfoPair{"Live Photo", facts ? fmt::format("{} frames", n) : unknown});
  rows.push_back(InfoPair{"Frame", facts ? fmt::format("{} / {}", facts->index + 1, n) : unknown});
  rows.push_back(
      InfoPair{"Frame Rate", facts && total > 0 ? fmt::format("{:.1f} fps", n / total) : unknown});
  rows.push_back(InfoPair{"Duration", facts ? fmt::format("{:.2f} s", total) : unknown});
  if (!live) {
    std::string loop = unknown;
    if (facts) loop = facts->loop_count ? fmt::format("{}\u00d7", facts->loop_count) : "Forever";
    rows.push_back(InfoPair{"Loop", std::move(loop)});
  }
  return rows;
}

void AppCore::request_media_details(std::uint64_t item) {
  if (!source || item >= item_count() || media_details.contains(item)) return;
  const bool video = is_video_item(item);
  if (!video) {
    const auto path = source->item_path(item);
    if (const auto kind = path ? rk::source::archive_kind_for_path(*path) : std::nullopt) {
      MediaDetails details;
      details.rows.push_back(InfoPair{"Format", fmt::format("{} archive", archive_label(*kind))});
      std::error_code ec;
      const auto size = std::filesystem::file_size(*path, ec);
      details.file_size = !ec ? size : source->item_size(item).value_or(0);
      media_details.emplace(item, std::move(details));
      return;
    }
  }
  // A video is probed, a still image read whole, on a thread of its own. One runs at a time: the
  // one for another item is dropped with its channel, and its placeholder with it, so that item
  // is asked for again when it is next wanted.
  if (media_probe_job) forget_placeholder(media_details, media_probe_job->item);
  MediaDetails placeholder;
  placeholder.probe_state = ProbeState::Pending;
  media_details.emplace(item, std::move(placeholder));
  std::string name(item_name(item));
  if (video) {
    ++media_probe_seq;
    media_probe_job = spawn_media_probe(source, item, deck, media_probe_seq, std::move(name));
  } else {
    media_probe_job = spawn_image_details(source, item, deck, std::move(name));
  }
}

void AppCore::poll_media_details() {
  if (!media_probe_job) return;
  auto answer = media_probe_job->receiver.try_recv();
  if (!answer && answer.error() == rk::platform::RecvError::Empty) return;
  PendingProbe job = std::move(*media_probe_job);
  media_probe_job.reset();
  if (job.deck != deck || item_name(job.item) != job.name) return;
  if (answer) {
    media_details[job.item] = std::move(*answer);
  } else if (const auto it = media_details.find(job.item); it != media_details.end()) {
    it->second.probe_state = is_video_item(job.item) ? ProbeState::Lost : ProbeState::Unreadable;
  }
  queue_refresh_overlay(shell_requests);
  warn_dolby_vision_p5(job.item);
  // A details copy asked while the probe ran completes now, for the item still on screen.
  if (job.copy_requested && displayed == job.item) copy_image_details();
}

void AppCore::warn_dolby_vision_p5(std::uint64_t item) {
  const auto entry = media_details.find(item);
  if (entry == media_details.end() || !entry->second.dolby_vision_p5) return;
  if (!dolby_vision_warned.insert(item).second) return;
  show_toast(std::string(kDolbyVisionWarning), ToastIcon::None);
}

std::vector<InfoRow> AppCore::animation_detail_rows(std::uint64_t item) const {
  const bool animated =
      displayed == item && displayed_info && displayed_info->animation != rk::decode::kNoTag;
  // The frames of the animation on screen, else of a Live Photo's motion decoded ahead.
  std::optional<AnimationFacts> facts;
  if (animation) {
    facts = AnimationFacts{&animation->anim.frames, animation->index, animation->anim.loop_count};
  } else if (prepared_animation && prepared_animation->item == item &&
             prepared_animation->live_photo) {
    facts =
        AnimationFacts{&prepared_animation->anim.frames, 0, prepared_animation->anim.loop_count};
  }
  return animation_rows(facts, displayed == item && displayed_is_live_photo(), animated);
}

std::vector<InfoRow> AppCore::details_panel_rows() const {
  std::vector<InfoRow> rows;
  if (!displayed || !source) return rows;
  const std::uint64_t item = *displayed;
  const std::string_view name = item_name(item);
  const std::string_view title = last_component(name);
  rows.push_back(InfoLine{
      std::string(!title.empty() && rk::platform::is_valid_utf8(title) ? title : name), true});

  if (const auto path = source->item_path(item)) {
    const auto folder = path->parent_path();
    if (!folder.empty()) rows.push_back(InfoLine{rk::platform::lossy_utf8(folder.native()), false});
  } else if (const auto archive = source->archive_path()) {
    const std::string inner = parent_part(name);
    const std::string archive_text = rk::platform::lossy_utf8(archive->native());
    rows.push_back(InfoLine{
        inner.empty() ? archive_text : fmt::format("{} \u203a {}", archive_text, inner), false});
  } else if (const std::string inner = parent_part(name); !inner.empty()) {
    rows.push_back(InfoLine{inner, false});
  }

  if (const std::string error = displayed_decode_error(*this); !error.empty()) {
    rows.push_back(InfoPair{"Error", fmt::format("can't display this image ({})", error)});
  }
  if (displayed_info) {
    rows.push_back(InfoPair{"Dimensions", fmt::format("{} \u00d7 {}", displayed_info->full_width,
                                                      displayed_info->full_height)});
    rows.push_back(InfoPair{"Codec", std::string(displayed_info->format_label)});
    if (displayed_info->fallback_note) {
      rows.push_back(
          InfoPair{"Recovered", fmt::format("damaged file ({})", *displayed_info->fallback_note)});
    }
  }
  for (InfoRow& row : animation_detail_rows(item)) rows.push_back(std::move(row));

  const auto entry = media_details.find(item);
  if (entry == media_details.end()) return rows;
  const MediaDetails& details = entry->second;
  // A still image's fields come with its read's answer; until then the page shows what the
  // display knows of it, and so it stays for an image that cannot be read.
  if (details.probe_state == ProbeState::Pending) {
    if (is_video_item(item)) rows.push_back(InfoLine{"Reading video details\u2026", false});
    return rows;
  }
  if (details.probe_state == ProbeState::Unreadable) return rows;
  rows.push_back(
      InfoPair{"File Size", fmt::format("{} bytes", rk::hud::format_thousands(details.file_size))});
  for (const InfoRow& row : details.rows) {
    if (const auto* pair = std::get_if<InfoPair>(&row)) {
      if (shown_in_details(*pair))
        rows.push_back(InfoPair{pair->label, truncate_chars(pair->value)});
    } else {
      rows.push_back(row);
    }
  }
  if (details.tracks) {
    for (InfoRow& row : track_detail_rows(*details.tracks, details.audio_presence)) {
      rows.push_back(std::move(row));
    }
  }
  return rows;
}

}  // namespace rk::app
