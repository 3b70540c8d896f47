// Every kind of ShellRequest through the executor, each reaching what it asks for: the window,
// the menus, real dialog windows and the clipboard on the test's display server, the file
// manager on a message bus of the test's own, the sound thread playing a real movie into SDL's
// disk driver, the folder scan and the archive open, and the choosers through a stand-in zenity.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "rk-app-core/engine/app_core_test_support.h"
#include "rk-app-core/settings/settings_file.h"
#include "rk-app/shell/menu_bar.h"
#include "rk-app/shell/shell_requests.h"
#include "rk-app/shell/shell_test_support.h"
#include "rk-media/media_test_clips.h"
#include "rk-platform/file_uri.h"
#include "rk-platform/test_session_bus.h"
#include "support/scoped_env.h"

namespace rk::app {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace mt = rk::media::testing;
using platform::testing::FakeBusService;
using platform::testing::PrivateSessionBus;
using platform::testing::run_and_read;
using platform::testing::ScratchFolder;

// Thirty seconds of picture with two tones, the second an English and a French track: long
// enough that every sound request is answered well before its end.
fs::path long_movie(const fs::path& folder) {
  // FFmpeg numbers the output streams in the order of the maps: the picture is stream 0, the
  // English tone 1 and the French tone 2. The track switch further down checks for exactly that 2,
  // so the maps must keep their order. Only the English track is marked default.
  const auto clip = mt::make_clip(
      "long.mkv", mt::test_picture(64, 48, 5, 30) + " " + mt::test_tone(30) + " " +
                      mt::test_tone(30, 220) + " -map 0:v -map 1:a -map 2:a " + mt::kQuickH264 +
                      " -c:a aac -ac 2 -metadata:s:a:0 language=eng -metadata:s:a:1 language=fre "
                      "-disposition:a:0 default -disposition:a:1 0");
  EXPECT_TRUE(clip) << "FFmpeg could not make the movie";
  fs::create_directories(folder);
  const fs::path movie = folder / "Long.mkv";
  // A function that returns a value cannot use ASSERT, so without a clip the path is returned with
  // no file behind it, and SetUp stops the test on that.
  if (clip) fs::copy_file(*clip, movie, fs::copy_options::overwrite_existing);
  return movie;
}

// Holds until done() or a minute has passed; for what other threads and processes answer.
bool eventually(const std::function<bool()>& done) {
  const auto give_up = std::chrono::steady_clock::now() + 60s;
  while (!done()) {
    // The time is looked at only after done() has said no, so a condition that already holds
    // succeeds without a sleep, and done() is called at least once.
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// The members build the surroundings (scratch folder, sound driver settings, bus, movie, app)
// before SetUp runs. SetUp therefore first checks that they came up, then fills in what the rig's
// app still needs for the requests.
class ShellRequestTable : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "no DISPLAY: window tests run under Xvfb";
    ASSERT_FALSE(bus_.address().empty()) << "dbus-daemon did not start";
    ASSERT_TRUE(fs::exists(movie_));
    App& app = rig_.app;
    app.desktop_bus = bus_.address();
    app.core.displayed = 0;
    app.core.hud_fonts = testing::pinned_hud_fonts();  // a toast is kept only when drawn
    // The SetMenuState row looks entries up in this menu bar without a null check, so it has to
    // exist before the table runs.
    app.menu_bar = build_menu_bar(app.core.keymap);
    auto clipboard = platform::Clipboard::open({});
    ASSERT_TRUE(clipboard) << clipboard.error();
    app.clipboard.emplace(std::move(*clipboard));

    // zenity: records its arguments, answers what the test put in its answer file.
    const fs::path zenity = scratch_ / "zenity";
    // $0 is the script's own path, so the arguments land in zenity.args and the answer is read
    // from zenity.answer, both beside it in the scratch folder. Each argument gets a line of its
    // own, which lets a check match one up to its end, as in "--multiple\n". Each run overwrites
    // the arguments of the one before.
    std::ofstream(zenity) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\ncat \"$0.answer\"\n";
    // A file written through a stream has no execute permission, and the chooser has to start this
    // one as a program.
    fs::permissions(zenity, fs::perms::owner_all);
    app.file_chooser =
        platform::desktop_file_chooser({.bus_address = bus_.address(), .zenity = zenity.native()});
  }
  void TearDown() override {
    // Runs also when a failed ASSERT has ended the test body early, with a dialog open or a sound
    // thread still playing. Both end here, while the display connection, the scratch folder and
    // the environment settings are still in place.
    rig_.app.dialog.reset();
    rig_.app.video_sound.stop();
    rig_.app.live_photo_sound.stop();
  }

  App& app() { return rig_.app; }
  AppCore& core() { return rig_.app.core; }
  testing::RecordingMainWindow& window() { return *rig_.window; }

  void answer_chooser(const std::string& text) {
    // Replaces the previous answer. It must be written before the request runs, because the script
    // reads the file when it is started.
    std::ofstream(scratch_ / "zenity.answer") << text;
  }
  std::string chooser_arguments() const {
    std::ifstream in(scratch_ / "zenity.args");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // The sound's state, as its thread publishes it.
  static std::uint8_t sound_state(const VideoSoundLink& link) {
    // Before a sound has shared state there is nothing to read; 0xFF gives a polling check a value
    // to compare instead of a null pointer to follow.
    return link.shared() ? link.shared()->state.load() : 0xFF;
  }
  // The newest bytes the disk driver wrote, and whether any of them is not silence.
  std::optional<bool> newest_output_sounds() const {
    std::ifstream in(sound_file_, std::ios::binary | std::ios::ate);
    const std::streamoff size = in.tellg();
    constexpr std::streamoff kTail = 16 * 1024;
    // Below 64 KiB (4 * 16 KiB) there is no verdict yet. A file that cannot be opened ends here
    // too, since tellg() then gives -1. The empty optional equals neither true nor false, so a
    // poll for sound and a poll for silence both go on waiting.
    if (size < 4 * kTail) return std::nullopt;
    std::string tail(kTail, '\0');
    in.seekg(size - kTail);
    in.read(tail.data(), kTail);
    return tail.find_first_not_of('\0') != std::string::npos;
  }
  // The track list of the movie, which the audio track switch names rows of.
  bool probe_tracks() {
    // The wait ends when the probe job is gone, whether or not it found anything; the lookup of
    // the second track (index 1) afterwards is what tells a successful probe from a failed one.
    core().request_media_details(0);
    return eventually([&] {
             core().poll_media_details();
             return !core().media_probe_job;
           }) &&
           core().audio_track_id_at(1).has_value();
  }

  // The order of these members matters. The folder comes first because the sound file, the bus and
  // the movie live in it, and the rig comes last because it opens the movie and must find the
  // sound settings made. Destruction runs the other way, so the app goes before everything it
  // uses.
  ScratchFolder scratch_{"request-table"};
  const fs::path sound_file_ = scratch_ / "sound.raw";
  rk::testing::ScopedEnv driver_{"SDL_AUDIODRIVER", "disk"};
  rk::testing::ScopedEnv sound_{"SDL_DISKAUDIOFILE", sound_file_.c_str()};
  rk::testing::ScopedEnv mix_{"RK_AUDIO_MIX_SINK", nullptr};
  PrivateSessionBus bus_{scratch_.path()};
  const fs::path movie_ = long_movie(scratch_ / "media");
  testing::ShellRig rig_{testing::opened_paths({movie_}, scratch_ / "media")};
};

// All rows run on one app, in the order they are added, and many rely on what an earlier one left
// behind: a pause needs the start before it, CancelScan the scan just started, CloseDialog the
// message that the failed archive open put up. A new row belongs where the state it needs exists
// and where it does not disturb the rows after it.
TEST_F(ShellRequestTable, EveryKindReachesWhatItAsksFor) {
  // The file manager: records the items it is asked to show.
  auto shown = platform::Channel<std::vector<std::string>>::unbounded();
  // The handler runs on the fake service's side and the check on the test's thread; the channel
  // carries the list across and lets the check block until the call has arrived.
  FakeBusService file_manager(bus_.address(), "org.freedesktop.FileManager1",
                              "/org/freedesktop/FileManager1",
                              [tx = shown.sender](sd_bus_message* call) mutable {
                                char** uris = nullptr;
                                if (sd_bus_message_read_strv(call, &uris) < 0) return 0;
                                std::vector<std::string> got;
                                // sd-bus hands over both the array and its strings, so each string
                                // is freed once copied and the array after the loop. A null array
                                // counts as an empty list.
                                for (char** uri = uris; uri && *uri; ++uri) {
                                  got.emplace_back(*uri);
                                  std::free(*uri);
                                }
                                std::free(uris);
                                tx.send(std::move(got));
                                return sd_bus_reply_method_return(call, "");
                              });
  ASSERT_TRUE(file_manager.ready());
  ASSERT_TRUE(probe_tracks()) << "the movie's tracks were not read";
  const Instant wake = core().frame_time + 2s;
  const fs::path pictures = scratch_ / "pictures";
  fs::create_directories(pictures / "inner");
  std::ofstream(pictures / "a.png") << "not decoded here";
  std::optional<rk::source::ArchiveProgressHandle> archive_progress;
  std::size_t diagnostics_before = 0;

  // Each row: what is set up first, the request, and the check of its effect.
  struct Row {
    std::function<void()> setup;
    ShellRequest request;
    std::function<void()> check;
  };
  const auto nothing = [] {};
  // A dropped request leaves no trace: no new diagnostics since the row's setup, no dialog waiting
  // to open and no further request queued.
  const auto dropped = [&] {
    EXPECT_EQ(rig_.diagnostics().size(), diagnostics_before);
    EXPECT_FALSE(app().pending_dialog);
    EXPECT_TRUE(core().shell_requests.empty());
  };
  const auto dialog_kind = [&]() -> std::optional<DialogKind> {
    // With no dialog open the result is empty, so a comparison with a kind fails as an ordinary
    // check instead of following a null pointer.
    if (!app().dialog) return std::nullopt;
    return app().dialog->state.kind;
  };

  MenuState menu;
  menu.slideshow = true;
  menu.item_is_file = true;
  std::vector<Row> rows;
  // The exact count relies on this row being the first; after other rows, their redraws could be
  // counted as well.
  rows.push_back({nothing, shell::RequestRedraw{}, [&] { EXPECT_EQ(window().redraws, 1); }});
  rows.push_back(
      {nothing, shell::SetWakeDeadline{wake}, [&] { EXPECT_EQ(app().wake_deadline, wake); }});
  rows.push_back({nothing, shell::SetTitle{"Long.mkv (1/1)"},
                  [&] { EXPECT_EQ(window().titles.back(), "Long.mkv (1/1)"); }});
  rows.push_back({nothing, shell::SetCursor{shell::kCursorGrab},
                  [&] { EXPECT_EQ(app().requested_cursor, shell::kCursorGrab); }});
  // The flag is cleared first, so that finding it set can only come from this request.
  rows.push_back({[&] { app().overlay_needs_redraw = false; }, shell::RefreshOverlay{},
                  [&] { EXPECT_TRUE(app().overlay_needs_redraw); }});
  rows.push_back({nothing, shell::SetMenuState{menu}, [&] {
                    EXPECT_TRUE(app().menu_bar->find("slideshow")->checked);
                    EXPECT_TRUE(app().menu_bar->find("reveal")->enabled);
                  }});
  rows.push_back({nothing, shell::ShowContextMenu{.has_file = true}, [&] {
                    ASSERT_TRUE(app().context_menu);
                    EXPECT_TRUE(std::ranges::any_of(
                        *app().context_menu, [](const MenuItem& i) { return i.id == "reveal"; }));
                  }});
  rows.push_back({nothing, shell::RunShellAction{Action::ToggleToolbar}, [&] {
                    EXPECT_FALSE(core().settings.show_toolbar);
                    // Reading the file back at once requires the toggle to have been saved by the
                    // time the executor returns, not merely changed in memory.
                    EXPECT_FALSE(load_settings_from(rig_.settings_file()).show_toolbar);
                  }});
  rows.push_back(
      {nothing, shell::CopyToClipboard{shell::TextCopy{"copied words", std::nullopt}}, [&] {
         // xclip is a process of its own, so the text must really be offered as the display's
         // clipboard selection.
         EXPECT_EQ(run_and_read({"xclip", "-selection", "clipboard", "-o"}).second, "copied words");
         ASSERT_TRUE(core().toast);
         EXPECT_EQ(core().toast->text, "Copied copied words");
       }});
  rows.push_back({nothing, shell::RevealInExplorer{movie_.native()}, [&] {
                    auto items = shown.receiver.recv();  // asked on the reveal's own job
                    ASSERT_TRUE(items) << "the file manager was not asked";
                    EXPECT_EQ(*items, std::vector<std::string>{platform::file_uri(movie_)});
                  }});

  // A Live Photo's sound: started playing from its offset, paused, resumed, stopped.
  const VideoSoundLink& live = app().live_photo_sound;
  rows.push_back({nothing, shell::StartLivePhotoAudio{movie_, 1s}, [&] {
                    EXPECT_TRUE(eventually([&] { return sound_state(live) == kSoundPlaying; }));
                  }});
  rows.push_back({nothing, shell::PauseLivePhotoAudio{}, [&] {
                    EXPECT_TRUE(eventually([&] { return sound_state(live) == kSoundPaused; }));
                  }});
  rows.push_back({nothing, shell::ResumeLivePhotoAudio{}, [&] {
                    EXPECT_TRUE(eventually([&] { return sound_state(live) == kSoundPlaying; }));
                  }});
  // Checked without waiting, unlike the states above: the sound must no longer be running when the
  // executor returns.
  rows.push_back({nothing, shell::StopLivePhotoAudio{}, [&] { EXPECT_FALSE(live.running()); }});

  // A video's sound: ready, moved to 5 s, playing, muted, on the French track, paused, stopped.
  const VideoSoundLink& sound = app().video_sound;
  rows.push_back({nothing, shell::StartVideoAudio{rk::media::MediaSource(movie_), 1, false}, [&] {
                    EXPECT_TRUE(eventually([&] { return sound_state(sound) == kSoundPaused; }));
                  }});
  // The sound is still paused here, so its position can reach 5 s (5'000'000'000 ns) only through
  // the seek, not by playing on.
  rows.push_back({nothing, shell::SeekVideoAudio{5s}, [&] {
                    EXPECT_TRUE(
                        eventually([&] { return sound.shared()->position_ns >= 5'000'000'000u; }));
                  }});
  rows.push_back({nothing, shell::ResumeVideoAudio{}, [&] {
                    EXPECT_TRUE(eventually([&] { return sound_state(sound) == kSoundPlaying; }));
                    EXPECT_TRUE(eventually([&] { return newest_output_sounds() == true; }));
                  }});
  rows.push_back({nothing, shell::SetVideoAudioMuted{true}, [&] {
                    // Silence while the movie still has its tone to play.
                    EXPECT_TRUE(eventually([&] { return newest_output_sounds() == false; }));
                    // Under 25 s of a 30 s movie, the silence comes from muting and not from the
                    // tone having ended.
                    EXPECT_LT(sound.shared()->position_ns, 25'000'000'000u);
                  }});
  rows.push_back({nothing, shell::SwitchVideoAudioTrack{1}, [&] {
                    // Request index 1 is the second audio track, while ff_stream counts the
                    // picture as well: picture 0, English 1, French 2.
                    EXPECT_TRUE(eventually([&] { return sound.shared()->ff_stream == 2; }));
                  }});
  rows.push_back({nothing, shell::PauseVideoAudio{}, [&] {
                    EXPECT_TRUE(eventually([&] { return sound_state(sound) == kSoundPaused; }));
                  }});
  rows.push_back({nothing, shell::StopVideoAudio{}, [&] { EXPECT_FALSE(sound.running()); }});

  // The alternative playback kind is not run by this shell: its requests are taken and dropped.
  const auto snapshot = [&] { diagnostics_before = rig_.diagnostics().size(); };
  // The loop variable is a copy because the elements of an initializer_list are const and could
  // not be moved into a row. The snapshot is taken in each row's setup, since earlier rows may
  // have written diagnostics.
  for (ShellRequest alt : std::initializer_list<ShellRequest>{
           shell::AltPlaybackReserved<34>{}, shell::AltPlaybackReserved<35>{},
           shell::AltPlaybackReserved<36>{}, shell::AltPlaybackReserved<37>{},
           shell::AltPlaybackPause{}, shell::AltPlaybackResume{}, shell::AltPlaybackSeek{2s},
           shell::AltPlaybackReserved<41>{}, shell::AltPlaybackStep{}, shell::AltPlaybackSetMuted{},
           shell::AltPlaybackStop{}, shell::AltPlaybackReserved<45>{}}) {
    rows.push_back({snapshot, std::move(alt), dropped});
  }

  // The folder scan and the archive open, on their workers.
  rows.push_back({nothing,
                  shell::StartScan{{rk::source::OpenMode::Folder, false, {pictures}, std::nullopt},
                                   std::nullopt},
                  [&] { EXPECT_TRUE(core().scan_in_progress()); }});
  rows.push_back({nothing, shell::CancelScan{}, [&] { EXPECT_FALSE(core().scan_in_progress()); }});
  rows.push_back({[&] {
                    core().start_archive_open(scratch_ / "slow.7z", 0, std::nullopt);
                    ASSERT_TRUE(core().archive_job);
                    // Cancelling drops the job, so the progress handle is kept outside it; the
                    // check can then still see that the worker was told to stop.
                    archive_progress = core().archive_job->progress;
                  },
                  shell::CancelArchiveOpen{},
                  [&] {
                    EXPECT_FALSE(core().archive_job);
                    EXPECT_TRUE((*archive_progress)->cancelled);
                  }});

  // Dialog windows on the display.
  rows.push_back({nothing, shell::OpenArchive{scratch_ / "gone.zip", 0, std::nullopt}, [&] {
                    ASSERT_EQ(dialog_kind(), DialogKind::Message) << rig_.diagnostics();
                    EXPECT_NE(rig_.diagnostics().find("Lumora Viewer: "), std::string::npos);
                  }});
  rows.push_back({nothing, shell::CloseDialog{}, [&] { EXPECT_FALSE(app().dialog); }});
  rows.push_back({nothing, shell::ShowMessage{"A word from the viewer"}, [&] {
                    ASSERT_EQ(dialog_kind(), DialogKind::Message);
                    EXPECT_EQ(app().dialog->state.text, "A word from the viewer");
                  }});
  // The message of the row before is still open; the new dialog has to take its place.
  rows.push_back({nothing, shell::OpenDialog{DialogKind::About},
                  [&] { EXPECT_EQ(dialog_kind(), DialogKind::About); }});
  rows.push_back({nothing, shell::ConfirmPermanentDelete{"Long.mkv"}, [&] {
                    ASSERT_EQ(dialog_kind(), DialogKind::ConfirmDelete);
                    EXPECT_EQ(app().dialog->state.text, "Permanently delete \u2018Long.mkv\u2019?");
                  }});
  rows.push_back(
      {[&] {
         // The outcome only queues the password dialog. It is opened by running the queue here,
         // before the loop puts the row's own request there.
         apply_archive_outcome(app(), archive_outcome::NeedsPassword{"/x/secret.zip", 0, false});
         run_shell_requests(app());
         ASSERT_EQ(dialog_kind(), DialogKind::Password);
       },
       shell::MarkDialogBusy{}, [&] { EXPECT_TRUE(app().dialog->state.busy); }});
  rows.push_back(
      {[&] { answer_chooser((pictures / "a.png").native() + "\n"); },
       shell::OpenFileDialog{pictures},
       [&] {
         const std::string asked = chooser_arguments();
         EXPECT_NE(asked.find("--multiple\n"), std::string::npos) << asked;
         EXPECT_NE(asked.find("--filename=" + pictures.native() + "/\n"), std::string::npos)
             << asked;
         EXPECT_TRUE(core().scan_in_progress());  // the file opens with its folder
       }});
  rows.push_back({[&] { answer_chooser((pictures / "inner").native() + "\n"); },
                  shell::OpenFolderDialog{pictures},
                  [&] {
                    EXPECT_NE(chooser_arguments().find("--directory\n"), std::string::npos);
                    EXPECT_TRUE(core().scan_in_progress());
                  }});

  // The window itself.
  rows.push_back({[&] { core().windowed = false; }, shell::ApplyWindowMode{1},
                  [&] {
                    EXPECT_FALSE(window().decorated);
                    EXPECT_EQ(window().size, std::pair(1920u, 1080u));
                  }});
  rows.push_back({nothing, shell::HideWindow{}, [&] { EXPECT_FALSE(window().visible); }});
  rows.push_back({nothing, shell::ExitLoop{}, [&] { EXPECT_TRUE(app().exit_requested); }});

  std::set<std::uint8_t> codes;
  for (Row& row : rows) {
    // Taken before the request is moved into the queue below.
    const auto code = static_cast<std::uint8_t>(row.request.index());
    SCOPED_TRACE(::testing::Message() << "ShellRequest code " << int(code));
    codes.insert(code);
    row.setup();
    // The assignment replaces the whole queue, so follow-up requests left by an earlier row do not
    // run in this one.
    core().shell_requests = {std::move(row.request)};
    run_shell_requests(app());
    // A failed ASSERT inside a check returns from that lambda only, so the remaining rows still
    // run.
    row.check();
  }
  // The set counts a kind once however many rows it has, so a request kind added without a row
  // leaves the count short and fails here.
  EXPECT_EQ(codes.size(), kShellRequestCodes) << "every kind has its row";
}

}  // namespace
}  // namespace rk::app
