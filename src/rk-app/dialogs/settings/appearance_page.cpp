/*
 * Draws the rows of one settings section, anew for each frame. Each row hands its control a
 * reference into the SettingsForm; the control edits the value there, and when it reports a change
 * the row marks the matching FormField. That mark is what lets settings_from_form write the value
 * into the Settings, so a row that marked the wrong field, or none, would show an edit that is not
 * saved. Combos and switches go through two shared helpers; the colours and the slider pair value
 * and mark in their own lambdas.
 */
#include "rk-app/dialogs/settings/appearance_page.h"

#include "rk-app/dialogs/settings/settings_rows.h"

namespace rk::app {

namespace {

// The order is the meaning of the stored choice: index_of turns an enumerator into its list
// position and value_at casts the position back, so two swapped entries would save the wrong
// theme.
constexpr const char* kThemeEntries[] = {"System", "Light", "Dark"};
// Position 1, "Custom", is the one appearance_section tests to show the colour row.
constexpr const char* kAccentEntries[] = {"System", "Custom", "Lumora Orange"};
constexpr const char* kScaleEntries[] = {"Fit", "Crop to Fill", "Original"};
constexpr const char* kAlignEntries[] = {"Left", "Center", "Right"};

void combo_row(const rk::ui::Palette& p, SettingsForm& form, const char* label, const char* hint,
               const char* id, std::size_t& index, std::span<const char* const> entries,
               FormField field) {
  card_row(p, label, hint, [&] {
    if (choice_combo(p, id, index, entries)) form.mark(field);
  });
}

// `hint` may be null: the rows for folder, filename, resolution and codec pass none.
void switch_row(const rk::ui::Palette& p, SettingsForm& form, const char* label, const char* hint,
                const char* id, bool& value, FormField field) {
  card_row(p, label, hint, [&] {
    if (switch_control(p, id, value)) form.mark(field);
  });
}

void appearance_section(const rk::ui::Palette& p, SettingsForm& form) {
  combo_row(p, form, "Theme", "HUD and background colors; System follows the OS",
            "##appearance_mode", form.appearance_mode, kThemeEntries, FormField::AppearanceMode);
  combo_row(p, form, "Accent color", "Buttons, tabs, and highlights; System follows your OS accent",
            "##accent_source", form.accent_source, kAccentEntries, FormField::AccentSource);
  // Read after the row above ran, so a new choice shows or hides the row in the same frame.
  if (form.accent_source == 1) {
    // Hiding this row leaves accent_custom in the form, so going to System and back to Custom
    // offers the same color again.
    card_row(p, "Custom accent color", "Pick any color; it is kept readable against the panels",
             [&] {
               if (colour_button("##accent_custom", form.accent_custom))
                 form.mark(FormField::AccentCustom);
             });
  }
  combo_row(p, form, "Default scale mode", "How an image fits the window", "##scale_mode",
            form.scale_mode, kScaleEntries, FormField::ScaleMode);
  card_row(p, "Letterbox color (dark)", "Fills the screen around an image in the dark theme", [&] {
    if (colour_button("##letterbox", form.letterbox)) form.mark(FormField::Letterbox);
  });
  card_row(p, "Letterbox color (light)", "Fills the screen around an image in the light theme",
           [&] {
             if (colour_button("##letterbox_light", form.letterbox_light))
               form.mark(FormField::LetterboxLight);
           });
  card_row(p, "Info panel opacity", "How solid the info and EXIF panels look over an image", [&] {
    // The range 0 to 100 also fits the std::uint8_t that holds the value.
    if (value_slider(p, "info_opacity", form.info_opacity, {.min = 0, .max = 100, .suffix = "%"}))
      form.mark(FormField::InfoOpacity);
  });
  combo_row(p, form, "File info position",
            "Where the one-line info readout (I) sits along the bottom", "##info_line_align",
            form.info_line_align, kAlignEntries, FormField::InfoLineAlign);
  switch_row(p, form, "Show toolbar",
             "A row of buttons under the menu for mouse control (the keyboard does it all "
             "without it)",
             "show_toolbar", form.show_toolbar, FormField::ShowToolbar);
  switch_row(p, form, "Show image info by default",
             "Whether the one-line readout starts shown on launch (I still toggles it)",
             "show_image_info", form.show_image_info, FormField::ShowImageInfo);
  switch_row(p, form, "Show folder", nullptr, "info_show_folder", form.info_show_folder,
             FormField::InfoShowFolder);
  switch_row(p, form, "Show filename", nullptr, "info_show_filename", form.info_show_filename,
             FormField::InfoShowFilename);
  switch_row(p, form, "Show resolution", nullptr, "info_show_resolution", form.info_show_resolution,
             FormField::InfoShowResolution);
  switch_row(p, form, "Show codec", nullptr, "info_show_codec", form.info_show_codec,
             FormField::InfoShowCodec);
}

}  // namespace

void appearance_page(const rk::ui::Palette& palette, SettingsForm& form) {
  section(palette, "Appearance", [&] { appearance_section(palette, form); });
}

}  // namespace rk::app
