// The GUI's SDL input on a real window: events of the window reach its GUI context in points,
// events of another window do not.
#include "rk-platform/ui_input.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <cstring>
#include <expected>
#include <memory>
#include <string>

#include "rk-platform/gl_window.h"

namespace rk::platform {
namespace {

struct GuiContext {
  ImGuiContext* context = ImGui::CreateContext();
  GuiContext() { ImGui::SetCurrentContext(context); }
  ~GuiContext() { ImGui::DestroyContext(context); }
};

// A window with a GUI context and its input adapter.
struct UiInputTest : ::testing::Test {
  void SetUp() override {
    window = GlWindow::create({.title = "ui-input", .width = 200, .height = 100});
    ASSERT_TRUE(window) << window.error();
    gui = std::make_unique<GuiContext>();
    adapter = UiInputAdapter::attach(*window);
    ASSERT_TRUE(adapter) << adapter.error();
  }
  // Released in reverse: the adapter, the context, then the window.
  std::expected<GlWindow, std::string> window = std::unexpected(std::string("not made"));
  std::unique_ptr<GuiContext> gui;
  std::expected<UiInputAdapter, std::string> adapter = std::unexpected(std::string("not made"));
};

SDL_Event button_event(std::uint32_t window, std::uint32_t type) {
  SDL_Event e{};
  e.type = type;
  e.button.windowID = window;
  e.button.button = SDL_BUTTON_LEFT;
  e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
  return e;
}

TEST_F(UiInputTest, AClickOfItsWindowReachesTheGuiAndOthersDoNot) {
  EXPECT_FALSE(adapter->process_event(button_event(window->window_id() + 1, SDL_MOUSEBUTTONDOWN)));
  EXPECT_TRUE(adapter->process_event(button_event(window->window_id(), SDL_MOUSEBUTTONDOWN)));
  adapter->new_frame(2.0f);
  EXPECT_TRUE(ImGui::GetIO().MouseDown[0]);
}

TEST_F(UiInputTest, TextTypedIntoTheWindowIsQueuedForTheGui) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  e.text.windowID = window->window_id();
  std::strcpy(e.text.text, "é");
  EXPECT_TRUE(adapter->process_event(e));
  ASSERT_EQ(ImGui::GetIO().InputQueueCharacters.Size, 1);
  EXPECT_EQ(ImGui::GetIO().InputQueueCharacters[0], 0xE9);
}

// A press and release that arrive together (a quick tap, an injected key) reach the GUI as a
// press in one frame and a release in the next: the toolkit keeps key states, not events.
TEST_F(UiInputTest, AKeyTappedBetweenTwoFramesIsSeenDownByOneFrame) {
  SDL_Event e{};
  e.key.windowID = window->window_id();
  e.key.keysym.scancode = SDL_SCANCODE_RETURN;
  e.type = SDL_KEYDOWN;
  adapter->process_event(e);
  e.type = SDL_KEYUP;
  adapter->process_event(e);
  EXPECT_TRUE(adapter->has_held_input());
  adapter->new_frame(1.0f);
  EXPECT_TRUE(ImGui::GetIO().KeysDown[SDL_SCANCODE_RETURN]);
  EXPECT_TRUE(adapter->has_held_input());  // the release waits for the next frame
  adapter->new_frame(1.0f);
  EXPECT_FALSE(ImGui::GetIO().KeysDown[SDL_SCANCODE_RETURN]);
  EXPECT_FALSE(adapter->has_held_input());
}

}  // namespace
}  // namespace rk::platform
