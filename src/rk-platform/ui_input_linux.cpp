#include <SDL2/SDL.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "ui_input.h"

namespace rk::platform {

namespace {

// Makes `context` current until the scope ends.
class ContextScope {
 public:
  explicit ContextScope(ImGuiContext* context) : previous_(ImGui::GetCurrentContext()) {
    ImGui::SetCurrentContext(context);
  }
  ~ContextScope() { ImGui::SetCurrentContext(previous_); }
  ContextScope(const ContextScope&) = delete;
  ContextScope& operator=(const ContextScope&) = delete;

 private:
  ImGuiContext* previous_;
};

// The window an event belongs to; 0 for events of no window.
std::uint32_t event_window(const SDL_Event& e) {
  switch (e.type) {
    case SDL_WINDOWEVENT:
      return e.window.windowID;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      return e.key.windowID;
    case SDL_TEXTINPUT:
      return e.text.windowID;
    case SDL_MOUSEMOTION:
      return e.motion.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      return e.button.windowID;
    case SDL_MOUSEWHEEL:
      return e.wheel.windowID;
    default:
      return 0;
  }
}

}  // namespace

struct UiInputAdapter::State {
  ImGuiContext* context = nullptr;
  SDL_Window* window = nullptr;
  std::uint32_t window_id = 0;
  // Keys pressed since the last frame began: a release of one of them waits for the frame after
  // the next, so that every press is seen down by at least one frame (the toolkit keeps key
  // states, not key events).
  std::vector<SDL_Scancode> pressed_since_frame;
  std::vector<SDL_Event> held_releases;   // applied when the next frame begins
  std::vector<SDL_Event> later_releases;  // applied when the frame after it begins
  // A button pressed since the last frame began: the next frame sees it down even when it was
  // let go already, so the frame after that must run to see it up (the click).
  bool button_pressed_since_frame = false;
  bool button_release_due = false;
  // Where the last press and release happened (window pixels): the frames that see them see the
  // pointer there, even when it moved on before they began.
  ImVec2 press_at;
  std::optional<ImVec2> release_at;

  ~State() {
    if (!context) return;
    ContextScope scope(context);
    ImGui_ImplSDL2_Shutdown();
  }
};

UiInputAdapter::UiInputAdapter(std::unique_ptr<State> state) : state_(std::move(state)) {}
UiInputAdapter::UiInputAdapter(UiInputAdapter&&) noexcept = default;
UiInputAdapter& UiInputAdapter::operator=(UiInputAdapter&&) noexcept = default;
UiInputAdapter::~UiInputAdapter() = default;

std::expected<UiInputAdapter, std::string> UiInputAdapter::attach(GlWindow& window) {
  ImGuiContext* context = ImGui::GetCurrentContext();
  if (!context) return std::unexpected(std::string("no GUI context is current"));
  // The input backend takes no GL context (the window's is GLX's, not SDL's).
  if (!ImGui_ImplSDL2_InitForOpenGL(window.sdl_window(), nullptr)) {
    return std::unexpected(std::string("the GUI's SDL input could not start"));
  }
  auto state = std::make_unique<State>();
  state->context = context;
  state->window = window.sdl_window();
  state->window_id = window.window_id();
  return UiInputAdapter(std::move(state));
}

bool UiInputAdapter::process_event(const SDL_Event& event) {
  const std::uint32_t window = event_window(event);
  if (window != 0 && window != state_->window_id) return false;
  State& s = *state_;
  if (event.type == SDL_KEYDOWN) s.pressed_since_frame.push_back(event.key.keysym.scancode);
  if (event.type == SDL_MOUSEBUTTONDOWN) {
    s.button_pressed_since_frame = true;
    s.press_at = ImVec2(float(event.button.x), float(event.button.y));
    s.release_at.reset();
  }
  if (event.type == SDL_MOUSEBUTTONUP) {
    s.release_at = ImVec2(float(event.button.x), float(event.button.y));
  }
  if (event.type == SDL_KEYUP &&
      std::find(s.pressed_since_frame.begin(), s.pressed_since_frame.end(),
                event.key.keysym.scancode) != s.pressed_since_frame.end()) {
    s.later_releases.push_back(event);
    return true;
  }
  ContextScope scope(s.context);
  const bool taken = ImGui_ImplSDL2_ProcessEvent(&event);
  // The toolkit reads the pointer and its buttons when a frame begins: moving it or letting a
  // button go still changes what the next frame shows (hover, the click).
  return taken || event.type == SDL_MOUSEMOTION || event.type == SDL_MOUSEBUTTONUP;
}

bool UiInputAdapter::has_held_input() const {
  return !state_->held_releases.empty() || !state_->later_releases.empty() ||
         state_->button_release_due;
}

void UiInputAdapter::new_frame(float pixels_per_point) {
  State& s = *state_;
  ContextScope scope(s.context);
  for (const SDL_Event& release : s.held_releases) ImGui_ImplSDL2_ProcessEvent(&release);
  s.held_releases = std::exchange(s.later_releases, {});
  s.pressed_since_frame.clear();
  std::optional<ImVec2> pointer;
  if (s.button_pressed_since_frame) {
    pointer = s.press_at;
  } else if (s.button_release_due && s.release_at) {
    pointer = std::exchange(s.release_at, std::nullopt);
  }
  s.button_release_due = std::exchange(s.button_pressed_since_frame, false);
  ImGui_ImplSDL2_NewFrame();
  ImGuiIO& io = ImGui::GetIO();
  // The pointer as this window's own events placed it, and only while it is over the window.
  // The toolkit's backend reads the desktop's pointer whenever the window has the keyboard
  // focus: that is a position SDL keeps from its last look, stale after the pointer was warped,
  // and it hovered the controls of a focused window under a pointer that was over another one.
  // While a button is held (a drag that left the window) the backend's position stands.
  int local_x = 0, local_y = 0;
  const std::uint32_t buttons = SDL_GetMouseState(&local_x, &local_y);
  if (SDL_GetMouseFocus() == s.window) {
    io.MousePos = ImVec2(float(local_x), float(local_y));
  } else if (buttons == 0) {
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
  }
  if (pointer) io.MousePos = *pointer;
  if (pixels_per_point > 0 && io.MousePos.x != -FLT_MAX && io.MousePos.y != -FLT_MAX) {
    io.MousePos.x /= pixels_per_point;
    io.MousePos.y /= pixels_per_point;
  }
}

}  // namespace rk::platform
