// The text in the picture: the core's side of the text reader. The Text page and the copy_text
// action start a job for the displayed item (one per item, answered from the cache after that);
// the frame tick takes its result, redraws the Text page when it shows the item and makes the
// copy that waited for it. The reading itself runs on the job's thread (../text/text_reader.h).

#include "rk-app-core/engine/app_core.h"

namespace rk::app {

void AppCore::spawn_text_reader() {
  if (!displayed || !source) return;
  text_reader.spawn(*displayed, source, rotation_of(*displayed));
}

void AppCore::copy_text_from_image() {
  if (!displayed || !source) {
    show_toast("Nothing to copy", ToastIcon::None);
    return;
  }
  hand_over_copy(text_reader.copy_text(*displayed, source, rotation_of(*displayed)));
}

void AppCore::poll_image_text_results() {
  auto arrival = text_reader.poll();
  if (!arrival) return;
  if (!panels_hidden && !help_on && inspector_page == kInspectorText &&
      displayed == arrival->item) {
    queue_overlay_refresh();
  }
  // The copy is of the item the user asked about, also when another one shows by now.
  if (arrival->copy) hand_over_copy(std::move(*arrival->copy));
}

ImageTextView AppCore::current_image_text() const { return text_reader.view(displayed); }

void AppCore::hand_over_copy(CopyOutcome outcome) {
  if (outcome.clipboard) {
    shell_requests.push_back(shell::CopyToClipboard{
        shell::TextCopy{std::move(*outcome.clipboard), std::move(outcome.toast)}});
  } else if (!outcome.toast.empty()) {
    show_toast(std::move(outcome.toast), ToastIcon::None);
  }
}

}  // namespace rk::app
