// The overlay's input queue: each event in a pass of its own, in order; a run of moves is one;
// a press is known to wait until the pass that gives it to the GUI.
#include "rk-app/overlay/overlay_input.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace rk::app {
namespace {

struct Pass {
  float x = 0, y = 0;
  bool down = false;
  bool operator==(const Pass&) const = default;
};

std::vector<Pass> passes(OverlayInput& input, float pixels_per_point = 1.0f) {
  ImGui::CreateContext();
  std::vector<Pass> out;
  while (input.pending()) {
    ImGuiIO& io = ImGui::GetIO();
    input.apply(io, pixels_per_point);
    out.push_back({io.MousePos.x, io.MousePos.y, io.MouseDown[0]});
  }
  ImGui::DestroyContext();
  return out;
}

TEST(OverlayInput, EachEventTakesAPassOfItsOwnAndARunOfMovesIsOne) {
  struct Case {
    std::string name;
    std::function<void(OverlayInput&)> events;
    std::vector<Pass> expected;
  };
  const std::vector<Case> cases = {
      {"a sweep of moves ends where the pointer stopped",
       [](OverlayInput& in) {
         for (int x = 0; x <= 200; ++x) in.pointer_moved(x, 10);
       },
       {{200, 10, false}}},
      {"a move and the click after it act at the moved-to place",
       [](OverlayInput& in) {
         in.pointer_moved(5, 5);
         in.pointer_moved(40, 30);
         in.button(0, true);
         in.button(0, false);
       },
       {{40, 30, false}, {40, 30, true}, {40, 30, false}}},
      {"a press and the moves right after it stay a press and a drag",
       [](OverlayInput& in) {
         in.pointer_moved(10, 10);
         in.button(0, true);
         in.pointer_moved(20, 10);
         in.pointer_moved(30, 10);
         in.button(0, false);
       },
       {{10, 10, false}, {10, 10, true}, {30, 10, true}, {30, 10, false}}},
  };
  for (const Case& c : cases) {
    OverlayInput input;
    c.events(input);
    const std::vector<Pass> got = passes(input);
    ASSERT_EQ(got.size(), c.expected.size()) << c.name;
    for (std::size_t i = 0; i < got.size(); ++i)
      EXPECT_EQ(got[i], c.expected[i]) << c.name << " pass " << i;
  }
}

// A right press behind the move that came with it waits for the pass after the move's; its
// release, or another button's press, is no press of it waiting.
TEST(OverlayInput, APressWaitsUntilThePassThatGivesItToTheGui) {
  OverlayInput input;
  input.pointer_moved(300, 200);
  input.button(1, true);
  input.button(1, false);
  input.button(0, true);
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  std::vector<bool> waiting;
  while (input.pending()) {
    waiting.push_back(input.press_waiting(1));
    input.apply(io, 1.0f);
  }
  ImGui::DestroyContext();
  EXPECT_EQ(waiting, (std::vector<bool>{true, true, false, false}));
  EXPECT_FALSE(input.press_waiting(1));
}

}  // namespace
}  // namespace rk::app
