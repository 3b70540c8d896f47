#include <SDL2/SDL.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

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
  std::uint32_t window_id = 0;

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
  if (!ImGui_ImplSDL2_InitForOpenGL(window.sdl_window(), SDL_GL_GetCurrentContext())) {
    return std::unexpected(std::string("the GUI's SDL input could not start"));
  }
  auto state = std::make_unique<State>();
  state->context = context;
  state->window_id = window.window_id();
  return UiInputAdapter(std::move(state));
}

bool UiInputAdapter::process_event(const SDL_Event& event) {
  const std::uint32_t window = event_window(event);
  if (window != 0 && window != state_->window_id) return false;
  ContextScope scope(state_->context);
  return ImGui_ImplSDL2_ProcessEvent(&event);
}

void UiInputAdapter::new_frame(float pixels_per_point) {
  ContextScope scope(state_->context);
  ImGui_ImplSDL2_NewFrame();
  ImGuiIO& io = ImGui::GetIO();
  if (pixels_per_point > 0 && io.MousePos.x != -FLT_MAX && io.MousePos.y != -FLT_MAX) {
    io.MousePos.x /= pixels_per_point;
    io.MousePos.y /= pixels_per_point;
  }
}

}  // namespace rk::platform
