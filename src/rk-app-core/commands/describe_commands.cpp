// AI descriptions in the core: the describe, ask and copy-description commands over the
// per-item cache of descriptions and its one running job (../text/description_state.h), the
// prompt built from the file's metadata, and the frame tick's receive of the reply. The request
// itself runs on the job's thread (../text/describe_job.h).

#include <fmt/format.h>

#include "rk-app-core/commands/image_details.h"
#include "rk-app-core/commands/keyboard_help.h"
#include "rk-app-core/engine/app_core.h"
#include "rk-app-core/text/describe_context.h"
#include "rk-app-core/text/describe_prompt.h"
#include "rk-platform/utf8_text.h"

namespace rk::app {

namespace {

// The built-in prompt (or the settings' template) with what the item's name and EXIF fields
// tell. The fields are the details cache's; a still image whose entry is not there yet (its read
// for the Details page not started or not answered) has them read now.
std::string metadata_prompt(AppCore& core, std::uint64_t item) {
  const bool still = !core.is_video_item(item) && !core.is_archive_item(item);
  if (!still) core.request_media_details(item);
  const auto cached = core.media_details.find(item);
  const MediaDetails* entry = cached != core.media_details.end() ? &cached->second : nullptr;
  std::optional<MediaDetails> read_now;
  if (still && core.source && (!entry || entry->probe_state == ProbeState::Pending)) {
    read_now = read_image_details(*core.source, item);
    entry = &*read_now;
  }
  ExifFields exif;
  if (entry) {
    for (const InfoRow& row : entry->rows) {
      if (const auto* pair = std::get_if<InfoPair>(&row))
        exif.emplace_back(pair->label, pair->value);
    }
  }
  return build_describe_prompt(describe_context(core.item_name(item), exif),
                               core.settings.describe_prompt);
}

}  // namespace

void AppCore::start_description(std::optional<std::string> prompt) {
  if (!displayed || !source) return;
  const std::uint64_t item = *displayed;
  descriptions.start(item, settings, source, rotation_of(item),
                     [&] { return prompt ? std::move(*prompt) : metadata_prompt(*this, item); });
}

bool AppCore::describe_page_shown() const {
  return !panels_hidden && !help_on && inspector_page == kInspectorDescribe;
}

void AppCore::describe_action() {
  // On the open page the key does what the page offers: an item without a description (or
  // with a failure) is described, a request under way is stopped, a description closes the
  // page. Elsewhere it opens the page and describes.
  if (describe_page_shown()) {
    switch (current_description().kind) {
      case DescriptionView::Kind::Describing:
        stop_describing();
        return;
      case DescriptionView::Kind::Text:
      case DescriptionView::Kind::None:
        toggle_inspector_page(kInspectorDescribe);  // closes it; closing asks nothing
        return;
      case DescriptionView::Kind::Idle:
      case DescriptionView::Kind::Failed:
        break;
    }
  } else {
    // Help and the inspector are never up together, so this opens the Describe page.
    toggle_inspector_page(kInspectorDescribe);
  }
  if (displayed) descriptions.remove_failed(*displayed);  // a failure is asked again
  start_description(std::nullopt);
  queue_overlay_refresh();
}

bool AppCore::stop_describing() {
  if (!describe_page_shown() || !displayed || !descriptions.stop_waiting(*displayed)) {
    return false;
  }
  queue_overlay_refresh();
  return true;
}

void AppCore::ask_about_image(std::string question) {
  const std::string_view asked = rk::platform::trim_white_space(question);
  if (asked.empty()) return;
  if (displayed && source) {
    descriptions.ask(*displayed, asked, settings, source, rotation_of(*displayed));
  }
  panels_hidden = false;
  help_on = false;
  inspector_page = kInspectorDescribe;
  queue_overlay_refresh();
}

void AppCore::copy_description_action() {
  if (!displayed || !source) {
    show_toast("Nothing to copy", ToastIcon::None);
    return;
  }
  const std::uint64_t item = *displayed;
  hand_over_copy(descriptions.copy_description(item, settings, source, rotation_of(item),
                                               [&] { return metadata_prompt(*this, item); }));
}

void AppCore::poll_description() {
  auto arrival = descriptions.poll();
  if (!arrival) return;
  if (!panels_hidden && !help_on && inspector_page == kInspectorDescribe &&
      displayed == arrival->item) {
    queue_overlay_refresh();
  }
  if (arrival->copy) hand_over_copy(std::move(*arrival->copy));
}

DescriptionView AppCore::current_description() const { return descriptions.view(displayed); }

std::string AppCore::describe_hint() const {
  const std::string key = shortcut_label(keymap, Action::Describe);
  if (key.empty()) return "Choose Describe Image to describe this image.";
  return fmt::format("Press {} to describe this image.", key);
}

}  // namespace rk::app
