/*
 * Draws five sections of rows over the shared SettingsForm, with a gap between them, and marks a
 * field whenever its control reports a change. Two rows reach outside the form through
 * SettingsServices: the folder chooser, whose failure text is kept by the caller in
 * `chooser_error` from frame to frame, and the action that makes this the default viewer. The
 * Reset row swaps the whole form for one built from default Settings and marks everything, so the
 * reset travels the same way as any edit.
 */
#include "rk-app/dialogs/settings/general_page.h"

#include <imgui.h>

#include <string>

#include "rk-app/dialogs/settings/settings_rows.h"
#include "rk-platform/linux_texts.h"
#include "rk-ui/buttons.h"

namespace rk::app {

namespace {

// settings_from_form reads position 1 as Zoom and every other position as Pan, so "Zoom" has to
// stay second.
constexpr const char* kScrollEntries[] = {"Pan", "Zoom"};
constexpr const char* kStartupEntries[] = {"Fullscreen", "Windowed", "Remember last"};
constexpr const char* kOpenInEntries[] = {"Current image\xE2\x80\x99s folder", "A specific folder"};

void navigation_section(const rk::ui::Palette& p, SettingsForm& form) {
  card_row(p, "Start speed", "Images per second when you first hold a key", [&] {
    if (value_slider(p, "start_speed", form.start_speed,
                     {.min = 1, .max = 30, .decimals = 1, .suffix = "/s"}))
      form.mark(FormField::StartSpeed);
  });
  card_row(p, "Ramp-up time", "Seconds to accelerate from start speed to max", [&] {
    if (value_slider(p, "ramp_secs", form.ramp_secs,
                     {.min = 0.5, .max = 10, .decimals = 1, .suffix = " s"}))
      form.mark(FormField::RampSecs);
  });
  card_row(p, "Max speed", "Upper limit while holding (capped at the refresh rate)", [&] {
    // The top of the slider means "no cap but the display's": on a 60 Hz display 59 is stored as
    // 59, while 60 is stored as 0. refresh_rate is at least 1, so the range never turns upside
    // down.
    if (value_slider(p, "max_advance_rate", form.max_advance_rate,
                     {.min = 1, .max = double(form.refresh_rate), .suffix = "/s"}))
      form.mark(FormField::MaxAdvanceRate);
  });
  card_row(p, "Hold delay", "Pause before a held key starts repeating", [&] {
    if (value_slider(p, "hold_delay_ms", form.hold_delay_ms,
                     {.min = 0, .max = 1000, .suffix = " ms"}))
      form.mark(FormField::HoldDelay);
  });
  card_row(p, "Scroll wheel", "Scroll & two-finger swipe mode. Hold Ctrl to switch modes.", [&] {
    if (choice_combo(p, "##scroll_action", form.scroll_action, kScrollEntries))
      form.mark(FormField::ScrollAction);
  });
}

void slideshow_section(const rk::ui::Palette& p, SettingsForm& form) {
  card_row(p, "Slideshow interval", "Seconds each image shows. The [ and ] keys adjust it live.",
           [&] {
             if (value_slider(p, "slideshow_interval", form.slideshow_interval_secs,
                              {.min = 0.1, .max = 60, .step = 0.1, .decimals = 1, .suffix = "s"}))
               form.mark(FormField::SlideshowInterval);
           });
}

void startup_section(const rk::ui::Palette& p, SettingsForm& form) {
  card_row(p, "Window mode", "How the window opens at launch", [&] {
    if (choice_combo(p, "##startup_mode", form.startup_mode, kStartupEntries))
      form.mark(FormField::StartupMode);
  });
  card_row(p, "Open new folders recursively",
           "Default for newly opened folders. The View menu toggles the current one.", [&] {
             if (switch_row_control(p, "recursive", form.recursive))
               form.mark(FormField::Recursive);
           });
  card_row(p, "Show archives",
           "List archives (zip, 7z, rar, tar) as files you can open while browsing. The View "
           "menu toggles it too.",
           [&] {
             if (switch_row_control(p, "show_archives", form.show_archives))
               form.mark(FormField::ShowArchives);
           });
}

// "Choose…": the folder picked replaces the form's; a cancel changes nothing; a chooser that
// cannot be shown leaves the reason for the row to show.
void choose_folder(SettingsForm& form, std::optional<std::string>& chooser_error,
                   const SettingsServices& services, bool has_folder) {
  // Cleared before anything else, so a reason from an earlier try goes away even when this one is
  // cancelled.
  chooser_error.reset();
  if (!services.pick_folder) {
    chooser_error = std::string(rk::platform::texts::kNoFileChooser);
    return;
  }
  // The answer has three outcomes: an error with its text, a success holding no path (cancelled),
  // and a success holding the path. Hence the two tests and the double dereference below.
  FolderChoice picked = services.pick_folder(has_folder ? form.picker_dir : std::nullopt);
  if (!picked) {
    chooser_error = std::move(picked.error());
  } else if (*picked) {
    form.picker_dir = std::move(**picked);
    // One mark covers both picker_dir and use_picker_dir, since together they write a single
    // Settings key.
    form.mark(FormField::PickerDir);
  }
}

void file_picker_section(const rk::ui::Palette& p, SettingsForm& form,
                         std::optional<std::string>& chooser_error,
                         const SettingsServices& services) {
  card_row(p, "Open in",
           "Where the Open dialog starts. A specific folder also keeps it from remembering where "
           "you last browsed.",
           [&] {
             // The form keeps a bool where the combo wants a list position, so a local index
             // stands in and is turned back on a change.
             std::size_t index = form.use_picker_dir ? 1 : 0;
             if (choice_combo(p, "##open_in", index, kOpenInEntries, 190.0f)) {
               // Only the flag changes. The path stays in the form, so returning to "A specific
               // folder" finds the folder picked earlier.
               form.use_picker_dir = index == 1;
               form.mark(FormField::PickerDir);
             }
           });
  if (!form.use_picker_dir) return;
  // An optional that holds an empty path counts as no folder, both for the text shown and for
  // where the chooser starts.
  const bool has_folder = form.picker_dir && !form.picker_dir->empty();
  // Built before the button below runs, so a newly picked folder shows from the next frame on; an
  // error is read after the button and shows in the same frame.
  const std::string shown = has_folder ? form.picker_dir->string() : "No folder chosen yet";
  card_row(p, "Folder", shown.c_str(), [&] {
    if (rk::ui::plain_button(p, "Choose\xE2\x80\xA6").clicked) {
      choose_folder(form, chooser_error, services, has_folder);
    }
  });
  if (chooser_error) colour_text(*chooser_error, kNoteFont, p.danger);
}

void system_section(const rk::ui::Palette& p, SettingsForm& form,
                    const SettingsServices& services) {
  const std::string hint(rk::platform::texts::kDefaultViewerHint);
  card_row(p, "Default image viewer", hint.c_str(), [&] {
    // The button stands first in the condition because the call draws it: with the service tested
    // first, a missing service would hide the button instead of making the click do nothing.
    if (rk::ui::plain_button(p, "Set default\xE2\x80\xA6").clicked && services.set_default_viewer)
      services.set_default_viewer();
  });
  card_row(p, "Reset settings", "Restore every setting to its default", [&] {
    if (rk::ui::plain_button(p, "Reset").clicked) reset_form(form);
  });
}

}  // namespace

void reset_form(SettingsForm& form) {
  // The assignment also replaces `edited` with an empty set, so the marks have to be set after it.
  form = form_from_settings(Settings{}, form.refresh_rate);
  form.edited.set();
}

void general_page(const rk::ui::Palette& palette, SettingsForm& form,
                  std::optional<std::string>& chooser_error, const SettingsServices& services) {
  section(palette, "Navigation Feel", [&] { navigation_section(palette, form); });
  ImGui::Dummy(ImVec2(0, kSectionGap));
  section(palette, "Slideshow", [&] { slideshow_section(palette, form); });
  ImGui::Dummy(ImVec2(0, kSectionGap));
  section(palette, "Startup", [&] { startup_section(palette, form); });
  ImGui::Dummy(ImVec2(0, kSectionGap));
  section(palette, "File Picker",
          [&] { file_picker_section(palette, form, chooser_error, services); });
  ImGui::Dummy(ImVec2(0, kSectionGap));
  section(palette, "System", [&] { system_section(palette, form, services); });
}

}  // namespace rk::app
