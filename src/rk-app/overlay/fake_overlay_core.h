/*
 * Stands in for the core in overlay tests: the command methods append a line of text to one list
 * in call order, so a test can compare a whole sequence at once. The two const queries answer from
 * public fields and leave no line, so a test can set those fields beforehand.
 */
#pragma once
// Test-only: an OverlayCore that records every call as a line ("run_action 31", "go_to_item 7")
// and keeps the window mode a full-screen action flips.

#include <fmt/format.h>

#include <string>
#include <vector>

#include "rk-app/overlay/overlay_commands.h"

namespace rk::app::testing {

class FakeOverlayCore final : public OverlayCore {
 public:
  std::vector<std::string> calls;
  bool is_windowed = true;
  Keymap map = default_keymap();

  void toggle_help() override { calls.push_back("toggle_help"); }
  void close_inspector() override { calls.push_back("close_inspector"); }
  void toggle_folder_tree() override { calls.push_back("toggle_folder_tree"); }
  // fmt prints a std::uint8_t as a number, so tab 2 gives "select_inspector_tab 2" and not a
  // control character.
  void select_inspector_tab(std::uint8_t tab) override {
    calls.push_back(fmt::format("select_inspector_tab {}", tab));
  }
  void toggle_thumbnails() override { calls.push_back("toggle_thumbnails"); }
  void go_to_item(std::uint64_t item) override {
    calls.push_back(fmt::format("go_to_item {}", item));
  }
  void thumbs_visible_range(const ThumbRange& r) override {
    calls.push_back(fmt::format("thumbs_visible_range {} {} {} {}", r.first, r.last, r.near_first,
                                r.near_last));
  }
  void thumbs_scrolled() override { calls.push_back("thumbs_scrolled"); }
  void thumbs_scroll_done(std::uint64_t seq) override {
    calls.push_back(fmt::format("thumbs_scroll_done {}", seq));
  }
  // The flip lasts between calls: after one Fullscreen windowed() answers false, after a second
  // true again.
  void run_action(Action action) override {
    calls.push_back(fmt::format("run_action {}", action_id(action)));
    if (action == Action::Fullscreen) is_windowed = !is_windowed;
  }
  void toggle_tree_node(const std::string& path) override {
    calls.push_back("toggle_tree_node " + path);
  }
  void open_tree_row(std::string path, std::uint8_t kind) override {
    calls.push_back(fmt::format("open_tree_row {} {}", path, kind));
  }
  void tree_to_parent() override { calls.push_back("tree_to_parent"); }
  void open_strip_entry(std::uint64_t entry) override {
    calls.push_back(fmt::format("open_strip_entry {}", entry));
  }
  // Logged under the shorter name "seek": a fraction of 0.25 gives "seek 0.25".
  void seek_video_fraction(float f) override { calls.push_back(fmt::format("seek {}", f)); }
  void held_nav_start(std::uint8_t a) override {
    calls.push_back(fmt::format("held_nav_start {}", a));
  }
  void held_nav_stop() override { calls.push_back("held_nav_stop"); }
  bool windowed() const override { return is_windowed; }
  // Hands out the field itself, so a later change to map is seen through a reference already held.
  const Keymap& keymap() const override { return map; }
};

}  // namespace rk::app::testing
