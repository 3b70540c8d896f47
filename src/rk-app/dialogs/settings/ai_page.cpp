/*
 * Builds the settings page for AI image descriptions out of rows that edit one form in place. A
 * row whose value changes also marks its field, which is how the form knows what was touched. The
 * connection test has its own state: the button starts it, the status line polls it on each pass,
 * and the model menu lists what it found. Several texts are worked out anew each frame from the
 * key map and the endpoint, so they follow edits at once.
 */
#include "rk-app/dialogs/settings/ai_page.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include "rk-app-core/commands/keyboard_help.h"
#include "rk-app-core/text/chat_protocol.h"
#include "rk-app-core/text/describe_prompt.h"
#include "rk-app/dialogs/settings/settings_rows.h"
#include "rk-platform/linux_texts.h"
#include "rk-platform/utf8_text.h"
#include "rk-ui/buttons.h"
#include "rk-ui/extra_widgets.h"
#include "rk-ui/row_widgets.h"
#include "rk-ui/style.h"
#include "rk-ui/ui_context.h"

namespace rk::app {

namespace {

// A position in the backend list below, and also the value the form stores for that backend;
// reordering the list means changing this too.
constexpr std::size_t kAppleOnDevice = 1;
constexpr const char* kBackendEntries[] = {"Auto", "Apple on-device", "Local endpoint"};
constexpr const char* kLengthEntries[] = {"Brief", "Standard", "Detailed"};
constexpr rk::ui::FontId kMenuNoteFont{12.0f, rk::ui::FontFamily::Proportional};

// A combo box of the window's body font whose popup wears the window's style.
class Combo {
 public:
  // Pushes the font before the combo opens, so the closed box and the list both use it. The caller
  // must ask whether it is open before adding entries, because the popup exists only then.
  Combo(const rk::ui::Palette& palette, const char* id, const char* shown, float width) {
    rk::ui::UiContext& ui = rk::ui::UiContext::current();
    ImGui::SetNextItemWidth(width);
    ImGui::PushFont(ui.font(rk::ui::TextStyle::Body));
    ui.note_text(shown);
    open_ = ImGui::BeginCombo(id, shown);
    if (open_) style_.emplace(ui, rk::ui::build_style(palette.dark));
  }
  ~Combo() {
    if (open_) {
      // Undone in reverse order: the style goes while the popup is still the current window, then
      // the popup is ended. ImGui allows EndCombo only after a BeginCombo that returned true,
      // whereas the font was pushed either way.
      style_.reset();
      ImGui::EndCombo();
    }
    ImGui::PopFont();
  }
  // A copy would end the same popup and pop the same font twice.
  Combo(const Combo&) = delete;
  Combo& operator=(const Combo&) = delete;
  bool open() const { return open_; }

 private:
  bool open_ = false;
  std::optional<rk::ui::StyleScope> style_;
};

// The Apple entry is listed but can never be chosen.
void backend_combo(const rk::ui::Palette& palette, SettingsForm& form) {
  // A stored number past the list is shown as the last entry, so 7 reads as "Local endpoint" and
  // never indexes outside the array.
  const std::size_t index = std::min<std::size_t>(form.describe_backend, 2);
  Combo combo(palette, "##describe_backend", kBackendEntries[index], 160.0f);
  if (!combo.open()) return;
  for (std::size_t i = 0; i < std::size(kBackendEntries); ++i) {
    rk::ui::DisabledScope disabled(i == kAppleOnDevice);
    // Choosing the entry that is already current changes nothing and does not mark the field.
    if (ImGui::Selectable(kBackendEntries[i], i == index) && i != kAppleOnDevice && i != index) {
      form.describe_backend = i;
      form.mark(FormField::DescribeBackend);
    }
    if (i == kAppleOnDevice) rk::ui::hover_tooltip("Requires macOS 27 + Apple Intelligence");
  }
}

// Offers two ways to set one string: typing any name, or picking from the menu. An empty string
// means the server's loaded model, which the field shows as its hint and the menu as its first
// entry.
void model_picker(const rk::ui::Palette& palette, SettingsForm& form,
                  const std::vector<std::string>& models) {
  if (rk::ui::text_field(form.describe_model, kLoadedModel)
          .width(190.0f)
          .show(palette, "##describe_model")
          .changed) {
    form.mark(FormField::DescribeModel);
  }
  ImGui::SameLine();
  // The field beside it names the model: the menu is its arrow alone.
  Combo combo(palette, "##model_menu", "", ImGui::GetFrameHeight());
  if (!combo.open()) return;
  if (ImGui::Selectable(kLoadedModel, form.describe_model.empty()) &&
      !form.describe_model.empty()) {
    form.describe_model.clear();
    form.mark(FormField::DescribeModel);
  }
  // Empty until a test has listed something; the loaded-model entry above can still be picked.
  if (models.empty()) {
    colour_text("Run Test to list models", kMenuNoteFont, palette.text_weak);
    return;
  }
  for (std::size_t i = 0; i < models.size(); ++i) {
    // The index keeps entries apart for ImGui even if the server lists the same name twice.
    ImGui::PushID(int(i));
    const std::string label = model_menu_label(models[i]);
    rk::ui::UiContext::current().note_text(label);
    if (ImGui::Selectable(label.c_str(), form.describe_model == models[i]) &&
        form.describe_model != models[i]) {
      // Stores the bare id, not the label, which may carry the vision mark.
      form.describe_model = models[i];
      form.mark(FormField::DescribeModel);
    }
    ImGui::PopID();
  }
}

void endpoint_rows(const rk::ui::Palette& palette, SettingsForm& form, EndpointTestState& test) {
  card_row(palette, "Endpoint URL", "OpenAI-compatible server: LM Studio, Ollama, or llama.cpp.",
           [&] {
             if (rk::ui::text_field(form.describe_endpoint, kDefaultDescribeEndpoint)
                     .width(230.0f)
                     .show(palette, "##describe_endpoint")
                     .changed) {
               form.mark(FormField::DescribeEndpoint);
             }
           });
  // Drawn before the status line polls the test, so a list that arrives in this pass reaches the
  // menu in the next one.
  card_row(palette, "Model", "Blank = the server's loaded model. Pick from the list after Test.",
           [&] { model_picker(palette, form, test.models()); });
  card_row(palette, "Connection", nullptr,
           [&] { test_models_button(palette, test, form.describe_endpoint); });
  endpoint_test_status(palette, test);
}

void image_descriptions_section(const rk::ui::Palette& palette, SettingsForm& form,
                                EndpointTestState& test, const Keymap& keymap) {
  card_row(palette, "Backend",
           "Auto uses Apple's on-device model when available, else your endpoint.",
           [&] { backend_combo(palette, form); });
  {
    // Decided after the Backend row, so another choice enables the rows in the same frame.
    rk::ui::DisabledScope disabled(form.describe_backend == kAppleOnDevice);
    ImGui::BeginGroup();
    endpoint_rows(palette, form, test);
    ImGui::EndGroup();
  }
  card_row(palette, "Response length", "How much the model writes about each image.", [&] {
    if (choice_combo(palette, "##describe_max_tokens", form.describe_max_tokens, kLengthEntries,
                     140.0f)) {
      form.mark(FormField::DescribeMaxTokens);
    }
  });
  // Kept in a local because the row is handed a pointer into it.
  const std::string auto_hint = auto_describe_hint(keymap);
  card_row(palette, "Auto-describe while open", auto_hint.c_str(), [&] {
    if (switch_control(palette, "describe_auto", form.describe_auto))
      form.mark(FormField::DescribeAuto);
  });
  card_row(palette, "Speak descriptions", "Read the description aloud with the system voice.", [&] {
    if (switch_control(palette, "speak_descriptions", form.speak_descriptions))
      form.mark(FormField::SpeakDescriptions);
  });
}

void prompt_section(const rk::ui::Palette& palette, SettingsForm& form) {
  rk::ui::UiContext& ui = rk::ui::UiContext::current();
  ImFont* font = ui.font(rk::ui::TextStyle::Body);
  ImGui::PushFont(font);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(8, 8));
  // Measured before the field is submitted and used again for the hint, which wraps at 16 less,
  // the padding of both sides.
  const float width = ImGui::GetContentRegionAvail().x;
  const float height = 4 * ImGui::GetTextLineHeight() + 2 * 8;
  ui.note_text(form.describe_prompt);
  if (ImGui::InputTextMultiline("##describe_prompt", &form.describe_prompt,
                                ImVec2(width, height))) {
    form.mark(FormField::DescribePrompt);
  }
  ImGui::PopStyleVar();
  ImGui::PopFont();
  if (form.describe_prompt.empty()) {
    // The built-in prompt as the hint, where the text would start.
    const ImVec2 at(ImGui::GetItemRectMin().x + 8, ImGui::GetItemRectMin().y + 8);
    // Only painted, so the stored prompt stays empty. Both ends of the text are passed because a
    // string view need not end in a zero.
    ImGui::GetWindowDrawList()->AddText(
        font, font->FontSize, at, palette.text_weak.packed(), kBuiltInDescribePrompt.data(),
        kBuiltInDescribePrompt.data() + kBuiltInDescribePrompt.size(), width - 16);
  }
  ImGui::Dummy(ImVec2(0, 8.0f - kRowGap));  // 8 points more than the card's row gap
  colour_text(
      "Leave blank to use the built-in instruction. Placeholders: {filename} {folder} "
      "{datetime} {camera} {location} {context}",
      kNoteFont, palette.text_weak);
}

}  // namespace

rk::ui::Response test_models_button(const rk::ui::Palette& palette, EndpointTestState& test,
                                    std::string_view endpoint) {
  const rk::ui::Response r = rk::ui::plain_button(palette, "Test & list models");
  // Started with the address as it stands in the form now, whether or not it has been saved.
  if (r.clicked) test.start(endpoint);
  return r;
}

void endpoint_test_status(const rk::ui::Palette& palette, EndpointTestState& test) {
  // Polled before the status is read, so an outcome taken in this pass is also shown in it. While
  // the poll returns true another frame is requested, as the reply is picked up only by drawing.
  if (test.poll()) rk::ui::UiContext::current().request_repaint_after(0.0);
  const EndpointTestStatus& status = test.status();
  switch (status.kind) {
    case EndpointTestStatus::Kind::Idle:
      return;
    case EndpointTestStatus::Kind::Running:
      colour_text(status.text, kNoteFont, palette.text_weak);
      return;
    case EndpointTestStatus::Kind::Done:
      colour_text(status.text, kNoteFont, status.ok ? palette.accent : palette.danger);
      return;
  }
}

std::string model_menu_label(const std::string& id) {
  return looks_like_vision_model(id) ? fmt::format("{}  \u25C6 vision", id) : id;
}

std::string auto_describe_hint(const Keymap& keymap) {
  // No label means that no key is bound, and the sentence then has to do without one.
  const std::string key = shortcut_label(keymap, Action::Describe);
  if (key.empty()) {
    return "With the description panel up, describe each image you move to \u2014 no key to "
           "press.";
  }
  return fmt::format(
      "With the description panel up, describe each image you move to \u2014 no extra {}.", key);
}

std::string describe_privacy_note(std::string_view endpoint) {
  const std::string_view address = rk::platform::trim_white_space(endpoint);
  // The pattern is a platform constant, not a literal at this call, so fmt checks it at run time;
  // a pattern that does not fit the one argument would throw.
  return fmt::format(fmt::runtime(rk::platform::texts::kDescribePrivacyNote),
                     address.empty() ? std::string_view("the address above") : address);
}

void ai_page(const rk::ui::Palette& palette, SettingsForm& form, EndpointTestState& endpoint_test,
             const Keymap& keymap) {
  section(palette, "Image Descriptions",
          [&] { image_descriptions_section(palette, form, endpoint_test, keymap); });
  ImGui::Dummy(ImVec2(0, kSectionGap));
  section(palette, "Prompt", [&] { prompt_section(palette, form); });
  ImGui::Dummy(ImVec2(0, 14.0f));
  // Comes after the rows, so an address edited in this pass is already the one named here.
  colour_text(describe_privacy_note(form.describe_endpoint), kNoteFont, palette.text_weak);
}

}  // namespace rk::app
