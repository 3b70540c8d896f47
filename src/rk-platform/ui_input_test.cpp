// The GUI's SDL input on a real window: events of the window reach its GUI context in points,
// events of another window do not.
#include "rk-platform/ui_input.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <cstring>

#include "rk-platform/gl_window.h"

namespace rk::platform {
namespace {

struct GuiContext {
  ImGuiContext* context = ImGui::CreateContext();
  GuiContext() { ImGui::SetCurrentContext(context); }
  ~GuiContext() { ImGui::DestroyContext(context); }
};

SDL_Event button_event(std::uint32_t window, std::uint32_t type) {
  SDL_Event e{};
  e.type = type;
  e.button.windowID = window;
  e.button.button = SDL_BUTTON_LEFT;
  e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
  return e;
}

TEST(UiInput, AClickOfItsWindowReachesTheGuiAndOthersDoNot) {
  auto window = GlWindow::create({.title = "ui-input", .width = 200, .height = 100});
  ASSERT_TRUE(window) << window.error();
  GuiContext gui;
  auto adapter = UiInputAdapter::attach(*window);
  ASSERT_TRUE(adapter) << adapter.error();

  EXPECT_FALSE(adapter->process_event(button_event(window->window_id() + 1, SDL_MOUSEBUTTONDOWN)));
  EXPECT_TRUE(adapter->process_event(button_event(window->window_id(), SDL_MOUSEBUTTONDOWN)));
  adapter->new_frame(2.0f);
  EXPECT_TRUE(ImGui::GetIO().MouseDown[0]);
}

TEST(UiInput, TextTypedIntoTheWindowIsQueuedForTheGui) {
  auto window = GlWindow::create({.title = "ui-input", .width = 200, .height = 100});
  ASSERT_TRUE(window) << window.error();
  GuiContext gui;
  auto adapter = UiInputAdapter::attach(*window);
  ASSERT_TRUE(adapter) << adapter.error();
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  e.text.windowID = window->window_id();
  std::strcpy(e.text.text, "é");
  EXPECT_TRUE(adapter->process_event(e));
  ASSERT_EQ(ImGui::GetIO().InputQueueCharacters.Size, 1);
  EXPECT_EQ(ImGui::GetIO().InputQueueCharacters[0], 0xE9);
}

}  // namespace
}  // namespace rk::platform
