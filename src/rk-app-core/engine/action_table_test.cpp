// Every action of the key map through run_action, on a viewer that lists a small real folder the
// way the program does (the open request, start_scan, the scan worker, the loop's poll) and
// decodes with the real pool: a row per action with what it must do there, a state change, a
// toast or a request for the shell. None may fall through silently.
//
// The folder "b" holds three JPEGs (the second with EXIF), an animated GIF and a short video with
// sound, between its sibling folders "a" and "c". Each row gets a fresh copy and a fresh core; the
// Settings, the Trash and the model server of the describe commands are the test's own.

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "rk-app-core/commands/commands_test_support.h"
#include "rk-app-core/commands/open_test_support.h"
#include "rk-app-core/commands/rotation_save.h"
#include "rk-app-core/engine/test_jpegs.h"
#include "rk-app-core/playback/animation_fixtures.h"
#include "rk-app-core/settings/settings_file.h"
#include "rk-app-core/text/test_http_server.h"

namespace rk::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::requests_of;

// The files every row copies: made once, by the real encoders.
struct Fixtures {
  // Encoding is slow compared with copying, so both files are made once and each world copies
  // them.
  explicit Fixtures(const fs::path& dir) {
    fs::create_directories(dir);
    gif = testing::three_frame_gif(dir, "anim.gif");
    namespace mt = rk::media::testing;
    clip = mt::make_clip("clip.mp4", mt::test_picture(64, 48, 10, 1.0) + " " + mt::test_tone(1.0) +
                                         " " + mt::kQuickH264 + " -c:a aac -shortest")
               .value_or(fs::path());
    // A constructor cannot use ASSERT, so a failed encode is only recorded here. The clip path is
    // then empty, and copying it into the first world throws.
    EXPECT_FALSE(clip.empty()) << "FFmpeg could not make the video";
  }
  fs::path gif;
  fs::path clip;
};

// The viewer over a fresh copy of the folder, its listing run and `focus` on screen.
class ActionWorld {
 public:
  // Builds the folder, opens it and goes on until the focus file is on screen with its details
  // known. The environment variables are set by members declared ahead of the rig, so the core is
  // created with the test's own settings and data folders.
  ActionWorld(const fs::path& root, const Fixtures& fixtures, const std::string& focus)
      : root_(root),
        config_home_("XDG_CONFIG_HOME", (root / "config").c_str()),
        data_home_("XDG_DATA_HOME", (root / "data").c_str()),
        b(root / "photos" / "b"),
        rig(rk::source::empty_start_source(), testing::real_decode_pool(1), flat_listing()),
        core(rig.core) {
    // The sibling folders hold one picture each, which gives PrevFolder and NextFolder somewhere
    // to go.
    testing::make_jpegs({root / "photos" / "a" / "one.jpg", b / "1.jpg", b / "3.jpg",
                         root / "photos" / "c" / "one.jpg"});
    // The picture is 96 x 64 and its embedded thumbnail 32 x 24; the different sizes let the Copy
    // row tell which of the two was copied.
    testing::write_bytes(b / "2.jpg", testing::jpeg_with_exif_thumbnail(96, 64, 32, 24));
    fs::copy_file(fixtures.gif, b / "anim.gif");
    fs::copy_file(fixtures.clip, b / "clip.mp4");
    server.reply_json(testing::chat_reply("A test card."));
    // Points the describe commands at the local server, whose canned reply is what the Describe
    // and CopyDescription rows expect back.
    core.settings.describe_endpoint = server.base_url();
    core.hud_fonts = testing::pinned_hud_fonts();  // toasts are drawn
    rig.open_window(800, 600);
    // This only queues a request for a listing; nothing is read from disk until run_listing plays
    // the shell's part.
    core.open_path(b, b / focus);
    run_listing();
    EXPECT_EQ(core.item_count(), 5u);
    EXPECT_EQ(shown_path(), b / focus);
    // 2.jpg shows its EXIF thumbnail first; the rows that copy its details come with the picture.
    rig.pump_until([&] { return core.displayed_info.has_value(); });
    // Opening leaves requests and possibly a toast behind. They are dropped so that a row sees
    // only what its own action caused.
    core.shell_requests.clear();
    core.toast.reset();
  }

  // As the shell's executor starts the listing and its loop polls it.
  void start_listing() {
    const auto scans = requests_of<shell::StartScan>(core.shell_requests);
    // A failed ASSERT leaves this function alone; the caller carries on with no scan started.
    ASSERT_FALSE(scans.empty()) << "no listing was asked for";
    // The found entries are pointers into the queue, so the request is copied before the queue is
    // cleared.
    const shell::StartScan scan = *scans.back();
    core.shell_requests.clear();
    core.start_scan(scan);
  }
  void run_listing() {
    start_listing();
    testing::tick_until(core, [&] {
      // Polled inside the condition because the batches from the scan worker reach the core
      // through this call; without it the wait would not see the listing finish.
      core.poll_scan();
      return !core.scan_in_progress();
    });
  }

  // Makes `item` current as a step does and waits for the pool to put it on screen.
  void show(std::uint64_t item) {
    rig.go_to(item);
    rig.pump_until([&] { return core.is_shown(item); });
  }

  // Empty when nothing is displayed, so comparing it with a path fails the check instead of
  // dereferencing an empty item.
  std::optional<fs::path> shown_path() const {
    if (!core.displayed) return std::nullopt;
    return core.source->item_path(*core.displayed);
  }
  fs::path settings_file() const { return root_ / "config" / "LumoraViewer" / kSettingsFileName; }
  // The desktop trash lies in the Trash folder under XDG_DATA_HOME, which here is inside the row's
  // own folder, so the Delete row leaves the user's trash alone.
  fs::path trash() const { return root_ / "data" / "Trash"; }
  fs::path folder(const std::string& name) const { return root_ / "photos" / name; }

 private:
  // Recursion starts off, so the Recursive row has to turn it on and the other listing rows expect
  // a flat scan.
  static Settings flat_listing() {
    Settings settings;
    settings.recursive = false;
    return settings;
  }

  fs::path root_;
  // The order of the members matters more than their grouping, hence the second public section.
  // They are built from top to bottom, so the variables are set before the rig exists, and
  // destroyed from bottom to top, so the rig is gone before the server stops and the variables are
  // restored.
  testing::ScopedEnv config_home_;
  testing::ScopedEnv data_home_;

 public:
  fs::path b;
  testing::TestHttpServer server;
  testing::CoreRig rig;
  // Refers into the rig, so it has to be declared after it.
  AppCore& core;
};

// Items of "b" in their listed order.
constexpr std::uint64_t kFirst = 0, kExif = 1, kThird = 2, kVideo = 4;

// One row of the table. The item constants above follow the listed order 1.jpg, 2.jpg, 3.jpg,
// anim.gif, clip.mp4, which makes the default focus item 1 and the video item 4.
struct ActionRow {
  Action action;
  std::string focus = "2.jpg";
  // May be empty. Requests and toasts it causes are cleared before the action runs, while its
  // other changes, such as a pin or a rotation, stay.
  std::function<void(ActionWorld&)> before;  // brings the viewer where the action has work
  // Takes the world as non-const because many effects come later and the check has to tick the
  // core until they arrive.
  std::function<void(ActionWorld&)> effect;  // what the action did
};

void expect_toast(const ActionWorld& w, const std::string& text, ToastIcon icon = ToastIcon::None) {
  // Guards the dereferences below; on failure only this helper returns and the row's remaining
  // checks still run.
  ASSERT_TRUE(w.core.toast.has_value()) << "no toast";
  EXPECT_EQ(w.core.toast->text, text);
  EXPECT_EQ(w.core.toast->icon, icon);
}

template <typename Request>
const Request& expect_request(const ActionWorld& w) {
  // Requires exactly one request of the type, so an action that asks twice fails as well. The
  // result refers into the core's queue and is valid until that queue changes.
  const auto found = requests_of<Request>(w.core.shell_requests);
  EXPECT_EQ(found.size(), 1u) << "the shell is not asked";
  static const Request none{};
  return found.empty() ? none : *found.front();
}

void expect_dialog(const ActionWorld& w, DialogKind kind) {
  EXPECT_EQ(expect_request<shell::OpenDialog>(w).kind, kind);
}

void expect_shell_action(const ActionWorld& w, Action action) {
  EXPECT_EQ(expect_request<shell::RunShellAction>(w).action, action);
}

// The toast text travels inside the copy request, which is why the copy rows check it here and not
// on the core.
const shell::TextCopy& expect_text_copy(const ActionWorld& w) {
  const shell::TextCopy* copy = testing::last_text_copy(w.core);
  EXPECT_NE(copy, nullptr) << "nothing was copied";
  static const shell::TextCopy none{};
  return copy ? *copy : none;
}

void expect_listing(const ActionWorld& w, const fs::path& folder, bool recursive) {
  const auto& scan = expect_request<shell::StartScan>(w);
  // The whole list is compared, so a plan that names a further folder fails too.
  EXPECT_EQ(scan.plan.paths, std::vector<fs::path>{folder});
  EXPECT_EQ(scan.plan.recursive, recursive);
}

// The held pan keys move the view; the action itself changes nothing.
void expect_nothing(const ActionWorld& w) {
  EXPECT_FALSE(w.core.toast.has_value());
  EXPECT_TRUE(w.core.shell_requests.empty());
  // A fresh core starts at zoom 1 with no pan, so plain constants serve as the state before.
  EXPECT_EQ(w.core.view.zoom, 1.0f);
  EXPECT_EQ(w.core.view.pan_x, 0.0f);
  EXPECT_EQ(w.core.view.pan_y, 0.0f);
}

void expect_scale(const ActionWorld& w, ViewScaleMode mode) {
  EXPECT_EQ(w.core.view.scale_mode, mode);
}

// The GIF's frames, decoded by its worker, on screen at `index`.
void expect_animation_at(ActionWorld& w, std::uint64_t index, bool playing) {
  // The wait ends as soon as the animation exists, so a playing GIF is checked at its start.
  // FrameNext stops on frame 1, and FramePrev wraps from frame 0 to frame 2, the last of three.
  testing::tick_until(w.core, [&] { return w.core.animation.has_value(); });
  ASSERT_TRUE(w.core.animation);
  EXPECT_EQ(w.core.animation->index, index);
  EXPECT_EQ(w.core.animation->playing, playing);
}

// A video's tracks are known once its details probe has answered.
void probe_the_video(ActionWorld& w) {
  // Asks for the details itself and waits for the job to end. The audio rows need the track list
  // in place to get the answer that there is only one track.
  w.core.request_media_details(kVideo);
  testing::tick_until(w.core, [&] { return !w.core.media_probe_job; });
}

// One row per action, each with what must be visible afterwards. Values that depend on defaults
// are spelled out: the slideshow rows expect 3.5s and 4.5s, half a second to either side of a 4
// second interval.
std::vector<ActionRow> action_rows() {
  using W = ActionWorld;
  // Turns an action into a preparation step, for rows where one earlier action is all that is
  // needed.
  const auto run = [](Action action) { return [action](W& w) { w.core.run_action(action); }; };
  return {
      {Action::Next, "2.jpg", {}, [](W& w) { EXPECT_EQ(w.core.target, kThird); }},
      {Action::Prev, "2.jpg", {}, [](W& w) { EXPECT_EQ(w.core.target, kFirst); }},
      {Action::Random,
       "2.jpg",
       {},
       [](W& w) {
         EXPECT_TRUE(w.core.playlist.shuffle_started);
         // The order is random, so the row cannot name an item; it holds the target against the
         // first entry of the shuffled order.
         EXPECT_EQ(w.core.target, w.core.playlist.order.order.front());
       }},
      {Action::RandomPrev,
       "2.jpg",
       {},
       [](W& w) {
         EXPECT_EQ(w.core.play_order, 3);
         EXPECT_EQ(w.core.target, w.core.playlist.current);
         EXPECT_EQ(w.core.playlist.last_step, rk::core::StepDirection::Random);
       }},
      {Action::PanLeft, "2.jpg", {}, expect_nothing},
      {Action::PanRight, "2.jpg", {}, expect_nothing},
      {Action::PanUp, "2.jpg", {}, expect_nothing},
      {Action::PanDown, "2.jpg", {}, expect_nothing},
      {Action::ZoomIn, "2.jpg", {}, [](W& w) { EXPECT_FLOAT_EQ(w.core.view.zoom, 1.25f); }},
      {Action::ZoomOut, "2.jpg", {}, [](W& w) { EXPECT_FLOAT_EQ(w.core.view.zoom, 0.8f); }},
      {Action::ScaleFit, "2.jpg", run(Action::ScaleFill),
       [](W& w) { expect_scale(w, ViewScaleMode::Fit); }},
      {Action::ScaleFill, "2.jpg", {}, [](W& w) { expect_scale(w, ViewScaleMode::Fill); }},
      {Action::ScaleOriginal, "2.jpg", {}, [](W& w) { expect_scale(w, ViewScaleMode::Original); }},
      {Action::ToggleOriginal, "2.jpg", {}, [](W& w) { expect_scale(w, ViewScaleMode::Original); }},
      {Action::RotateCw, "2.jpg", {}, [](W& w) { EXPECT_EQ(w.core.rotation_of(kExif), 1); }},
      {Action::RotateCcw, "2.jpg", {}, [](W& w) { EXPECT_EQ(w.core.rotation_of(kExif), 3); }},
      {Action::ComparePin,
       "2.jpg",
       {},
       [](W& w) {
         EXPECT_EQ(w.core.pinned_item, kExif);
         expect_toast(w, "Pinned for compare", ToastIcon::Pinned);
       }},
      {Action::CompareToggle, "2.jpg",
       [](W& w) {
         // Pins 2.jpg and then moves on to 3.jpg, so that the toggle has two different pictures to
         // switch between.
         w.core.run_action(Action::ComparePin);
         w.show(kThird);
       },
       [](W& w) {
         EXPECT_EQ(w.core.target, kExif) << "the pinned picture comes back";
         // The picture just left becomes the partner, so target and partner have changed places.
         EXPECT_EQ(w.core.compare_partner, kThird);
       }},
      {Action::Copy,
       "2.jpg",
       {},
       [](W& w) {
         const auto& copy = expect_request<shell::CopyToClipboard>(w);
         const auto* image = std::get_if<shell::ImageCopy>(&copy.payload);
         ASSERT_NE(image, nullptr);
         // The size of the full picture, not of the 32 x 24 thumbnail that was on screen first.
         EXPECT_EQ(image->width, 96u);
         EXPECT_EQ(image->height, 64u);
         EXPECT_EQ(image->path, w.b / "2.jpg");
       }},
      {Action::CopyPath,
       "2.jpg",
       {},
       [](W& w) {
         const auto& copy = expect_text_copy(w);
         EXPECT_EQ(copy.text, (w.b / "2.jpg").string());
         EXPECT_EQ(copy.toast, "Copied file path");
       }},
      {Action::CopyImageDetails,
       "2.jpg",
       {},
       [](W& w) {
         // Made once the photo's read has answered.
         testing::tick_until(w.core, [&] { return !w.core.media_probe_job; });
         const auto& copy = expect_text_copy(w);
         // Only the start is compared: the file name, then the dimensions. The lines after that
         // are left open.
         EXPECT_TRUE(copy.text.starts_with("2.jpg\nDimensions: 96 \u00d7 64\n")) << copy.text;
         EXPECT_EQ(copy.toast, "Copied details");
       }},
      {Action::CopyText, "2.jpg", {}, [](W& w) { expect_toast(w, "Reading text\u2026"); }},
      {Action::ShowText,
       "2.jpg",
       {},
       [](W& w) {
         EXPECT_EQ(w.core.inspector_page, kInspectorText);
         expect_request<shell::RefreshOverlay>(w);
       }},
      {Action::Describe,
       "2.jpg",
       {},
       [](W& w) {
         EXPECT_EQ(w.core.inspector_page, kInspectorDescribe);
         // The page opens at once, but the text comes from the server, so the row waits for the
         // job before it reads the description.
         testing::tick_until(w.core, [&] { return !w.core.descriptions.has_job(); });
         EXPECT_EQ(w.core.current_description(),
                   (DescriptionView{DescriptionView::Kind::Text, "A test card."}));
       }},
      {Action::AskImage, "2.jpg", {}, [](W& w) { expect_dialog(w, DialogKind::AskImage); }},
      {Action::CopyDescription,
       "2.jpg",
       {},
       [](W& w) {
         // No description exists yet, so the action first has to ask for one; the copy follows
         // when the reply is in.
         expect_toast(w, "Describing\u2026");
         testing::tick_until(w.core, [&] { return !w.core.descriptions.has_job(); });
         EXPECT_EQ(expect_text_copy(w).text, "A test card.");
       }},
      {Action::Reveal,
       "2.jpg",
       {},
       [](W& w) {
         EXPECT_EQ(expect_request<shell::RevealInExplorer>(w).path, (w.b / "2.jpg").string());
       }},
      {Action::SaveRotation, "2.jpg", run(Action::RotateCw),
       [](W& w) {
         expect_toast(w, "Saved rotation", ToastIcon::Saved);
         // In EXIF, orientation 6 means the picture is to be shown turned a quarter clockwise,
         // which matches the single RotateCw before it.
         EXPECT_EQ(read_exif_orientation(w.b / "2.jpg"), 6);
       }},
      {Action::Delete,
       "2.jpg",
       {},
       [](W& w) {
         EXPECT_FALSE(fs::exists(w.b / "2.jpg"));
         EXPECT_TRUE(fs::exists(w.trash() / "files" / "2.jpg"));
         expect_toast(w, "", ToastIcon::MovedToRecycleBin);
       }},
      {Action::DeletePermanent,
       "2.jpg",
       {},
       [](W& w) {
         EXPECT_EQ(expect_request<shell::ConfirmPermanentDelete>(w).file_name, "2.jpg");
         // The action merely asks; the file must still be there while the question is open.
         EXPECT_TRUE(fs::exists(w.b / "2.jpg")) << "only after the answer";
       }},
      {Action::Undo, "2.jpg", run(Action::Delete),
       [](W& w) {
         // The Delete beforehand really moved the file to the trash, so this checks the way back
         // on disk and not just the toast.
         EXPECT_TRUE(fs::exists(w.b / "2.jpg"));
         expect_toast(w, "Restored 2.jpg", ToastIcon::Undone);
       }},
      {Action::OpenFile,
       "2.jpg",
       {},
       [](W& w) { EXPECT_EQ(expect_request<shell::OpenFileDialog>(w).start_folder, w.b); }},
      {Action::OpenFolder,
       "2.jpg",
       {},
       [](W& w) { EXPECT_EQ(expect_request<shell::OpenFolderDialog>(w).start_folder, w.b); }},
      {Action::Info, "2.jpg", {}, [](W& w) { EXPECT_TRUE(w.core.info_shown); }},
      {Action::FullExif,
       "2.jpg",
       {},
       [](W& w) { EXPECT_EQ(w.core.inspector_page, kInspectorDetails); }},
      {Action::Help, "2.jpg", {}, [](W& w) { EXPECT_TRUE(w.core.help_on); }},
      {Action::FolderTree,
       "2.jpg",
       {},
       [](W& w) {
         EXPECT_TRUE(w.core.left_panel_on);
         // The folder tree and the thumbnails share the left panel, so the tab has to be checked
         // along with the panel being on.
         EXPECT_EQ(w.core.left_panel_tab, kLeftPanelFolders);
       }},
      {Action::Thumbnails,
       "2.jpg",
       {},
       [](W& w) {
         EXPECT_TRUE(w.core.left_panel_on);
         EXPECT_EQ(w.core.left_panel_tab, kLeftPanelThumbnails);
       }},
      {Action::TogglePanels, "2.jpg", run(Action::Help),
       [](W& w) { EXPECT_TRUE(w.core.panels_hidden); }},
      {Action::OpenParent, "2.jpg", {}, [](W& w) { expect_listing(w, w.b.parent_path(), false); }},
      {Action::PrevFolder,
       "2.jpg",
       {},
       [](W& w) {
         // The neighbouring folder is not known within the call itself; the listing request
         // appears after some ticks, so the row waits for it.
         testing::tick_until(
             w.core, [&] { return !requests_of<shell::StartScan>(w.core.shell_requests).empty(); });
         expect_listing(w, w.folder("a"), false);
       }},
      {Action::NextFolder,
       "2.jpg",
       {},
       [](W& w) {
         testing::tick_until(
             w.core, [&] { return !requests_of<shell::StartScan>(w.core.shell_requests).empty(); });
         expect_listing(w, w.folder("c"), false);
       }},
      {Action::Fullscreen,
       "2.jpg",
       {},
       [](W& w) {
         EXPECT_FALSE(w.core.windowed);
         EXPECT_TRUE(w.core.settings.fullscreen);
         EXPECT_EQ(expect_request<shell::ApplyWindowMode>(w).was_windowed, 1);
       }},
      {Action::Recursive,
       "2.jpg",
       {},
       [](W& w) {
         expect_toast(w, "Recursive folders: on");
         // The same folder is listed again, now with its subfolders; changing the setting alone
         // would leave the old list on screen.
         expect_listing(w, w.b, true);
       }},
      {Action::ShowArchives,
       "2.jpg",
       {},
       [](W& w) {
         EXPECT_FALSE(w.core.settings.show_archives);
         // Read back from disk, so the choice has to be saved as well as changed in memory.
         EXPECT_FALSE(load_settings_from(w.settings_file()).show_archives);
         expect_toast(w, "Show archives: off");
         expect_listing(w, w.b, false);
       }},
      {Action::CancelScan, "2.jpg",
       [](W& w) {
         w.core.open_path(w.b);
         // Starts the listing without polling it, so the core still counts the scan as running
         // when the cancel arrives.
         w.start_listing();
       },
       [](W& w) {
         expect_toast(w, "Scan stopped");
         EXPECT_FALSE(w.core.scan_in_progress());
       }},
      {Action::Slideshow,
       "2.jpg",
       {},
       [](W& w) {
         EXPECT_TRUE(w.core.slideshow_on);
         expect_toast(w, "Slideshow");
       }},
      {Action::SlideshowFaster, "2.jpg", {}, [](W& w) { expect_toast(w, "3.5s"); }},
      {Action::SlideshowSlower, "2.jpg", {}, [](W& w) { expect_toast(w, "4.5s"); }},
      {Action::PlayPause, "anim.gif", {}, [](W& w) { expect_animation_at(w, 0, true); }},
      {Action::FrameNext, "anim.gif", {}, [](W& w) { expect_animation_at(w, 1, false); }},
      {Action::FramePrev, "anim.gif", {}, [](W& w) { expect_animation_at(w, 2, false); }},
      {Action::MuteLiveAudio,
       "2.jpg",
       {},
       [](W& w) {
         EXPECT_TRUE(w.core.settings.mute_live_audio);
         EXPECT_TRUE(load_settings_from(w.settings_file()).mute_live_audio);
         // The stop request is queued although a still photo is shown; muting does not check
         // whether a sound is running.
         expect_request<shell::StopLivePhotoAudio>(w);
         expect_toast(w, "", ToastIcon::Muted);
       }},
      {Action::ToggleSubtitles,
       "2.jpg",
       {},
       [](W& w) {
         EXPECT_TRUE(w.core.settings.subtitles);
         expect_toast(w, "Subtitles on", ToastIcon::SubtitlesOn);
       }},
      {Action::SubtitleCycle, "clip.mp4", run(Action::PlayPause),
       [](W& w) { expect_toast(w, "Reading tracks\u2026", ToastIcon::SubtitlesOn); }},
      {Action::AudioNext, "clip.mp4", probe_the_video,
       [](W& w) { expect_toast(w, "Only one audio track", ToastIcon::AudioTrackUnavailable); }},
      {Action::AudioPrev, "clip.mp4", probe_the_video,
       [](W& w) { expect_toast(w, "Only one audio track", ToastIcon::AudioTrackUnavailable); }},
      {Action::ToggleToolbar,
       "2.jpg",
       {},
       [](W& w) { expect_shell_action(w, Action::ToggleToolbar); }},
      {Action::Settings, "2.jpg", {}, [](W& w) { expect_dialog(w, DialogKind::Settings); }},
      {Action::About, "2.jpg", {}, [](W& w) { expect_dialog(w, DialogKind::About); }},
      {Action::Quit, "2.jpg", {}, [](W& w) { expect_shell_action(w, Action::Quit); }},
  };
}

TEST(ActionTable, EveryActionDoesItsWork) {
  testing::TestFolder work;
  const Fixtures fixtures(work / "fixtures");
  const std::vector<ActionRow> rows = action_rows();
  std::set<Action> covered;
  for (const ActionRow& row : rows) {
    // The id also names the row's folder, so a second row for the same action would find its files
    // already there and fail to copy them.
    const std::string id(action_id(row.action));
    SCOPED_TRACE(id);
    covered.insert(row.action);
    // Built anew in each round and destroyed at its end, so no row sees settings, trash or files
    // left by another.
    ActionWorld world(work / id, fixtures, row.focus);
    if (row.before) {
      row.before(world);
      // What the preparation asked for must not count as the action's work: a leftover request
      // would break the exactly-one check, and a leftover toast could pass for the right one.
      world.core.shell_requests.clear();
      world.core.toast.reset();
    }
    world.core.run_action(row.action);
    row.effect(world);
  }
  // Checks the table against the full list of actions, so adding an action without a row fails
  // here by name.
  for (const Action action : kAllActions) {
    EXPECT_TRUE(covered.contains(action)) << action_id(action) << " has no row";
  }
}

}  // namespace
}  // namespace rk::app
