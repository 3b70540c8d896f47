// The event loop under the display server: wake-ups from other threads, coalesced redraw
// requests, a window's own events, and the window as another program sees it.
#include "rk-platform/event_loop.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "rk-platform/displays.h"
#include "rk-platform/gl_window.h"
#include "rk-platform/window_capture.h"

namespace rk::platform {
namespace {

using Clock = std::chrono::steady_clock;

int ignore_loss(const std::string&) { return 1; }

// Gives each test a loop of its own. A missing DISPLAY is recorded as a failure with a hint, but
// creation is still attempted, so its own error is reported too.
EventLoop make_loop() {
  EXPECT_NE(std::getenv("DISPLAY"), nullptr)
      << "no DISPLAY: window tests run under Xvfb (./test.sh starts one)";
  auto loop = EventLoop::create(ignore_loss);
  if (!loop) {
    ADD_FAILURE() << loop.error();
    // There is no loop to return by value, so the process ends here and the tests after this one
    // do not run.
    std::abort();
  }
  return std::move(*loop);
}

// Everything delivered by waits until `done` holds or a generous deadline passes.
template <typename Done>
std::vector<LoopEvent> collect_until(EventLoop& loop, Done done) {
  std::vector<LoopEvent> events;
  const auto give_up = Clock::now() + std::chrono::seconds(30);
  // The predicate gets the whole list so far, not just the newest events, and is asked before the
  // first wait. The deadline is fixed once, so all rounds share the 30 seconds. Running out of
  // time records no failure: the caller has to check what came back.
  while (!done(events) && Clock::now() < give_up) {
    loop.wait(give_up, [&](LoopEvent& event) { events.push_back(std::move(event)); });
  }
  return events;
}

// An event that is not a WindowEvent gives a null pointer from get_if and is passed over, so mixed
// lists can be counted as they are.
template <typename Kind>
std::size_t count_window_events(const std::vector<LoopEvent>& events, std::uint32_t window) {
  std::size_t n = 0;
  for (const auto& event : events) {
    const auto* w = std::get_if<WindowEvent>(&event);
    if (w && w->window_id == window && std::holds_alternative<Kind>(w->kind)) ++n;
  }
  return n;
}

std::size_t count_wakes(const std::vector<LoopEvent>& events) {
  return static_cast<std::size_t>(std::count_if(events.begin(), events.end(), [](const auto& e) {
    return std::holds_alternative<WakeUp>(e);
  }));
}

TEST(EventLoop, AnotherThreadWakesASleepingLoop) {
  EventLoop loop = make_loop();
  WakeHandle wake = loop.wake_handle();
  // The handle is copied into the thread. The wake may come before the main thread reaches its
  // wait, so it has to be kept until then; a lost one would leave this test hanging.
  std::thread waker([wake] { wake.wake(); });
  // No deadline: only the wake-up can end this wait.
  std::vector<LoopEvent> events;
  // A wait may also end by delivering other events, so the loop goes round until a WakeUp is among
  // them.
  while (count_wakes(events) == 0) {
    loop.wait(std::nullopt, [&](LoopEvent& event) { events.push_back(std::move(event)); });
  }
  waker.join();
  EXPECT_EQ(count_wakes(events), 1u);
}

TEST(EventLoop, WakesAndRedrawsWaitingTogetherCountOnce) {
  EventLoop loop = make_loop();
  WakeHandle wake = loop.wake_handle();
  wake.wake();
  wake.wake();
  // No window is opened here: the ids are plain numbers that must come back as given. Five calls
  // before the wait should yield three events, namely one wake, one redraw for 4242 and one for
  // 4343.
  loop.request_redraw(4242);
  loop.request_redraw(4242);
  loop.request_redraw(4343);
  std::vector<LoopEvent> events;
  // A deadline already passed: only what waits now is delivered.
  loop.wait(Clock::now(), [&](LoopEvent& event) { events.push_back(std::move(event)); });
  EXPECT_EQ(count_wakes(events), 1u);
  EXPECT_EQ(count_window_events<window_event::RedrawRequested>(events, 4242), 1u);
  EXPECT_EQ(count_window_events<window_event::RedrawRequested>(events, 4343), 1u);
  // Delivered requests may be made again.
  loop.request_redraw(4242);
  // Without this the redraw from the first round would be counted again.
  events.clear();
  loop.wait(Clock::now(), [&](LoopEvent& event) { events.push_back(std::move(event)); });
  EXPECT_EQ(count_window_events<window_event::RedrawRequested>(events, 4242), 1u);
}

TEST(EventLoop, AWakeAfterTheLoopIsGoneDoesNothing) {
  // Declared outside the inner scope so that the handle outlives its loop. Nothing is asserted:
  // the test passes by reaching its end.
  WakeHandle wake;
  {
    EventLoop loop = make_loop();
    wake = loop.wake_handle();
  }
  wake.wake();
  // A handle that never belonged to a loop must be just as harmless.
  WakeHandle{}.wake();
}

TEST(EventLoop, AResizeRequestComesBackAsAResizedEvent) {
  EventLoop loop = make_loop();
  auto window = GlWindow::create({.title = "rk-loop-resize", .width = 160, .height = 120});
  ASSERT_TRUE(window) << window.error();
  const std::uint32_t id = window->window_id();
  window->request_inner_size(200, 150);
  // Waits for the exact size asked for, because the window may report other sizes first; that is
  // also why the count below is "at least one".
  const auto events = collect_until(loop, [&](const std::vector<LoopEvent>& seen) {
    for (const auto& event : seen) {
      const auto* w = std::get_if<WindowEvent>(&event);
      if (!w || w->window_id != id) continue;
      const auto* resized = std::get_if<window_event::Resized>(&w->kind);
      if (resized && resized->width == 200 && resized->height == 150) return true;
    }
    return false;
  });
  EXPECT_EQ(window->inner_size(), std::pair(200u, 150u));
  EXPECT_GE(count_window_events<window_event::Resized>(events, id), 1u);
}

// Touch events as the display server's touch device reports them, pushed into the loop's queue.
void push_finger(Uint32 type, std::uint32_t window, SDL_FingerID finger, float x, float y) {
  SDL_Event event{};
  event.type = type;
  event.tfinger.touchId = 1;
  event.tfinger.fingerId = finger;
  event.tfinger.x = x;
  event.tfinger.y = y;
  event.tfinger.windowID = window;
  // SDL_PushEvent returns 1 when the event is queued, 0 when a filter drops it and a negative
  // value on error. A failed ASSERT leaves only this helper, and the test carries on.
  ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
}

// The expected delta is the new spread divided by the previous one, minus 1: 0.42 / 0.21 - 1 =
// 1.0, then 0.21 / 0.42 - 1 = -0.5. The lone move to 0.39 matters: if it were forgotten, the first
// step would be 0.41 / 0.20 - 1 = 1.05.
TEST(EventLoop, TwoFingersSpreadingApartAreAPinchOfTheirScaleChange) {
  EventLoop loop = make_loop();
  auto window = GlWindow::create({.title = "rk-loop-pinch", .width = 160, .height = 120});
  ASSERT_TRUE(window) << window.error();
  const std::uint32_t id = window->window_id();
  push_finger(SDL_FINGERDOWN, id, 1, 0.4f, 0.5f);
  push_finger(SDL_FINGERMOTION, id, 1, 0.39f, 0.5f);  // one finger alone: no pinch
  push_finger(SDL_FINGERDOWN, id, 2, 0.6f, 0.5f);     // 0.21 apart
  push_finger(SDL_FINGERMOTION, id, 2, 0.81f, 0.5f);  // 0.42 apart: twice the spread
  push_finger(SDL_FINGERMOTION, id, 1, 0.60f, 0.5f);  // 0.21 apart: half of it
  push_finger(SDL_FINGERUP, id, 2, 0.81f, 0.5f);
  // If the lifted finger still counted, this move would be a third pinch, from 0.21 to 0.61 apart.
  push_finger(SDL_FINGERMOTION, id, 1, 0.2f, 0.5f);  // alone again
  std::vector<double> deltas;
  const auto events = collect_until(loop, [&](const std::vector<LoopEvent>& seen) {
    // Each call sees the full list again, so the deltas are rebuilt; otherwise earlier pinches
    // would be added twice.
    deltas.clear();
    for (const auto& event : seen) {
      const auto* w = std::get_if<WindowEvent>(&event);
      if (!w || w->window_id != id) continue;
      if (const auto* pinch = std::get_if<window_event::Pinch>(&w->kind)) {
        deltas.push_back(pinch->delta);
      }
    }
    return deltas.size() >= 2;
  });
  ASSERT_EQ(deltas.size(), 2u);
  EXPECT_NEAR(deltas[0], 1.0, 1e-4) << "twice as far apart";
  EXPECT_NEAR(deltas[1], -0.5, 1e-4) << "half as far apart";
  // Collecting stops at the second pinch, so events still queued behind it are drained here. A
  // third pinch delivered together with the second fails the size check above instead.
  loop.wait(Clock::now(), [&](LoopEvent& event) {
    const auto* w = std::get_if<WindowEvent>(&event);
    EXPECT_FALSE(w && std::holds_alternative<window_event::Pinch>(w->kind))
        << "a lone finger makes no pinch";
  });
}

TEST(EventLoop, AnotherProgramSeesTheWindowByTitleAndProcess) {
  EventLoop loop = make_loop();
  const std::string title = "rk-loop-seen-" + std::to_string(::getpid());
  // Opened under another title, so finding the window by the new one shows that set_title reached
  // the display server.
  auto window = GlWindow::create(
      {.title = "untitled", .width = 96, .height = 64, .position = std::pair(40, 30)});
  ASSERT_TRUE(window) << window.error();
  window->set_title(title);
  EXPECT_EQ(window->title(), title);
  auto client = DisplayClient::connect("");
  ASSERT_TRUE(client) << client.error();
  std::optional<DisplayWindow> seen;
  const auto give_up = Clock::now() + std::chrono::seconds(30);
  while (!seen && Clock::now() < give_up) {
    // Short waits alternate with queries: the loop keeps handling the window's events while the
    // client polls.
    loop.wait(Clock::now() + std::chrono::milliseconds(20), [](LoopEvent&) {});
    for (const auto& w : client->windows()) {
      if (w.title == title && w.viewable) seen = w;
    }
  }
  ASSERT_TRUE(seen) << "the window never appeared to another client";
  EXPECT_EQ(seen->pid, ::getpid());
  EXPECT_EQ(seen->width, 96u);
  EXPECT_EQ(seen->height, 64u);
  EXPECT_EQ(window->outer_position(), std::pair(40, 30));
  auto picture = client->capture(seen->id);
  ASSERT_TRUE(picture) << picture.error();
  EXPECT_EQ(picture->width, 96);
  // Four bytes per pixel with no padding between rows: 96 * 64 * 4 = 24576.
  EXPECT_EQ(picture->rgba.size(), 96u * 64u * 4u);
  window->hide();
  EXPECT_FALSE(window->visible());
}

// The UTF-8 title another program reads is the one last given, whatever it holds: names copied
// from macOS (a combining accent), decoded from a DOS code page (box drawing before Latin
// letters), bytes that are not UTF-8 (U+FFFD in their place), the title a window opens with.
TEST(EventLoop, AnotherProgramReadsEveryTitleAsGiven) {
  EventLoop loop = make_loop();
  auto client = DisplayClient::connect("");
  ASSERT_TRUE(client) << client.error();
  const std::string tag = " " + std::to_string(::getpid());
  // The window of this process titled `title`, once the display server shows that title.
  const auto titled = [&](const std::string& title) {
    std::optional<DisplayWindow> seen;
    const auto give_up = Clock::now() + std::chrono::seconds(30);
    while (!seen && Clock::now() < give_up) {
      loop.wait(Clock::now() + std::chrono::milliseconds(20), [](LoopEvent&) {});
      for (const auto& w : client->windows()) {
        // Unlike the test above, this does not ask for a viewable window, since the one looked for
        // is opened hidden.
        if (w.title == title && w.pid == ::getpid()) seen = w;
      }
    }
    return seen;
  };

  const std::string opening = "\u2554\u2550\u2557 menu.png (1/2)" + tag;
  auto window = GlWindow::open({.title = opening, .width = 64, .height = 48, .hidden = true});
  ASSERT_TRUE(window) << window.error();
  const auto first = titled(opening);
  ASSERT_TRUE(first) << "the opening title never reached the display server";

  // The literal "Stra\xDF" "e" is split because a hex escape takes every hex digit after it, and e
  // is one. 0xDF and 0xC3 each start a two-byte sequence that the next character does not
  // continue, so each becomes one U+FFFD and the e survives.
  const struct {
    std::string given;
    std::string read;
  } titles[] = {
      {"cafe\u0301.png (1/27)", "cafe\u0301.png (1/27)"},
      {"\u2554\u2550\u2557a.png", "\u2554\u2550\u2557a.png"},
      {"caf\xE9_latin1.png (2/27)", "caf\uFFFD_latin1.png (2/27)"},
      {"Stra\xDF" "e\xC3", "Stra\uFFFDe\uFFFD"},
      {"plain.png (3/27)", "plain.png (3/27)"},
  };
  for (const auto& t : titles) {
    window->set_title(t.given + tag);
    EXPECT_EQ(window->title(), t.read + tag);
    const auto seen = titled(t.read + tag);
    // Comparing ids makes sure the retitled window is the one first found, not another window of
    // this process.
    EXPECT_TRUE(seen && seen->id == first->id)
        << t.read << ": the display server shows \"" << client->window(first->id)->title << "\"";
  }
}

TEST(Displays, TheServerHasAPrimaryMonitor) {
  EventLoop loop = make_loop();
  const auto rects = display_rects();
  // Stops the test here on an empty list, as front() below would be undefined.
  ASSERT_FALSE(rects.empty());
  EXPECT_GT(rects.front().width, 0u);
  EXPECT_GT(rects.front().height, 0u);
  EXPECT_TRUE(primary_refresh_rate().has_value());
}

}  // namespace
}  // namespace rk::platform
