#pragma once
// AppCore: the application core, the one record that holds everything the viewer knows while it
// runs: the item list and position, what is decoded and resident, what is shown and how, input
// and panel state, the running background jobs, the per-item caches, the Settings and Keymap in
// use, the renderer and the queue of requests for the shell.
//
//   AppCore core(settings, keymap, start_source, std::move(pool), now);
//   core.apply_overrides(overrides);
//   core.handle_event(event::Tick{now});   // then the shell drains core.shell_requests
//
// Threads: exactly one AppCore exists and only the main thread touches it. Worker threads never
// hold a reference to it: they answer over channels whose receiving ends are its fields (the
// decode pool's results, the scan, the archive open). The current ItemSource is shared read-only
// with the decode workers and the job threads.
//
// Its methods live in files by concern, named after what they hold: the event entry
// (event_entry.cpp, scan_events.cpp, dialog_outcomes.cpp), the prefetch scheduler
// (prefetch_refresh.cpp, prefetch_request_lists.cpp, representation.cpp, ring_rebuild.cpp,
// engine_busy.cpp, sharpen_candidates.cpp), the display pipeline (decode_results_drain.cpp,
// result_landing.cpp, slot_uploads.cpp, present_slot.cpp, resident_show.cpp,
// current_item_load.cpp, startup_image.cpp, displayed_marks.cpp, frame_render.cpp), the bookkeeping maps
// (request_marks.cpp, decode_failures.cpp) and the commands (../commands/).
//
// Diagnostic and failure lines go to `diagnostics` (standard error unless a test points it
// elsewhere).

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "rk-app-core/commands/archive_open_outcome.h"
#include "rk-app-core/commands/file_deletion.h"
#include "rk-app-core/commands/folder_tree_panel.h"
#include "rk-app-core/commands/info_line.h"
#include "rk-app-core/commands/loading_indicator.h"
#include "rk-app-core/commands/toast.h"
#include "rk-app-core/commands/undo_entry.h"
#include "rk-app-core/engine/archive_job.h"
#include "rk-app-core/engine/core_event.h"
#include "rk-app-core/engine/decode_pool.h"
#include "rk-app-core/engine/decode_result.h"
#include "rk-app-core/engine/fit_stash.h"
#include "rk-app-core/engine/item_text.h"
#include "rk-app-core/engine/launch_decode.h"
#include "rk-app-core/engine/metrics.h"
#include "rk-app-core/engine/sharpen_watchdog.h"
#include "rk-app-core/engine/slot_upload_job.h"
#include "rk-app-core/engine/shell_request.h"
#include "rk-app-core/engine/startup_image.h"
#include "rk-app-core/engine/thumb_strip.h"
#include "rk-app-core/engine/timing_marks.h"
#include "rk-app-core/playback/animation_state.h"
#include "rk-app-core/playback/animation_workers.h"
#include "rk-app-core/playback/media_details.h"
#include "rk-app-core/playback/track_catalogue.h"
#include "rk-app-core/playback/video_playback.h"
#include "rk-app-core/settings/actions.h"
#include "rk-app-core/settings/key_code.h"
#include "rk-app-core/settings/keymap.h"
#include "rk-app-core/settings/settings.h"
#include "rk-app-core/subtitles/subtitle_engine.h"
#include "rk-app-core/text/description_state.h"
#include "rk-app-core/text/text_reader.h"
#include "rk-cli/viewer_overrides.h"
#include "rk-core/playlist.h"
#include "rk-core/prefetch_ring.h"
#include "rk-hud/hud_fonts.h"
#include "rk-render/render_host.h"
#include "rk-render/view_placement.h"
#include "rk-render/view_transform.h"
#include "rk-source/folder_tree/folder_job.h"
#include "rk-source/folder_tree/folder_tree_listings.h"
#include "rk-source/folder_tree/folder_tree_view.h"
#include "rk-source/listing/scan_slot.h"
#include "rk-source/opened_source.h"

namespace rk::app {

using rk::core::FitMode;
using rk::render::ViewTransform;
using ViewScaleMode = rk::render::ScaleMode;
using Duration = std::chrono::nanoseconds;

// The slots of `held_ramp_timers`.
inline constexpr std::size_t kZoomRampStart = 0;
inline constexpr std::size_t kZoomRampLast = 1;
inline constexpr std::size_t kPanRampStart = 2;
inline constexpr std::size_t kPanRampLast = 3;

// `displayed_rep`: the representation the display wanted at the last present.
inline constexpr std::uint8_t kDisplayedFit = 0;
inline constexpr std::uint8_t kDisplayedOriginal = 1;
inline constexpr std::uint8_t kDisplayedUnknown = 2;  // forces the next present

// `ui_held_action` and `inspector_page` when nothing is held or open.
inline constexpr std::uint8_t kNoHeldAction = 255;
inline constexpr std::uint8_t kInspectorClosed = 255;
inline constexpr std::uint8_t kInspectorDetails = 0;
inline constexpr std::uint8_t kInspectorText = 1;
inline constexpr std::uint8_t kInspectorDescribe = 2;
inline constexpr std::uint8_t kLeftPanelFolders = 0;
inline constexpr std::uint8_t kLeftPanelThumbnails = 1;

// The Live Photo mute override of a launch: muted, not muted, or none (the saved setting).
inline constexpr std::uint8_t kLiveMuteOff = 0;
inline constexpr std::uint8_t kLiveMuteOn = 1;
inline constexpr std::uint8_t kLiveMuteNone = 2;

// The engine's own thumbnail box for strip decodes and strip posters.
inline constexpr std::uint32_t kStripThumbBox = 512;

struct Viewport {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const Viewport&) const = default;
};

struct Modifiers {
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool cmd = false;
};

// Zoom and pan carried to the next present once (the compare command arms it).
struct CarriedView {
  float zoom = 1.0f;
  float pan_x = 0.0f;
  float pan_y = 0.0f;
};

// A video's poster selection: asked for (by the strip: preview, by the main view: full), or
// chosen, with the frame position that replays the choice.
struct PosterRequested {
  bool preview = false;
  bool full = false;
};
struct PosterChosen {
  PosterHint hint{};
};
using PosterRequest = std::variant<PosterRequested, PosterChosen>;

// How often an item's decode failed, and the last value of its two retry flags.
inline constexpr std::uint8_t kInPlanMark = 0;
inline constexpr std::uint8_t kNearMark = 1;
struct RequestMarks {
  std::optional<std::uint8_t> count;
  std::array<std::optional<bool>, 2> flags;  // kInPlanMark, kNearMark
};

// Archive folder mode: the folder shown inside the archive ("" = its top level) and the
// archive's whole source.
struct ArchiveScope {
  std::string folder;
  rk::source::SourceHandle root;
};

// The archive whose password the Password Required dialog asks for.
struct PasswordArchive {
  std::filesystem::path path;
  std::uint8_t flag = 0;
};

struct AppCore {
  // The start-up source becomes the item list, at min(start, len - 1). The pool's workers are
  // already running; `now` is the first frame time.
  AppCore(Settings settings, Keymap keymap, rk::source::OpenedSource start,
          std::unique_ptr<DecodePool> pool, Instant now);
  // Stops and joins the decode workers first, then releases the rest.
  ~AppCore();
  AppCore(const AppCore&) = delete;
  AppCore& operator=(const AppCore&) = delete;

  // ---- Construction and launch (app_core.cpp) ----
  // The launch-only choices, applied once before the event loop runs.
  void apply_overrides(const rk::cli::ViewerOverrides& launch);

  // ---- Event entry (event_entry.cpp, scan_events.cpp, dialog_outcomes.cpp) ----
  void handle_event(CoreEvent event);
  // The scan poll: hands the current scan's batches to the event entry as ScanSnapshot and its
  // end as ScanFinished.
  void poll_scan();
  // A snapshot of the running scan; true when it started the viewing (BOOTSTRAP).
  bool scan_batch(rk::source::OpenedSource snapshot);
  void scan_finished();
  void archive_opened(rk::source::OpenedSource opened);
  void apply_dialog_outcome(DialogOutcome outcome);
  // The per-frame update (frame_tick.cpp) and a new client-area size (resize_handling.cpp).
  void tick();
  void handle_resize(std::uint32_t width, std::uint32_t height, float scale);
  // After the window size settled: the stashed Fit made for this size when there is one, else
  // the resident Original or a GPU-derived Fit (fit_stash_present.cpp).
  void represent_from_fit_stash();

  // ---- Bookkeeping maps (request_marks.cpp, decode_failures.cpp) ----
  bool note_poster_request(std::uint64_t item, bool full);
  bool mark_request(std::uint64_t item, bool in_plan, bool near);
  bool set_request_flag(std::uint64_t item, std::uint8_t kind, bool value);
  void forget_request_marks(std::uint64_t item);
  void record_decode_failure(std::uint64_t item);
  void clear_decode_failure(std::uint64_t item);
  // Within the strip's near range (the current item alone without a window) or at most 64
  // items from the current one, while the strip is on screen.
  bool near_thumb_strip(std::uint64_t item) const;

  // ---- Sharpen candidates (sharpen_candidates.cpp) ----
  // The one navigation kind (0 next .. 3 random previous) all held navigation inputs agree
  // on; none when none is held or two differ.
  std::optional<std::uint8_t> held_nav_kind() const;
  bool held_nav() const { return held_nav_kind().has_value(); }
  // The displayed item while it is resident in the wanted representation only as a preview
  // whose upgrade is not done.
  std::optional<std::uint64_t> displayed_awaiting_upgrade() const;
  std::vector<std::uint64_t> sharpen_candidates() const;
  std::vector<std::uint64_t> sharpen_queue() const;
  Viewport fit_box(std::uint64_t item, std::uint32_t width, std::uint32_t height) const;

  // ---- What kind of item (item_kinds.cpp) ----
  bool is_video_item(std::uint64_t item) const;
  bool is_raw_item(std::uint64_t item) const;
  bool is_archive_item(std::uint64_t item) const;  // a file with an archive's name

  // ---- Prefetch scheduler (prefetch_refresh.cpp, representation.cpp, ring_rebuild.cpp,
  // engine_busy.cpp) ----
  void refresh_prefetch();
  void rebuild_ring(bool keep_originals);
  void invalidate_content();
  FitMode wanted_fit_mode(std::uint64_t item) const;
  std::vector<std::uint64_t> full_res_neighbourhood(std::uint8_t radius) const;
  bool full_decode_worthwhile(std::uint64_t item) const;
  bool fit_stash_covers(std::uint64_t item) const;
  bool engine_busy() const;
  // A viewport is known and the scale mode is fit.
  bool fit_wanted() const;
  // The representation the view wants regardless of zoom: Fit when fit_wanted, else Original.
  FitMode wanted_rep() const { return fit_wanted() ? FitMode::Fit : FitMode::Original; }

  // ---- Display pipeline (decode_results_drain.cpp, result_landing.cpp, present_slot.cpp,
  // resident_show.cpp, current_item_load.cpp, startup_image.cpp, displayed_marks.cpp,
  // frame_render.cpp) ----
  void drain_decode_results();
  // The slot is shown under the representation the view wants, or under `rep` when given (the
  // resize handling shows the resident Original while no Fit for the new size exists).
  bool present_slot(std::uint64_t item, std::size_t slot, std::optional<FitMode> rep = {});
  void present_name_card(std::uint64_t item);
  // The window title goes with the picture it names: set_title_with_frame keeps it for the next
  // frame that reaches the window (render_frame queues it then), so the title never names an
  // item while the window still shows the one before, however long the frame waits (held for
  // the overlay pass, or dropped and drawn again). queue_title_update retitles the item on
  // screen at once, or the title still waiting for its frame.
  void set_title_with_frame(std::string title);
  void queue_title_update();
  bool show_current_if_resident();
  bool derive_fit_slot();
  void rebind_same_item();
  void sync_stash_reservation();
  void load_current_sync();
  StartupImage load_startup_image();
  // The window's first picture handed to the ring once the ring exists (startup_image.cpp): the
  // decoded one as the current item's resident Fit, shown from its slot, so that the pool does
  // not decode it again; a failed one's failure kept as the pool's would be, so that the pool
  // does not try it again either (the test pattern stays up).
  void adopt_startup_image(StartupImage first);
  // A picture decoded on this thread for the item into `box` can become its resident Fit slot
  // (current_item_load.cpp): the view is Fit in that box, the item is no video and has no
  // resident Fit, and the ring has room for it. Otherwise the caller shows it as the Single
  // picture.
  bool ring_can_show(std::uint64_t item, const rk::decode::DecodedImage& image,
                     std::optional<rk::decode::ImageSize> box) const;
  // A picture made on this thread as the pool would answer it, under the current generations.
  DecodeResult result_made_here(std::uint64_t item, FitMode rep, DecodeTarget target,
                                rk::decode::DecodedImage image, bool job_preview) const;
  // Lands it in the ring as a decode result would and shows it from its slot; a refused upload
  // ("[ring-desync]") leaves it to the pool.
  void show_in_ring(std::uint64_t item, rk::decode::DecodedImage image);
  // The box decode_now decodes into: the fit viewport in Fit, none (full size) otherwise.
  std::optional<rk::decode::ImageSize> view_box() const;
  // The launch's first picture starts decoding into the box on a thread of its own
  // (launch_decode.cpp): the explicit list's current item, or the start item of the launch
  // listing's first batch, waited for up to listing_wait.
  void start_launch_decode(std::optional<rk::decode::ImageSize> box,
                           std::chrono::milliseconds listing_wait);
  // The item decoded on this thread into the view's box (the fit viewport in Fit, else full
  // size), or the launch decode's answer when that was started for the same file and box
  // (current_item_load.cpp).
  std::expected<rk::decode::DecodedImage, rk::decode::DecodeError> decode_now(std::uint64_t item);
  void mark_displayed(std::uint64_t item);
  void note_cached_for_perf(std::uint64_t item);
  void render_frame();
  // A frame showing a picture went to the window: the launch's first present, and its sharp
  // picture once the picture shown is no preview.
  void note_picture_presented(bool preview);
  // The launch's first picture went to the window before the viewing started with it (the
  // shell's first frames): the launch's first present, its sharp picture when it is no preview,
  // and the end of the first-photo mark.
  void note_launch_picture_shown(bool preview);
  // The shown current item is an archive file.
  bool current_item_is_archive() const;
  // The "[door-diag] draw ..." line of a frame (without its line end).
  std::string door_diag_line() const;
  // The sharpen watchdog over the displayed preview (sharpen_watchdog.cpp): true when it fired
  // now. The GPU sharpen derives the displayed preview's sharp Fit from its resident Original.
  bool watch_displayed_preview();
  void gpu_sharpen_displayed(bool nav, bool delay_over);

  // ---- Neighbours the pipeline hands work to (poster_results.cpp, thumb_strip_feed.cpp) ----
  void apply_poster_selection(DecodeResult result, std::vector<DecodeResult>& produced);
  void feed_thumb_strip(DecodeResult result);
  void submit_thumb_source(std::uint64_t item, rk::decode::DecodedImage image);
  void reset_thumb_strip();
  void open_thumb_strip();
  void toggle_thumbnails();  // the "thumbnails" action: shows or hides the strip's tab
  // Takes the derive thread's thumbnails into the cache; true when it changed.
  bool poll_thumbnails();
  // The strip is opened and shown on its tab with the panels visible.
  bool thumb_strip_on_screen() const;

  // ---- Archive open and passwords (archive_job.cpp) ----
  // Stops the running archive open and drops its job (wiping its password copy).
  void cancel_archive_open();

  // ---- Opening what the user asked for (../commands/source_opens.cpp,
  // ../commands/archive_open_command.cpp) ----
  // Starts what the plan asks for: a listing (queued as StartScan), an archive open (queued as
  // OpenArchive) or an explicit list, installed at once. Forgets the folder open_parent_folder
  // climbed to.
  void open_launch_target(rk::source::OpenPlan plan);
  // The launch's folder listing: the open marks start, and its first batch alone takes the
  // launch's start item (--start-at, --reverse, --shuffle) and is decoded on this thread.
  void start_launch_listing(rk::source::OpenPlan plan);
  // The launch's archive, opened as open_launch_target opens it: its listing alone takes the
  // launch's start item, whether it opens at once or after its password was asked for.
  void open_launch_archive(rk::source::OpenPlan plan);
  // Lists a folder (as newly opened folders are listed), showing `focus` first when given.
  void open_path(const std::filesystem::path& folder,
                 std::optional<std::filesystem::path> focus = std::nullopt);
  // Archive folder mode: shows the archive's folder `prefix` ('/'-separated, "" for its top
  // level); nothing while no archive is browsed or the folder holds nothing.
  void open_archive_folder(std::string prefix);
  // A listing of `name` ended with nothing to show: says so while something else is still shown.
  void toast_empty_folder(const std::string& name);
  void start_scan(const shell::StartScan& request);
  // Listing the current folder again (../commands/listing_toggles.cpp): only a folder listing
  // is listed again, with the displayed file shown first; the two actions toast their new state.
  void queue_relist(bool recursive_listing);
  void toggle_recursive_folders();
  void toggle_show_archives();  // saved while settings saving is on
  // Opens the archive: a zip with no password to try is opened here at once; anything else
  // (every typed password included) on the archive-open worker, answered by poll_archive_open.
  ArchiveOpenOutcome start_archive_open(std::filesystem::path archive, std::uint8_t flag,
                                        std::optional<rk::source::SecureString> password);
  // The archive-open worker's answer, applied; Pending while it has not answered.
  ArchiveOpenOutcome poll_archive_open();
  // The running open's label and fraction for the Opening Archive dialog, and whether it has run
  // long enough (0.5 s) to be shown; none while no open runs on the worker.
  std::optional<ArchiveOpenProgress> archive_open_progress() const;
  // What an open's result means: the archive installed, a password asked for, or an error;
  // the password that opened it (typed, else remembered) is remembered.
  ArchiveOpenOutcome apply_archive_open_result(
      std::expected<rk::source::OpenedSource, rk::source::ArchiveError> result,
      std::optional<rk::source::SecureString> password_used,
      std::optional<rk::source::SecureString> typed, const std::filesystem::path& archive,
      std::uint8_t flag);
  // The card of an archive file shown as an item: its name, kind and the key that opens it.
  std::optional<ArchiveCard> archive_open_hint() const;
  // play_pause over an archive file opens it; false when the current item is no archive file.
  bool open_current_archive();

  // ---- Open dialogs and folder navigation (../commands/open_dialogs.cpp,
  // ../commands/folder_navigation.cpp, ../commands/folder_tree_panel.cpp) ----
  // Asks the shell for the file (0) or folder (1) chooser, starting where the user works.
  void open_dialog(std::uint8_t which);
  void open_parent_folder();
  // The next (+1) or previous (-1) folder: inside the list when it spans folders, else the
  // neighbouring folder on disk, searched on a worker.
  void step_folder(std::int32_t direction);
  void toggle_folder_tree();
  // The displayed item is a file on disk with a parent path: the Folders tab can show its folders.
  bool can_open_parent() const;
  // The folder search's answer, applied by the tick.
  void apply_folder_step(const rk::source::StepResult& step);
  // The folder tree's rows, handed to the Folders panel.
  void publish_folder_tree(rk::source::FolderTreeRows rows);
  // Opens what the panel row at `index` leads to; an index past the rows or the "…" row does
  // nothing.
  void open_folder_tree_target(std::size_t index);
  // The folders of the archive being browsed, as rows with what each opens (the entries a click
  // on an archive row names by index); none while no archive is browsed, its rows are not built
  // yet, or a file on disk is displayed.
  const rk::source::FolderTreeRows* archive_folder_list() const;
  // Builds the tree's rows for the current position now (and the full rows on a worker).
  void rebuild_folder_tree();
  // The tick's tree step: rows follow the current position while the Folders tab is up.
  void tick_folder_tree();
  // A full tree build's answer: handed to the panel while it is for the current position.
  void take_folder_tree_rows(rk::source::TreeRowsMessage message);
  rk::source::TreePosition folder_tree_position() const;
  // The expandable folder tree of the Folders panel over an on-disk item (folder_tree_tick.cpp):
  // the tick's step (made, fed with the child listings that arrived, following the current
  // folder, its expanded folders listed on worker threads, its counts set), and the panel's three
  // intents, which do nothing without a tree and queue an overlay redraw when it changed.
  void tick_folder_tree_state();
  void toggle_tree_folder(const std::filesystem::path& folder);
  void open_tree_folder_row(std::filesystem::path path);
  bool raise_folder_tree_root();

  // ---- Commands (../commands/) ----
  // The one entry of every user action (action_dispatch.cpp).
  void run_action(Action action);
  // One navigation step (0 next, 1 previous, 2 random, 3 random previous), taken only while the
  // screen shows the current item (navigation.cpp).
  void navigate(std::uint8_t step);
  // Held zoom and pan keys move the view; true while they act.
  bool apply_held_keys();
  void show_toast(std::string text, ToastIcon icon);
  // The preference files written now (settings.toml only while settings_file_replaceable); the
  // first failure of a session is told, on stderr with the file and the system's error, and as a
  // toast (preference_saves.cpp). The callers that honour settings_saving check it themselves.
  void save_settings_file();
  void save_keymap_file();
  // A notice about the preference files waiting for a toast (one can be drawn only once the
  // HUD's fonts are loaded); shown by the frame tick, or at once when it can be.
  std::optional<std::string> preference_notice;
  void show_preference_notice();
  // Fades the toast at `now` and removes it once faded; true while one is shown.
  bool fade_toast(Instant now);
  // The loading pie's step at `now`; true while it waits or fades (loading_indicator.cpp).
  bool tick_loading_indicator(Instant now);

  // ---- The info line (info_line.cpp) ----
  // The whole line and its name and size pieces; none while nothing is displayed.
  std::optional<std::string> info_line_parts() const;
  std::optional<std::string> info_line_base_text() const;
  // Whether the line is up: not with the panels hidden, only while the info toggle is on or the
  // playback controls show, and only with something to say.
  bool has_info_line() const;
  std::optional<InfoLineOverlay> info_line_for_overlay() const;
  // The name of the folder holding the displayed item's file; none for archive members.
  std::optional<std::string> folder_name() const;
  // Draws the line for the displayed item and hands it to the info line layer, or, while the
  // GUI overlay draws the line, only notes that it is up.
  void refresh_info_line();
  // Stops the running folder scan; none when none ran (scan_events.cpp).
  std::optional<rk::source::ScanSlot::Cancelled> cancel_scan();
  void rebuild_playlist(rk::source::SourceHandle new_source, std::filesystem::path folder,
                        std::optional<std::filesystem::path> scan_root, bool new_recursive,
                        std::uint64_t start);
  void extend_playlist(rk::source::SourceHandle longer);
  void press_nav_key(KeyCode key, Action action);
  void frame_step_key_down(KeyCode key, Action action);
  // The view commands (view_transform.cpp): drag and wheel pan, the zoom steps, the wheel and
  // pinch zoom at the cursor, the scale modes, the quarter turns of the displayed item.
  void pan_by(float dx, float dy);
  void zoom_at_cursor(float factor);
  void zoom_by(float factor);
  void set_scale_mode(ViewScaleMode mode);
  void rotate(bool counter_clockwise);
  void update_cursor();
  // The picture on display at the current view (0 x 0 without a viewport or renderer), and the
  // pan held within its overflow (unchanged without a viewport or renderer).
  rk::render::DisplayedSize displayed_picture_size() const;
  // The area the picture is placed in: the viewport below the toolbar band (at least 1 pixel
  // tall); 0 x 0 without a viewport.
  Viewport placement_viewport() const;
  void clamp_view_pan();
  // A thumbnail click: shows the item, from its thumbnail while it decodes (navigation.cpp).
  void go_to_item(std::uint64_t item);
  // Pin and compare (compare.cpp).
  void toggle_pin();
  void compare_with_pinned();
  void show_compare_item(std::uint64_t item);
  // The item's path as text, or its name inside an archive.
  std::string item_path_text(std::uint64_t item) const;
  // The slideshow's switch and pace (slideshow.cpp); steps < 0 is faster.
  void toggle_slideshow();
  void adjust_slideshow_interval(std::int32_t steps);
  // Empties the item list and returns the window to its open screen (playlist_install.cpp).
  void clear_item_list();
  // A held Left or Right over a video that fits seeks it by 2 s (10 s with Shift); the playback
  // commands carry it out.
  void seek_video_by_step(bool backward);
  void update_tree_hover();
  void reset_view_state();
  void ask_about_image(std::string question);
  // Live apply of the settings window's edits (settings_apply.cpp): the viewer follows the new
  // record at once (settings.toml is written by the tick once the edit settled); a new key map
  // works at once and is written to keymap.toml. The theme step (letterbox and HUD colours) is
  // shared with the desktop's theme changes.
  void apply_settings(Settings edited);
  void set_keymap(Keymap edited);
  void apply_viewer_theme();
  // Deleting the displayed file, to the Trash or for good, and taking it out of the list
  // (delete.cpp); the pending retry and removal are keyed by the file's path.
  void delete_current();
  void request_permanent_delete();
  void delete_file(std::uint64_t item, const std::filesystem::path& path, bool permanent);
  void retry_pending_delete();
  void remove_pending_item();
  // Undo of the newest Trash move or rotation save (undo.cpp).
  void undo();
  // The displayed JPEG's rotation written into its EXIF Orientation (rotation_save.cpp); whether
  // the save would be tried (the Save Rotation menu item).
  void save_rotation();
  bool can_save_rotation() const;
  // The copy and reveal commands (copy_commands.cpp): each queues its request for the shell or
  // shows a toast.
  void copy_image();
  void copy_file_path();
  void copy_image_details();
  void reveal_in_file_manager();
  // The overlay model's toggles (panel_toggles.cpp): actions help, info / full_exif (full),
  // show_text and toggle_panels; each asks for an overlay redraw. The overlay model's actions
  // (help, info, full_exif, show_text, toggle_panels); false for any other action.
  bool run_panel_action(Action action);
  void toggle_help();
  void toggle_info(bool full);
  void toggle_text_panel();
  void toggle_panels();
  void toggle_inspector_page(std::uint8_t page);
  void sync_tree_panel();
  // Queues the overlay-redraw request unless one is queued already, and asks for a frame.
  void queue_overlay_refresh();

  // ---- Media details (../commands/media_details.cpp) ----
  // Makes sure the item has an entry: a video gets a placeholder and a probe thread (replacing
  // any probe still running), an archive file its "Format" row, any other item its EXIF fields
  // read at once (nothing on a read error, so a later request tries again).
  void request_media_details(std::uint64_t item);
  // The frame tick's receive of the probe's answer; answers for a replaced list or for an index
  // that now names another file are dropped.
  void poll_media_details();
  // The Dolby Vision profile 5 warning toast, once per item of the list, when its details say
  // the video is one.
  void warn_dolby_vision_p5(std::uint64_t item);
  // The inspector's Details page of the displayed item; empty when nothing is displayed.
  std::vector<InfoRow> details_panel_rows() const;
  std::vector<InfoRow> animation_detail_rows(std::uint64_t item) const;

  // ---- Subtitles (../commands/subtitle_commands.cpp) ----
  // A video session plays for the displayed item: its playback is neither failed nor stopped.
  bool subtitle_session_active() const;
  // The per-frame step after the video's and the details poll: the engine loads and draws the
  // chosen track while a session plays, and a new picture goes to the subtitle layer.
  void tick_subtitles();
  // A choice of the Subtitle Track menu, recorded, saved and toasted; nothing without a catalogue.
  void apply_subtitle_choice(const SubtitleChoice& choice);
  // The menu's row (the shell's "subtitle_track:{row}"); nothing past the last choice.
  void select_subtitle_track(std::uint64_t row);
  // The subtitle_cycle action: the next usable track.
  void cycle_subtitle_track();
  // The toggle_subtitles action.
  void toggle_subtitles();
  // The Subtitle Track menu's rows, and whether the catalogue they come from is known.
  std::vector<TrackChoiceRow> subtitle_menu_rows();
  bool subtitle_tracks_known() const;

  // ---- Image text (../commands/text_commands.cpp) ----
  // Starts reading the displayed item's text unless its result is cached or its job runs.
  void spawn_text_reader();
  // The copy_text action: the cached text of the displayed item copied, else read first with
  // the copy waiting for the result ("Reading text…").
  void copy_text_from_image();
  // The frame tick's receive of the text job's result, stored under its item; the Text page is
  // redrawn when it shows that item, and a waiting copy is made.
  void poll_image_text_results();
  // The Text page's content for the displayed item.
  ImageTextView current_image_text() const;
  // A copy outcome of the text features handed to the shell: the clipboard text with its toast,
  // or only the toast.
  void hand_over_copy(CopyOutcome outcome);

  // ---- Descriptions (../commands/describe_commands.cpp) ----
  // The describe action: opens the Describe page and asks for a description (a failed one is
  // asked again). On the open page it follows what the page shows: Idle or a failure is
  // described, a running request is stopped (stop_describing), a description closes the
  // inspector and asks nothing.
  void describe_action();
  // The Describe page is what the inspector shows (panels shown, help closed).
  bool describe_page_shown() const;
  // While the Describe page shows the displayed item's request under way: the request is cut
  // short and the page says "Stopped waiting for the endpoint."; a later describe asks afresh.
  // False, doing nothing, otherwise.
  bool stop_describing();
  void copy_description_action();
  // Asks for the displayed item's description unless it has one or its job runs; without a
  // prompt the built-in one (or the settings' template) with the file's metadata is sent.
  void start_description(std::optional<std::string> prompt);
  // The frame tick's receive of the description job's reply.
  void poll_description();
  // The Describe page's content for the displayed item.
  DescriptionView current_description() const;
  // The Describe page's hint, naming the key the key map binds to describe.
  std::string describe_hint() const;

  // ---- Audio tracks (../commands/audio_tracks.cpp) ----
  // The audio_next / audio_prev actions: queues SwitchVideoAudioTrack for the next offered track.
  void cycle_audio_track(bool forward);
  // The shell's report of a switch's end: the new track's label, or why it failed, as a toast.
  void finish_audio_track_switch(std::uint64_t row, bool ok);
  // The Audio Track menu's rows (asking for the details when needed); empty while not probed.
  std::vector<TrackChoiceRow> track_labels();
  std::optional<rk::media::TrackId> audio_track_id_at(std::uint64_t row) const;
  const rk::media::MetadataSource* audio_track_source_at(std::uint64_t row) const;
  // The audio row playing the FFmpeg (or the video reader's) stream; -1 when none.
  std::int64_t catalog_index_of_ff_stream(std::int64_t stream) const;
  std::int64_t catalog_index_of_mf_stream(std::uint64_t stream) const;
  // ---- Video playback (../playback/video_slot.cpp, ../playback/video_controls.cpp) ----
  // Starts a playback of the item, replacing any; `toggle_video_playback` is its only caller.
  void open_video_session(std::uint64_t item);
  // Ends the playback, if any, remembering where to resume.
  void close_video_session();
  // The per-tick step: polls the session, shows the due frame, queues the sound requests.
  void tick_video();
  // The metrics tally of what the tick put on screen (metrics option only).
  void tally_video_tick(const VideoTickOutcome& outcome);
  void present_video_frame(const rk::media::ProducerFrame& frame);
  // The play_pause action on a video item.
  void toggle_video_playback(std::uint64_t item);
  // True when the step belonged to the playing video (also when nothing could be shown).
  bool step_video_frame(std::int32_t step);
  void seek_video_fraction(float fraction);
  // None unless the displayed item is the playing video with a session that is not terminal.
  std::optional<VideoProgress> video_progress() const;
  void refresh_video_progress_label();
  bool poke_playback_controls();
  void toast_video_position(Duration position);
  std::optional<Duration> video_playhead() const;
  // Whether the displayed item is a video, and the displayed item.
  std::pair<bool, std::optional<std::uint64_t>> current_item_is_video() const;
  // The playing video's session keeps moving: the tick runs at the display rate.
  bool video_moving() const;
  // The launch's mute override when one was given, else the setting.
  bool live_audio_muted() const;
  // ---- Animations and Live Photos (../playback/animation_slot.cpp) ----
  // The decode of an animated image, or the motion stream of a Live Photo (when the item has a
  // motion clip), replacing any running one; Prepare keeps the frames ready, the other modes
  // show them.
  void spawn_animation_worker(std::uint64_t item, StartMode mode, std::int32_t step);
  void spawn_live_photo_producer(std::uint64_t item, StartMode mode, std::int32_t step);
  void cancel_animation_workers();
  // The tick's receives of the worker's result and of the stream's waiting messages.
  void poll_animation_worker();
  void poll_live_photo_stream();
  // A Live Photo's first streamed frames start playing while the rest arrive.
  void begin_live_photo_playback();
  void report_animation_failure(std::string text);
  // A step other than 0 shows that frame paused; truncated frames are toasted.
  void install_animation(rk::decode::Animation anim, bool playing, std::int32_t step,
                         bool live_photo = false, std::optional<FrameWindow> window = {});
  // Uploads the current frame and redraws; its delay runs from now. A window's frame not there
  // yet is asked for, and the clock waits until the window's poll shows it.
  void show_animation_frame();
  // The tick's animation clock and automatic decode: when the tick must run again.
  std::optional<Instant> advance_animation();
  std::optional<Instant> autostart_animation();
  // ---- Playback actions (../playback/play_actions.cpp) ----
  // An animation tag in the item's recorded image info, or a Live Photo motion clip.
  bool is_animated_item(std::uint64_t item) const;
  // The motion clip beside the item's file (cached per item, absent answers too); none for
  // videos, archive members and nested archives.
  std::optional<std::filesystem::path> live_photo_companion(std::uint64_t item) const;
  // The displayed item animates or is a video.
  bool current_item_is_playable() const;
  // A newly displayed playable item becomes the playing item (unless suppressed).
  void note_playable_on_display(bool suppress);
  // Queues the Live Photo's sound (StopLivePhotoAudio when muted or without a clip).
  void start_live_photo_audio(std::uint64_t item);
  void play_pause_action();
  // +1 frame_next, -1 frame_prev.
  void frame_step_action(std::int32_t step);
  // Everything that plays stops: the user leaves the item.
  void stop_playback();
  // A held frame-step key repeats every 70 ms once the hold delay has passed; true while one
  // is held.
  bool repeat_held_frame_step();

  // ---- Small readers ----
  std::uint64_t item_count() const { return source ? source->len() : 0; }
  std::string_view item_name(std::uint64_t item) const {
    return source ? source->item_name(item) : std::string_view();
  }
  std::string window_title_of(std::uint64_t item) const;
  bool scan_in_progress() const { return listing_job.scanning(); }
  bool scan_bootstrapped() const { return listing_job.bootstrapped(); }
  bool is_shown(std::uint64_t item) const { return displayed == item && presented_epoch == epoch; }
  // The item's view rotation in clockwise quarter turns (0 when it has none).
  std::uint8_t rotation_of(std::uint64_t item) const {
    const auto turns = item_rotations.find(item);
    return turns == item_rotations.end() ? 0 : turns->second;
  }
  std::span<const std::uint64_t> plan() const { return last_plan; }

  // ---- Fields that own resources, in the order they are released ----
  std::map<KeyCode, Action> held_keys;  // keys held for the engine's own repeating
  std::unordered_map<std::uint64_t, std::uint8_t> item_rotations;  // clockwise quarter turns
  std::unordered_map<std::uint64_t, ItemInfo> item_infos;
  std::optional<ItemInfo> displayed_info;
  std::unique_ptr<DecodePool> pool;
  rk::core::PrefetchRing ring;
  std::unordered_set<std::uint64_t> failed_items;
  std::unordered_map<std::uint64_t, std::string> failure_texts;
  std::unordered_set<std::uint64_t> preview_resident;  // the resident Fit is only a preview
  std::vector<DecodeResult> pending_results;           // received, not applied yet
  std::vector<SlotUploadJob> slot_uploads;             // going into their slots, in parts
  bool slot_upload_steps_left = false;  // the tick's share ran out with steps ready to go on
  std::unordered_set<std::uint64_t> upgrade_done;      // the preview needs no further upgrade
  std::vector<std::uint64_t> last_upgrade_list;
  std::unordered_map<std::uint64_t, Instant> sharpen_started;
  MetricsStore metrics;
  TimingMarks timing;
  rk::source::SourceHandle source;
  std::optional<ArchiveScope> archive_scope;
  rk::core::Playlist playlist;
  std::vector<std::uint64_t> last_plan;  // most wanted first; the order every ring call ranks by
  // The wanted list the last refresh handed to the pool (its storage is reused).
  std::vector<DecodeRequest> last_wanted;
  // The folder listing. It also keeps the core's scan flags: scan_in_progress (scanning()),
  // scan_bootstrapped (bootstrapped()), the files deleted during the scan (removed_paths())
  // and the loading indicator of the running listing or archive open (busy()).
  rk::source::ScanSlot listing_job;
  // The launch's first picture decoding while the window is made; over once a picture is shown.
  LaunchDecode launch_decode;
  // The current item is being decoded on this thread to be shown at once (the launch listing's
  // first picture, the window's first picture): the wanted list leaves its Fit out meanwhile.
  bool decoding_current_here = false;
  std::optional<ArchiveOpenJob> archive_job;
  std::optional<std::uint64_t> pinned_item;      // pinned for compare
  std::optional<std::string> pinned_path;        // its item_path_text: the pin follows its file
  std::optional<std::uint64_t> compare_partner;  // the item last compared with the pinned one
  std::vector<UndoEntry> undo_stack;             // newest last
  std::optional<std::filesystem::path> current_folder;
  std::optional<std::filesystem::path> cur_scan_root;
  // The folder the last open_parent_folder opened, until the next open, step or folder step.
  std::optional<std::filesystem::path> parent_opened;
  std::optional<FolderTreePanel> folder_tree_panel;  // the Folders panel's rows while shown
  rk::source::FolderTreeView folder_tree_view;
  std::optional<rk::source::FolderTreeState> folder_tree;  // while it is shown over a disk item
  rk::source::FolderTreeListings tree_listings;            // its child listings in flight
  rk::source::MediaCountsCache tree_counts;
  std::optional<PasswordArchive> password_archive;
  rk::source::FolderJobSlot folder_job;  // a folder-step search or a folder tree build
  RememberedPasswords remembered_passwords;
  ThumbStrip thumbs;
  std::unordered_map<std::uint64_t, PosterRequest> poster_requests;
  std::unordered_set<std::uint64_t> no_full_poster;  // videos whose Original no poster supplies
  std::uint64_t poster_generation = 1;
  std::unordered_map<std::uint64_t, RequestMarks> request_marks;
  std::unique_ptr<rk::render::RenderHost> render_host;  // none until the main window exists
  Keymap keymap;
  Settings settings;
  SubtitleEngine subtitle_engine;  // the subtitle choice, style, loaded cues and picture
  // The recognised text and the AI descriptions per item, each with its one awaited job.
  TextReaderState text_reader;
  DescriptionState descriptions;
  rk::cli::ViewerOverrides overrides;
  ShellRequestQueue shell_requests;
  // The video playback slot: the one playing video, none when nothing plays.
  std::optional<VideoPlayback> video;
  std::unordered_map<std::uint64_t, Duration> resume_positions;

  // ---- Plain fields ----
  std::uint64_t epoch = 1;        // advances at every ring rebuild
  std::uint64_t content_gen = 1;  // advances when image content changes
  std::optional<std::uint64_t> displayed;
  std::optional<std::uint64_t> presented_epoch;
  std::optional<std::uint64_t> target;  // the Playlist's current item: what should be on screen
  // The window title waiting for the next frame that reaches the window (set_title_with_frame).
  std::optional<std::string> title_for_frame;
  std::uint8_t displayed_rep = kDisplayedUnknown;
  std::optional<std::uint64_t> original_shown_for;
  // The item whose single picture (the synchronous load's) is a preview, such as a video's
  // placeholder: its real picture replaces it as soon as it lands, whatever the epoch.
  std::optional<std::uint64_t> single_preview_shown;
  std::optional<DeleteConfirmation> awaiting_delete_confirmation;
  std::optional<PendingDelete> pending_delete;
  std::optional<PendingRemoval> pending_removal;
  FileDeletion file_deletion = FileDeletion::system();
  std::optional<std::uint64_t> info_line_item;
  std::optional<std::uint64_t> overlay_item;
  FitStashes fit_stash;
  std::uint64_t prefetch_ahead = 8;  // the plan's reach before the first ring sizing
  std::uint64_t prefetch_behind = 2;
  std::optional<Viewport> fit_viewport;  // the area a Fit image must fill
  std::optional<std::pair<float, float>> last_cursor;
  Modifiers modifiers;
  Viewport window_size{1, 1};
  float scale_factor = 1.0f;
  std::uint32_t toolbar_inset = 0;
  ViewTransform view;
  Instant frame_time;
  Duration refresh_period{8'333'000};
  Duration hold_delay{};
  Duration slideshow_interval{};
  bool slideshow_on = false;
  std::optional<Instant> shown_at;  // when an item was last presented
  std::optional<Instant> nav_pressed_at;
  std::optional<Instant> pending_nav_pressed_at;
  // The held zoom and pan keys' glides: when each started and its last tick (kZoomRampStart ..
  // kPanRampLast), and the last seek of a held Left or Right over a video.
  std::array<std::optional<Instant>, 4> held_ramp_timers;
  std::optional<Instant> seek_repeat_at;
  std::optional<Instant> resize_settle_at;
  std::optional<Instant> fullscreen_toggled_at;
  std::optional<Instant> settings_save_at;
  std::optional<Instant> controls_hide_at;  // the playback controls show until then
  std::optional<Instant> live_photo_end_at;
  std::optional<Instant> frame_step_held_since;  // a held frame-step key's first press
  std::optional<Instant> frame_step_last_at;     // and its last step
  std::optional<Instant> esc_quit_guard;
  SharpenWatchdog sharpen_watchdog;
  bool os_dark = true;
  bool dark = true;
  bool windowed = true;
  bool recursive = false;
  bool startup_scan_pending = false;
  bool launch_listing = false;  // the running listing is the launch's (start_launch_listing)
  // The launch's archive while its open is still to answer (open_launch_archive); another open
  // or listing, or the open's end, forgets it.
  std::optional<std::filesystem::path> launch_archive;
  bool dialog_open = false;
  bool redraw_requested = false;
  // Set by the shell over the part of its idle pass that ends with the overlay pass: a frame
  // asked for meanwhile is only noted (`frame_wanted`) and drawn once at the pass's end, so a
  // step that shows the next picture and changes the overlay's toolbar draws one frame, not two.
  bool frames_held = false;
  bool frame_wanted = false;
  // A frame with a picture has gone to the window since the launch.
  bool picture_presented = false;
  bool info_shown = false;
  bool info_line_shown = false;
  // The GUI overlay draws the info line (the shell sets it with the overlay), and what it was
  // last given of the line.
  bool overlay_draws_info_line = false;
  std::optional<InfoLineOverlay> overlay_info_line;
  bool help_on = false;
  bool panels_hidden = false;
  std::uint8_t inspector_page = kInspectorClosed;
  bool left_panel_on = false;
  std::uint8_t left_panel_tab = kLeftPanelFolders;
  bool overlay_layer_shown = false;
  bool drag_active = false;
  bool paused_by_resize = false;
  bool refresh_after_video = false;
  std::optional<CarriedView> carried_view;
  std::uint8_t play_order = 0;  // 0 forward, 1 reverse, 2 shuffle, 3 reverse shuffle
  std::uint8_t ui_held_action = kNoHeldAction;
  std::array<std::uint8_t, 16> hud_palette{};
  std::optional<rk::hud::HudFonts> hud_fonts;  // none: no HUD picture is drawn
  // The playback code's record of the item it plays and of an installed animation; none until
  // playback exists.
  std::optional<std::uint64_t> playing_item;
  // The animated image or Live Photo motion on screen, its decode worker or motion stream, the
  // frames decoded ahead, when its frame went up, the serial that makes older workers stale, the
  // count of playable items shown (the shell watches it) and the Live Photo clips found by item.
  std::optional<AnimationState> animation;
  std::optional<AnimationWorker> animation_worker;
  std::optional<LivePhotoStream> live_photo_stream;
  std::optional<PreparedAnimation> prepared_animation;
  std::optional<Instant> animation_shown_at;
  std::optional<std::uint64_t> animation_failed_item;  // not decoded again until left
  std::uint64_t playback_serial = 0;
  std::uint64_t playable_gen = 0;
  mutable std::unordered_map<std::uint64_t, std::optional<std::filesystem::path>>
      live_photo_companions;
  // The media details per item, the one probe running, the counter numbering probes, and the
  // list generation, raised (with the map emptied) whenever the item list is replaced so that
  // work started for an older list is dropped.
  std::unordered_map<std::uint64_t, MediaDetails> media_details;
  std::optional<PendingProbe> media_probe_job;
  std::uint64_t media_probe_seq = 0;
  std::unordered_set<std::uint64_t> dolby_vision_warned;  // items whose warning was shown
  std::uint64_t deck = 0;
  // The audio track the sound thread plays, as the shell last reported it.
  std::optional<rk::media::TrackId> current_audio_track;
  std::optional<Toast> toast;
  LoadingIndicator loader;
  // When a navigation press was last held back because the current image was not on screen.
  std::optional<Instant> blocked_at;
  std::optional<std::string> tree_rows_key;  // the key the HUD folder tree was drawn for
  bool settings_saving = true;               // settings.toml is written when due
  // False when settings.toml must stay as it is this session: it is there but could not be read,
  // or could not be kept before a save would replace it.
  bool settings_file_replaceable = true;
  bool settings_save_failure_told = false;  // once a session
  bool keymap_save_failure_told = false;
  std::uint64_t subtitle_layer_generation = 0;  // the picture the subtitle layer holds
  std::uint8_t live_mute_override = kLiveMuteNone;
  std::uint64_t video_session_counter = 0;  // the number of the last playback started
  VideoDiagRecord video_diag;
  std::optional<std::string> progress_label;  // the last progress label built
  std::ostream* diagnostics = &std::cerr;

 private:
  // What the tick's steps tell its later steps.
  struct TickState {
    std::optional<std::uint8_t> nav;  // the held navigation step
    bool delay_over = false;
    bool held_keys_active = false;
    bool slideshow_waiting = false;
    bool upgrade_pending = false;
    bool watchdog_fired = false;
    bool toast_busy = false;
    bool loader_busy = false;
    bool viewport_pending = false;
    bool frame_step_busy = false;
    std::optional<Instant> animation_wake;  // the next animation frame
    std::optional<Instant> autostart_wake;  // the automatic decode of an animated still
  };
  void tick_held_navigation(TickState& state);
  void tick_slideshow(TickState& state);
  void tick_folder_job();
  void tick_viewport_settle(TickState& state);
  void tick_live_photo_end();
  // The animation slot's steps (animation_slot.cpp).
  bool worker_is_current(const WorkerOrigin& origin) const;
  WorkerOrigin next_worker_origin(std::uint64_t item, StartMode mode, std::int32_t step);
  void keep_prepared(rk::decode::Animation anim, std::uint64_t item, bool live_photo,
                     std::optional<FrameWindow> window = {});
  // The frames a window brought; a failed window drops its animation.
  void poll_animation_windows();
  // The displayed item's still back on screen (after a Live Photo's motion, or a failed one).
  void represent_still();
  void finish_live_photo_stream(const rk::media::MotionDone& done);
  // The inspector's open page asks for its content: the Text page reads the text, the
  // Describe page describes when automatic descriptions are on.
  void tick_inspector_requests(const TickState& state);
  void tick_info_line(bool auto_advancing, bool held_keys_active);
  void take_down_info_line();
  std::optional<InfoLineSegments> displayed_info_segments() const;
  bool displayed_is_live_photo() const;
  // Asks for an overlay pass when what the GUI overlay draws of the line has changed.
  void sync_overlay_info_line();
  void set_toast_alpha(float alpha);
  bool waiting_for_current_image() const;
  void draw_loading_indicator(float fraction, float pulse, float alpha);
  void hide_loading_pie();
  // Keeps the per-item caches to the items nearest the displayed one.
  void bound_item_caches();
  // The earliest instant the tick must run again; none: sleep until the next event.
  std::optional<Instant> wake_deadline(const TickState& state) const;
  bool due(const std::optional<Instant>& deadline) const {
    return deadline && *deadline <= frame_time;
  }

  void toggle_live_photo_mute();
  // The delete steps (delete.cpp): the question about one file, one attempt, what a success
  // leaves (the undo entry, the icon toast, the removal), the index the file has now, and the
  // list installed again without or with a file, keeping its folder and the undo history.
  std::optional<std::filesystem::path> file_to_delete();
  // reason: why the Trash refused the file, shown in the question; empty when the user asked.
  void ask_permanent_delete(std::uint64_t item, const std::filesystem::path& path,
                            std::string reason = {});
  // A refused permanent delete has only its error (nothing is asked after it).
  std::expected<DeleteOutcome, TrashRefusal> attempt_delete(const std::filesystem::path& path,
                                                            bool permanent);
  void after_delete(std::uint64_t item, const std::filesystem::path& path, DeleteOutcome outcome);
  std::optional<std::uint64_t> index_of_path(const std::filesystem::path& path,
                                             std::uint64_t hint) const;
  void install_paths_in_place(std::vector<std::filesystem::path> paths, std::uint64_t index);
  // After the item's file changed on disk (rotation save, undo): every record of the item is
  // forgotten, every decode is stale, and the item is shown again from the new file.
  void reload_changed_file(std::uint64_t item);
  // The list-install steps shared by rebuild and clear (playlist_install.cpp): what runs for
  // the old list stops, and everything keyed by its item indices is forgotten.
  void stop_for_new_list();
  void forget_item_state();

  void on_key_down(const event::KeyDown& key);
  void on_focus_lost();
  void on_theme_changed(bool now_dark);
  void on_cursor_moved(float x, float y);
  void on_wheel(const event::Wheel& wheel);
  void on_double_click();
  // Receives what waits on the pool's channel into `pending_results`, dropping stale results.
  void receive_decode_results();
  // Appends the wanted list of this refresh, most wanted first.
  void build_prefetch_requests(std::vector<DecodeRequest>& wanted);

  // The item's own view for a present: its saved rotation, zoom 1 and no pan (or the carried
  // view, used once).
  void reset_view_for(std::uint64_t item);
  // One call of drain_decode_results: what it decided so far.
  struct DrainCall {
    bool wants_original = false;
    // Each upload in one call (upload_slot) instead of in parts across ticks: the caller shows
    // the slot right after.
    bool at_once = false;
    std::optional<std::uint64_t> name_card;  // the current item failed: show its name card
    std::size_t uploads = 0;                 // at most 2 started per call
    std::vector<DecodeResult> deferred;      // waits for the next call
  };
  // Admits an Image result, or drops it (reporting failures and upgrade verdicts).
  bool log_upgrade_verdict(DrainCall& call, const DecodeResult& result);
  void apply_decode_result(DrainCall& call, DecodeResult result);
  // The result re-uploaded over its resident slot (the sharpen of a preview).
  void land_upgrade(DrainCall& call, DecodeResult result, std::uint64_t charge, bool undersized);
  // The result reserved into a fresh slot, uploaded and marked resident.
  void land_fresh(DrainCall& call, DecodeResult result, std::uint64_t charge, bool undersized);

  // ---- Slot uploads in parts (slot_uploads.cpp) ----
  // Does the job's first step; a job not over by then joins `slot_uploads`.
  void begin_slot_upload(DrainCall& call, SlotUploadJob job);
  // One step of the job's upload through the RenderHost, timed as the stage "upload"; Done
  // without a renderer.
  rk::render::UploadProgress step_slot_upload(SlotUploadJob& job, bool at_once);
  // After the job's last step: Done goes on with finish_fresh or finish_upgrade, a refusal
  // gives the reservation or the booked bytes back ("[ring-desync]"); the picture then feeds the
  // thumbnail strip.
  void end_slot_upload(SlotUploadJob job, rk::render::UploadProgress progress);
  // What follows a picture's upload: the slot marked resident, or the upgrade recorded, and the
  // picture shown when it is wanted on screen.
  void finish_fresh(SlotUploadJob& job);
  void finish_upgrade(SlotUploadJob& job);
  // Gives up the jobs whose picture is no longer wanted in their slot: stale, evicted, or of an
  // item that left the plan.
  void drop_unwanted_slot_uploads();
  // The unfinished jobs do their next steps, the most wanted first, within the tick's share.
  void advance_slot_uploads();
  bool slot_upload_running(std::uint64_t item, FitMode rep) const;
  // Every job given up for a new ring: their results wait in `pending_results` to land again.
  void requeue_slot_uploads();
  std::ostream& diag() const { return *diagnostics; }
};

// What one wheel event does: zoom by a factor, or pan by pixels.
struct WheelMove {
  bool zoom = false;
  float factor = 1.0f;
  float dx = 0.0f;
  float dy = 0.0f;
};
// Ctrl inverts the scroll setting; line deltas pan 80 px a line or zoom 10 % a line, pixel
// deltas pan 1:1 or zoom 0.25 % a pixel; a zoom factor never falls below 0.05.
WheelMove wheel_move(const event::Wheel& wheel, bool ctrl, ScrollAction scroll_action);

// The hud palette of a theme: a background colour with alpha, then four colours.
std::array<std::uint8_t, 16> hud_palette_for(bool dark);

// The ViewTransform's scale mode for a stored one.
constexpr ViewScaleMode view_scale_mode(ScaleMode mode) {
  return static_cast<ViewScaleMode>(static_cast<std::uint8_t>(mode));
}

}  // namespace rk::app
