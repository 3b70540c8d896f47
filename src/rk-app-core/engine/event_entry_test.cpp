// The event entry: input, theme, launch overrides, the scan's snapshots and an opened archive.

#include <gtest/gtest.h>

#include "rk-app-core/engine/app_core_test_support.h"
#include "rk-source/path_list_source.h"

namespace rk::app {
namespace {

using testing::CoreRig;

// One wheel event with the Ctrl state and the setting it meets. In the table a wheel reads unit (0
// for lines, 1 for pixels), dx, dy, and a move reads zoom, factor, dx, dy.
struct WheelCase {
  const char* what;
  event::Wheel wheel;
  bool ctrl;
  ScrollAction setting;
  WheelMove expected;
};

TEST(EventEntry, WheelZoomsOrPans) {
  // By lines, one notch pans 80 * -1 = -80 or zooms by 1 + 0.1 * -1 = 0.9. Ten notches would give
  // a factor of 0, which the floor raises to 0.05. By pixels, 40 zooms by 1 + 0.0025 * 40 = 1.1.
  const WheelCase cases[] = {
      {"a notch pans 80 px", {0, 0, -1}, false, ScrollAction::Pan, {false, 1, 0, -80}},
      {"Ctrl makes it zoom", {0, 0, -1}, true, ScrollAction::Pan, {true, 0.9f, 0, 0}},
      {"ten notches stop at 0.05", {0, 0, -10}, true, ScrollAction::Pan, {true, 0.05f, 0, 0}},
      {"touchpad pixels zoom finely", {1, 0, 40}, true, ScrollAction::Pan, {true, 1.1f, 0, 0}},
      {"touchpad pixels pan 1:1", {1, 3, -7}, false, ScrollAction::Pan, {false, 1, 3, -7}},
      {"the zoom setting zooms", {0, 0, 2}, false, ScrollAction::Zoom, {true, 1.2f, 0, 0}},
      {"and Ctrl pans then", {0, 1, 0}, true, ScrollAction::Zoom, {false, 1, 80, 0}},
  };
  for (const WheelCase& c : cases) {
    const WheelMove move = wheel_move(c.wheel, c.ctrl, c.setting);
    EXPECT_EQ(move.zoom, c.expected.zoom) << c.what;
    EXPECT_NEAR(move.factor, c.expected.factor, 1e-6) << c.what;
    EXPECT_FLOAT_EQ(move.dx, c.expected.dx) << c.what;
    EXPECT_FLOAT_EQ(move.dy, c.expected.dy) << c.what;
  }
}

TEST(EventEntry, DoubleClickTogglesOneToOne) {
  CoreRig rig(testing::opened_items(testing::named_items(2)));
  // Fill is neither of the two modes the toggle sets. The first double click leaves it for
  // Original, and the second goes to Fit, not back to Fill.
  rig.core.view.scale_mode = ViewScaleMode::Fill;
  rig.core.handle_event(event::DoubleClick{});
  EXPECT_EQ(rig.core.view.scale_mode, ViewScaleMode::Original);
  rig.core.handle_event(event::DoubleClick{});
  EXPECT_EQ(rig.core.view.scale_mode, ViewScaleMode::Fit);
}

TEST(EventEntry, HeldKeysRepeatsAndFocusLoss) {
  CoreRig rig(testing::opened_items(testing::named_items(2)));
  auto& core = rig.core;
  const Keymap& keys = core.keymap;
  // The chords come from the keymap itself, so the test does not depend on which keys are bound,
  // only on both actions having at least one binding.
  const KeyChord zoom = keys.bindings(Action::ZoomIn).front();
  const KeyChord next = keys.bindings(Action::Next).front();
  const KeyCode zoom_key = zoom.key;
  const KeyCode next_key = next.key;
  auto down = [&](const KeyChord& chord, bool repeat = false) {
    core.handle_event(
        event::KeyDown{chord.ctrl, chord.shift, chord.alt, chord.cmd, repeat, chord.key});
  };
  down(zoom);
  EXPECT_EQ(core.held_keys.at(zoom_key), Action::ZoomIn);
  down(next);
  EXPECT_EQ(core.held_nav_kind(), 0u);
  down(next, true);  // the platform's repeat does nothing: the engine repeats by itself
  // The navigation key is held in the same map as the zoom key, hence two entries, and the repeat
  // added none.
  EXPECT_EQ(core.held_keys.size(), 2u);
  core.handle_event(event::KeyUp{zoom_key});
  EXPECT_FALSE(core.held_keys.contains(zoom_key));

  // These are set by hand so that the focus loss has something to clear beyond the held keys.
  core.modifiers.ctrl = true;
  core.drag_active = true;
  core.ui_held_action = 1;
  core.held_ramp_timers[2] = core.frame_time;
  core.handle_event(event::FocusLost{});
  EXPECT_TRUE(core.held_keys.empty());
  EXPECT_EQ(core.ui_held_action, kNoHeldAction);
  EXPECT_FALSE(core.modifiers.ctrl);
  EXPECT_FALSE(core.drag_active);
  EXPECT_FALSE(core.nav_pressed_at.has_value());
  EXPECT_FALSE(core.held_ramp_timers[2].has_value());
  core.handle_event(event::KeyUp{next_key});  // released after the focus loss: nothing left
  EXPECT_TRUE(core.held_keys.empty());
}

TEST(EventEntry, ThemeChangesTheLetterboxAndThePalette) {
  Settings settings;
  // In System mode the system's theme decides, so the event alone must switch the viewer to light.
  settings.appearance_mode = AppearanceMode::System;
  CoreRig rig(testing::opened_items(testing::named_items(1)), nullptr, settings);
  rig.open_window();
  rig.core.hud_fonts = testing::pinned_hud_fonts();
  // Opening the window makes render calls and requests of its own; they are dropped so that the
  // checks below see only what the theme event caused.
  rig.host->clear_calls();
  rig.core.shell_requests.clear();
  rig.core.handle_event(event::ThemeChanged{false});
  EXPECT_FALSE(rig.core.dark);
  EXPECT_EQ(rig.host->count(testing::RenderOp::SetBackground), 1u);
  EXPECT_EQ(rig.core.hud_palette, hud_palette_for(false));
  EXPECT_FALSE(rig.core.shell_requests.empty());  // the view state was reset: a redraw

  // A theme given at launch wins over the system's.
  rig.core.overrides.theme = rk::cli::kThemeLight;
  // The system's theme is recorded even while the launch theme wins, so dark and os_dark differ
  // afterwards.
  rig.core.handle_event(event::ThemeChanged{true});
  EXPECT_FALSE(rig.core.dark);
  EXPECT_TRUE(rig.core.os_dark);
}

TEST(EventEntry, LaunchOverrides) {
  CoreRig rig(testing::opened_items(testing::named_items(10)));
  auto& core = rig.core;
  rk::cli::ViewerOverrides launch;
  // Two values are out of range on purpose: 0.01 s is raised to 100 ms, and index 999 falls back
  // to 9, the last of the ten items.
  launch.slideshow = rk::cli::SlideshowStart{0.01};
  launch.start_at = rk::cli::StartAtIndex{999};
  launch.shuffle = launch.reverse = true;
  launch.details = true;
  launch.scale = rk::cli::ScaleMode::Fill;
  // Help is switched on first so that the check below can see the overrides close it.
  core.help_on = true;
  core.apply_overrides(launch);
  EXPECT_EQ(core.slideshow_interval, std::chrono::milliseconds(100));
  EXPECT_TRUE(core.slideshow_on);
  EXPECT_EQ(core.shown_at, core.frame_time);
  EXPECT_EQ(core.playlist.current, 9u);
  EXPECT_EQ(core.target, 9u);
  EXPECT_EQ(core.play_order, 3u);
  EXPECT_EQ(core.inspector_page, 0u);
  EXPECT_FALSE(core.help_on);
  EXPECT_EQ(core.view.scale_mode, ViewScaleMode::Fill);

  // The interval has an upper bound too: 600 s becomes 60 s.
  launch.slideshow = rk::cli::SlideshowStart{600.0};
  core.apply_overrides(launch);
  EXPECT_EQ(core.slideshow_interval, std::chrono::seconds(60));
  // A slideshow start without an interval leaves the one already set, here 4 s, as it is.
  launch.slideshow = rk::cli::SlideshowStart{};
  core.slideshow_interval = std::chrono::seconds(4);
  core.apply_overrides(launch);
  EXPECT_EQ(core.slideshow_interval, std::chrono::seconds(4));
}

TEST(EventEntry, RequestMarksAndPosterRequests) {
  CoreRig rig(testing::opened_items(testing::named_items(1)));
  auto& core = rig.core;
  EXPECT_TRUE(core.mark_request(3, true, false));
  // With the call above this makes 301 marks. The count stops at 255; in eight bits it would
  // otherwise wrap to 45 and the item would look as if it had failed less often.
  for (int i = 0; i < 300; ++i) core.mark_request(3, true, false);
  EXPECT_EQ(core.request_marks.at(3).count, 255u);
  EXPECT_FALSE(core.set_request_flag(3, kNearMark, true));    // failed too often
  EXPECT_FALSE(core.set_request_flag(9, kInPlanMark, true));  // never failed
  core.forget_request_marks(3);
  EXPECT_FALSE(core.request_marks.contains(3));

  // One request of each kind for the same item: the second is merged into the entry, so both flags
  // are set afterwards.
  EXPECT_TRUE(core.note_poster_request(4, false));
  EXPECT_TRUE(core.note_poster_request(4, true));
  const auto& requested = std::get<PosterRequested>(core.poster_requests.at(4));
  EXPECT_TRUE(requested.preview);
  EXPECT_TRUE(requested.full);
  // Once a poster has been chosen for an item, a further request is turned down.
  core.poster_requests[5] = PosterChosen{{10, 20}};
  EXPECT_FALSE(core.note_poster_request(5, true));
}

// ---- The scan's snapshots ----

class ScanSnapshots : public ::testing::Test {
 protected:
  // The core starts with an empty source and a listing job already running as scan 1. The job
  // holds the receiving end of the channel and the fixture the sending end, so a test plays the
  // scanner: batches wait in the channel until poll_scan takes them.
  ScanSnapshots() : rig(rk::source::empty_start_source()) {
    auto [sender, receiver] = rk::platform::Channel<rk::source::ScanBatch>::unbounded();
    sender_ = std::move(sender);
    rig.core.listing_job.begin(1, std::move(receiver), std::make_shared<rk::source::ScanProgress>(),
                               "photos", rig.core.frame_time);
  }

  // A snapshot of the first `count` files of the folder.
  void send(std::uint64_t count, std::filesystem::path root = "/photos", std::uint64_t start = 0) {
    std::vector<std::filesystem::path> paths;
    for (std::uint64_t i = 0; i < count; ++i)
      paths.push_back(root / ("p" + std::to_string(i) + ".jpg"));
    rk::source::OpenedSource opened;
    opened.folder = root;
    opened.listed_folder = root;
    opened.source = rk::source::path_list_source(std::move(paths));
    opened.start_index = start;
    // The batch carries the id the job was begun with in the constructor.
    sender_.send(rk::source::ScanBatch{1, std::move(opened)});
  }
  // A batch without a source marks the end of the scan.
  void finish() { sender_.send(rk::source::ScanBatch{1, std::nullopt}); }

  CoreRig rig;
  rk::platform::Sender<rk::source::ScanBatch> sender_;
};

TEST_F(ScanSnapshots, TheFirstStartsTheViewingAtTheNamedItemLaterOnesExtendIt) {
  auto& core = rig.core;
  // The name differs from p2.jpg in case only and still finds index 2. It also wins over the
  // snapshot's own start index, which is 0.
  core.overrides.start_at = rk::cli::StartAtName{"P2.JPG"};
  core.launch_listing = true;  // the launch's own listing takes the launch's start item
  send(3, "/photos", 0);
  core.poll_scan();
  EXPECT_TRUE(core.scan_bootstrapped());
  EXPECT_EQ(core.item_count(), 3u);
  EXPECT_EQ(core.playlist.current, 2u);
  EXPECT_EQ(core.cur_scan_root, std::filesystem::path("/photos"));
  // Taken after the first snapshot, as the value that a mere extension must leave unchanged.
  const auto content = core.content_gen;

  // The longer snapshot again names 0 as its start, but the viewer stays on item 2: a start index
  // counts only when the viewing begins.
  send(8);
  core.poll_scan();
  EXPECT_EQ(core.item_count(), 8u);
  EXPECT_EQ(core.playlist.len, 8u);
  EXPECT_EQ(core.playlist.current, 2u);
  EXPECT_EQ(core.content_gen, content);  // an extension keeps every decoded picture

  send(20, "/elsewhere");  // another root never replaces what is shown
  core.poll_scan();
  EXPECT_EQ(core.item_count(), 8u);
  core.archive_scope = ArchiveScope{"", core.source};
  send(12);  // nor does any batch while an archive is browsed
  core.poll_scan();
  EXPECT_EQ(core.item_count(), 8u);
}

TEST_F(ScanSnapshots, DeletedFilesNeverComeBack) {
  auto& core = rig.core;
  // Both paths are marked as removed before the snapshot arrives, as when a file is deleted while
  // the scan still lists it. Of p0 to p3 only p0 and p2 remain, and the start index 3 becomes 1.
  core.listing_job.removed_paths().insert("/photos/p1.jpg");
  core.listing_job.removed_paths().insert("/photos/p3.jpg");
  send(4, "/photos", 3);
  core.poll_scan();
  ASSERT_EQ(core.item_count(), 2u);
  EXPECT_EQ(core.source->item_path(0), std::filesystem::path("/photos/p0.jpg"));
  EXPECT_EQ(core.source->item_path(1), std::filesystem::path("/photos/p2.jpg"));
  EXPECT_EQ(core.playlist.current, 1u);  // the start clamped into the filtered list
}

TEST_F(ScanSnapshots, AnEmptyFolderEndsWithOneOverlayRedraw) {
  auto& core = rig.core;
  // The empty snapshot and the end are both queued before the single poll, which has to work
  // through the two of them.
  send(0);  // an empty snapshot has no effect
  finish();
  core.poll_scan();
  EXPECT_FALSE(core.scan_in_progress());
  EXPECT_EQ(std::ranges::count_if(core.shell_requests,
                                  [](const ShellRequest& r) {
                                    return std::holds_alternative<shell::RefreshOverlay>(r);
                                  }),
            1);
  // The poll has already ended the scan, so this event finds nothing left to finish and the count
  // of redraws must stay at one.
  core.handle_event(event::ScanFinished{});
  EXPECT_EQ(std::ranges::count_if(core.shell_requests,
                                  [](const ShellRequest& r) {
                                    return std::holds_alternative<shell::RefreshOverlay>(r);
                                  }),
            1);
}

// A scan stopped before it found anything asks for the open screen, unless the launch's own
// open is still to come (the window not made yet), as when a scan ends.
TEST(EventEntry, AStoppedScanAsksForTheOpenScreenOnlyWithNoStartUpOpenPending) {
  // Each round builds its own rig, so the requests of the first cannot be counted in the second.
  for (const bool startup_pending : {false, true}) {
    SCOPED_TRACE(startup_pending ? "start-up open pending" : "nothing pending");
    CoreRig rig(rk::source::empty_start_source());
    AppCore& core = rig.core;
    core.startup_scan_pending = startup_pending;
    // The sender stays in scope but sends nothing, so the scan is still running and has found
    // nothing when it is cancelled.
    auto [sender, receiver] = rk::platform::Channel<rk::source::ScanBatch>::unbounded();
    core.listing_job.begin(core.listing_job.next_scan_id(), std::move(receiver),
                           std::make_shared<rk::source::ScanProgress>(), "photos", core.frame_time);
    core.run_action(Action::CancelScan);
    // Cancelling takes effect within run_action; no poll is needed before the scan counts as over.
    ASSERT_FALSE(core.scan_in_progress());
    const bool refresh = std::ranges::any_of(core.shell_requests, [](const ShellRequest& r) {
      return std::holds_alternative<shell::RefreshOverlay>(r);
    });
    // The two must be opposites: a refresh is asked for exactly when no start-up open is pending.
    EXPECT_EQ(refresh, !startup_pending);
  }
}

TEST(EventEntry, AnOpenedArchiveBecomesTheListAndItsScope) {
  CoreRig rig(testing::opened_items(testing::named_items(2)));
  auto& core = rig.core;
  // Stands for an archive still waiting for its password; opening the archive has to clear it.
  core.password_archive = PasswordArchive{"/a/b.zip", 0};
  // The source is kept in a local so that the checks below can tell that the core's list and the
  // archive scope's root are both this very source.
  auto archive = testing::named_items(5);
  rk::source::OpenedSource opened;
  opened.folder = "/a/b.zip";
  opened.source = archive;
  // Index 4 is the last of the five items, so a start that was ignored would show as 0.
  opened.start_index = 4;
  core.handle_event(event::ArchiveOpened{std::move(opened)});
  EXPECT_FALSE(core.password_archive.has_value());
  EXPECT_EQ(core.source, archive);
  EXPECT_EQ(core.playlist.current, 4u);
  ASSERT_TRUE(core.archive_scope.has_value());
  EXPECT_EQ(core.archive_scope->folder, "");
  EXPECT_EQ(core.archive_scope->root, archive);
  EXPECT_EQ(core.current_folder, std::filesystem::path("/a/b.zip"));
}

}  // namespace
}  // namespace rk::app
