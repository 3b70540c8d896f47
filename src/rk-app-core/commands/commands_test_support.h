#pragma once
// Test-only: an application core for the view and list commands, with the recording renderer,
// items without bytes and no decode pool. The test hands in each decode result itself and drives
// the frame tick on its own clock.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "rk-app-core/engine/app_core_test_support.h"

namespace rk::app::testing {

inline constexpr Duration kSixtyHertz{16'666'667};

inline void tick_at(AppCore& core, Instant at) { core.handle_event(event::Tick{at}); }

// The text of the newest clipboard request for text; null when none is queued.
inline const shell::TextCopy* last_text_copy(const AppCore& core) {
  for (auto it = core.shell_requests.rbegin(); it != core.shell_requests.rend(); ++it) {
    if (const auto* copy = std::get_if<shell::CopyToClipboard>(&*it)) {
      return std::get_if<shell::TextCopy>(&copy->payload);
    }
  }
  return nullptr;
}

// Ticks the core until `done` holds, for answers that come from a job's own thread; fails the
// test after a minute.
template <typename Done>
void tick_until(AppCore& core, Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!done()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no answer came";
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    core.tick();
  }
}

inline std::vector<std::string> toast_texts(const AppCore& core) {
  return core.toast ? std::vector<std::string>{core.toast->text} : std::vector<std::string>{};
}

inline std::size_t count_cursor_requests(const AppCore& core, std::uint8_t kind) {
  return std::size_t(std::ranges::count_if(core.shell_requests, [&](const ShellRequest& r) {
    const auto* cursor = std::get_if<shell::SetCursor>(&r);
    return cursor && cursor->kind == kind;
  }));
}

// `count` items in a viewport of width x height; `land` puts an item's picture into the ring as
// the pool would, and it is shown when it is the current item.
class CommandRig : public CoreRig {
 public:
  explicit CommandRig(std::uint64_t count = 10, std::uint32_t width = 1000,
                      std::uint32_t height = 1000)
      : CommandRig(opened_items(named_items(count)), width, height) {}
  // Over another start list (files in a test folder, say).
  explicit CommandRig(rk::source::OpenedSource start, std::uint32_t width = 1000,
                      std::uint32_t height = 1000)
      : CoreRig(std::move(start)) {
    core.refresh_period = kSixtyHertz;
    core.settings_saving = false;
    core.hud_fonts = pinned_hud_fonts();  // toasts are drawn
    open_window(width, height);
  }

  // The item's picture of full_width x full_height, landed as the view wants it (a Fit sized to
  // the viewport, or the Original).
  void land(std::uint64_t item, std::uint32_t full_width = 4000, std::uint32_t full_height = 3000) {
    const FitMode rep = core.wanted_rep();
    std::uint32_t width = full_width, height = full_height;
    if (rep == FitMode::Fit) {
      const double ratio = std::min(double(core.fit_viewport->width) / full_width,
                                    double(core.fit_viewport->height) / full_height);
      width = std::max(1u, std::uint32_t(full_width * ratio));
      height = std::max(1u, std::uint32_t(full_height * ratio));
    }
    core.pending_results.push_back(
        result_for(core, item, rep, picture(width, height, false, full_width, full_height)));
    core.drain_decode_results();
  }

  // Shows `item` as the current one from a landed picture.
  void show(std::uint64_t item, std::uint32_t full_width = 4000, std::uint32_t full_height = 3000) {
    go_to(item);
    if (!core.is_shown(item)) land(item, full_width, full_height);
    ASSERT_TRUE(core.is_shown(item)) << "item " << item << " is not on screen";
  }
};

}  // namespace rk::app::testing
