// The AI page without a window: the endpoint test started by its button (the newest click wins,
// the page asks for frames while one runs), the Model menu's labels, and the texts that name the
// bound key and the address pictures are sent to.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <expected>
#include <mutex>
#include <set>

#include "rk-app-core/settings/key_chord.h"
#include "rk-app/dialogs/settings/ai_page.h"
#include "rk-ui/ui_test_support.h"

namespace rk::app {
namespace {

using rk::ui::test::TestGui;

// A model server that answers each endpoint once the test lets it.
struct GatedLister {
  std::mutex mutex;
  // Signalled in both directions: by the lister when it has been asked and by the test when it
  // allows an answer.
  std::condition_variable changed;
  std::vector<std::string> asked;  // guarded by mutex
  std::set<std::string> answered;  // guarded by mutex

  // The lock is released before notifying, so a woken thread does not block on it straight away.
  void answer(const std::string& endpoint) {
    {
      std::lock_guard lock(mutex);
      answered.insert(endpoint);
    }
    changed.notify_all();
  }
  std::size_t asked_count() {
    std::lock_guard lock(mutex);
    return asked.size();
  }
};

// The returned function shares ownership of the gate, so a worker that is still finishing cannot
// outlive the mutex it waits on.
ModelLister gated(std::shared_ptr<GatedLister> gate) {
  return [gate](const std::string& endpoint, const std::atomic<bool>& stop)
             -> std::expected<std::vector<std::string>, DescribeError> {
    std::unique_lock lock(gate->mutex);
    gate->asked.push_back(endpoint);
    // Wakes the test, which waits until both endpoints have been asked.
    gate->changed.notify_all();
    // A test that ends early stops the lister; nobody signals that to the gate.
    while (!gate->answered.contains(endpoint) && !stop.load()) {
      gate->changed.wait_for(lock, std::chrono::milliseconds(5));
    }
    // The two servers answer differently on purpose: if the abandoned test's reply were shown, the
    // status would count one model instead of four.
    if (endpoint == "http://first/v1") return std::vector<std::string>{"only-text"};
    return std::vector<std::string>{"a", "b-vl", "c", "Qwen2.5-VL-7B"};
  };
}

TEST(AiPage, TheButtonStartsATestAndOnlyTheNewestClickIsShown) {
  auto gate = std::make_shared<GatedLister>();
  EndpointTestState test(gated(gate));
  TestGui gui;
  rk::ui::Response button;
  std::string endpoint = "  http://first/v1 ";
  // The bool is what the click helper passes to its callback; the drawing does not depend on it.
  const auto draw = [&](bool) {
    button = test_models_button(rk::ui::palette(true), test, endpoint);
    endpoint_test_status(rk::ui::palette(true), test);
  };
  // A first frame lays the button out, which gives the rectangle whose centre is clicked below.
  gui.frame([&] { draw(false); });
  EXPECT_EQ(test.status().kind, EndpointTestStatus::Kind::Idle);
  const ImVec2 centre = button.rect.GetCenter();
  gui.click(draw, centre);
  ASSERT_EQ(test.status().kind, EndpointTestStatus::Kind::Running);
  EXPECT_EQ(test.status().text, "Testing\u2026");
  EXPECT_EQ(gui.frame([&] { draw(false); }).repaint_after, 0.0)
      << "a running test asks for the next frame at once";

  endpoint = "http://second/v1";
  gui.click(draw, centre);  // the first test is abandoned
  {
    std::unique_lock lock(gate->mutex);
    // The predicate runs with the lock held, as reading the list requires. Thirty seconds is only
    // the limit for failure; normally the wait ends as soon as the second request arrives.
    ASSERT_TRUE(gate->changed.wait_for(lock, std::chrono::seconds(30),
                                       [&] { return gate->asked.size() == 2; }));
    // The two tests' threads ask in either order.
    EXPECT_NE(std::ranges::find(gate->asked, "http://first/v1"), gate->asked.end())
        << "tested without its blanks";
  }
  // The abandoned test is allowed to answer first, so that a late reply from it would have its
  // chance to show up.
  gate->answer("http://first/v1");
  gate->answer("http://second/v1");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The reply is taken only while drawing, so frames have to be run until the status changes; the
  // deadline keeps a lost reply from hanging the test.
  while (test.status().kind == EndpointTestStatus::Kind::Running) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    gui.frame([&] { draw(false); });
  }
  EXPECT_EQ(test.status(), (EndpointTestStatus{EndpointTestStatus::Kind::Done,
                                               "Reachable \u00b7 4 models \u00b7 vision model present",
                                               true}));
  // The server listed a, b-vl, c, Qwen2.5-VL-7B: the vision models move to the front, and here
  // each group keeps its order.
  EXPECT_EQ(test.models(), (std::vector<std::string>{"b-vl", "Qwen2.5-VL-7B", "a", "c"}));
  EXPECT_FALSE(gui.frame([&] { draw(false); }).repaint_after.has_value())
      << "a finished test asks for no frames";
}

// The names differ in form and case, "llava" and an upper-case "VL", and the plain text model must
// come back unmarked.
TEST(AiPage, ModelMenuLabelsMarkVisionModels) {
  EXPECT_EQ(model_menu_label("llava-1.6"), "llava-1.6  \u25C6 vision");
  EXPECT_EQ(model_menu_label("Qwen2.5-VL-7B"), "Qwen2.5-VL-7B  \u25C6 vision");
  EXPECT_EQ(model_menu_label("mistral-7b"), "mistral-7b");
}

TEST(AiPage, TheAutoDescribeHintNamesTheBoundKey) {
  Keymap keymap = default_keymap();
  EXPECT_EQ(auto_describe_hint(keymap),
            "With the description panel up, describe each image you move to \u2014 no extra D.");
  // Replacing the bindings drops the default D, so the hint must name the new chord alone.
  keymap.replace_bindings(Action::Describe, {parse_key_chord("Ctrl+D").value()});
  EXPECT_EQ(auto_describe_hint(keymap),
            "With the description panel up, describe each image you move to \u2014 no extra "
            "Ctrl+D.");
  // An empty list unbinds the action, which selects the wording without a key.
  keymap.replace_bindings(Action::Describe, {});
  EXPECT_EQ(auto_describe_hint(keymap),
            "With the description panel up, describe each image you move to \u2014 no key to "
            "press.");
}

TEST(AiPage, TheNoteSaysWherePicturesGo) {
  // The blanks around the address must not reach the sentence.
  const std::string note = describe_privacy_note("  http://127.0.0.1:1234/v1 ");
  EXPECT_TRUE(note.starts_with("Images are sent to the model server at http://127.0.0.1:1234/v1, "))
      << note;
  EXPECT_NE(note.find("an http:// address carries them unencrypted"), std::string::npos);
  // A lone space is trimmed to nothing and so counts as no address, which brings in the general
  // wording.
  EXPECT_TRUE(describe_privacy_note(" ").starts_with(
      "Images are sent to the model server at the address above,"));
}

}  // namespace
}  // namespace rk::app
