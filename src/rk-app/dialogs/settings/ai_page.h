#pragma once
// The AI page: the seven settings of AI image descriptions (backend, endpoint, model, reply
// length, automatic descriptions, speaking them, the prompt) and the endpoint test, whose
// "Test & list models" lists the server's models on a worker thread and fills the Model menu.
// The page edits the form only; the window publishes the result (settings_window_state.h).
//
// Main thread, inside a GUI pass of the settings window. The endpoint test's reply is taken only
// while this page is drawn; while it runs, every frame asks for the next one at once.

#include <string>
#include <string_view>

#include "rk-app-core/settings/keymap.h"
#include "rk-app-core/text/endpoint_test_state.h"
#include "rk-app/dialogs/settings/settings_form.h"
#include "rk-ui/palette.h"
#include "rk-ui/response.h"

namespace rk::app {

inline constexpr const char* kLoadedModel = "(loaded model)";

void ai_page(const rk::ui::Palette& palette, SettingsForm& form, EndpointTestState& endpoint_test,
             const Keymap& keymap);

// The Connection row's "Test & list models": a click starts a test of the endpoint (trimmed),
// abandoning one still running.
rk::ui::Response test_models_button(const rk::ui::Palette& palette, EndpointTestState& test,
                                    std::string_view endpoint);

// The status line under the Connection row, after taking the running test's reply: nothing
// before a test, "Testing…" in the weak text colour while one runs (asking for the next frame at
// once), then its outcome in the accent when a vision model is there, else in the danger colour.
void endpoint_test_status(const rk::ui::Palette& palette, EndpointTestState& test);

// The Model menu's label of a listed model: "{}  ◆ vision" for a vision model, else the id.
std::string model_menu_label(const std::string& id);

// The Auto-describe row's hint, naming the key the key map binds to describe.
std::string auto_describe_hint(const Keymap& keymap);

// The note under the Prompt section: where pictures go (the endpoint as typed, trimmed).
std::string describe_privacy_note(std::string_view endpoint);

}  // namespace rk::app
