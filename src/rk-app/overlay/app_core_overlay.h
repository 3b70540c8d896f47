#pragma once
// The overlay's commands carried out on the real application core.
//
// Main thread only; the adapter borrows the core for one pass.

#include "rk-app-core/engine/app_core.h"
#include "rk-app/overlay/overlay_commands.h"

namespace rk::app {

class AppCoreOverlay final : public OverlayCore {
 public:
  explicit AppCoreOverlay(AppCore& core) : core_(core) {}

  void toggle_help() override { core_.toggle_help(); }
  void close_inspector() override;
  void toggle_folder_tree() override;
  void select_inspector_tab(std::uint8_t tab) override;
  void toggle_thumbnails() override;
  void go_to_item(std::uint64_t item) override;
  void thumbs_visible_range(const ThumbRange& range) override;
  void thumbs_scrolled() override;
  void thumbs_scroll_done(std::uint64_t sequence) override;
  void run_action(Action action) override { core_.run_action(action); }
  void toggle_tree_node(const std::string& path) override;
  void open_tree_row(std::string path, std::uint8_t open_kind) override;
  void tree_to_parent() override;
  void open_strip_entry(std::uint64_t entry) override;
  void seek_video_fraction(float fraction) override;
  void held_nav_start(std::uint8_t action) override;
  void held_nav_stop() override { core_.ui_held_action = kNoHeldAction; }
  bool windowed() const override { return core_.windowed; }
  const Keymap& keymap() const override { return core_.keymap; }

 private:
  AppCore& core_;
};

// Trims the core's thumbnail cache to `budget` bytes around the current item, least wanted
// first; entries without pixels go without changing the total.
void trim_thumb_cache(AppCore& core, const ThumbRange& range, std::uint64_t budget);

}  // namespace rk::app
