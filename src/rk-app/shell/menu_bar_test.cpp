/*
 * Checks the menu model alone first, then the ids it sends, the context menu and the track
 * submenus, and last the whole path through a running shell. The model tests build a bar from a
 * key map and compare flattened rows, labels and flags. The shell tests put ids in the App's event
 * queue, run an idle pass and look at both the core's state and the bar. Several depend on the
 * order of passes, since a bar is updated only when its state has changed.
 */
#include "rk-app/shell/menu_bar.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "rk-app-core/commands/context_menu_request.h"
#include "rk-app/shell/context_menu.h"
#include "rk-app/shell/idle_work.h"
#include "rk-app/shell/menu_ids.h"
#include "rk-app/shell/shell_requests.h"
#include "rk-app-core/engine/app_core_test_support.h"
#include "rk-app/shell/shell_test_support.h"
#include "rk-app/shell/track_menus.h"

namespace rk::app {
namespace {

// A menu's rows as "id" (a check item "[id]"), "-" for a separator, ">label" for a submenu.
std::vector<std::string> rows(const std::vector<MenuItem>& items) {
  // The brackets make the kind part of the comparison: a check item turned into a plain item with
  // the same id no longer matches the expected rows. Nested rows are not listed, only the
  // submenu's label.
  std::vector<std::string> out;
  for (const MenuItem& item : items) {
    switch (item.kind) {
      case MenuItemKind::Item: out.push_back(item.id); break;
      case MenuItemKind::Check: out.push_back("[" + item.id + "]"); break;
      case MenuItemKind::Separator: out.push_back("-"); break;
      case MenuItemKind::Submenu: out.push_back(">" + item.label); break;
    }
  }
  return out;
}

// For tests about wording: the kinds are dropped, and separators, whose label is empty, become "-"
// so that the grouping stays visible.
std::vector<std::string> labels(const std::vector<MenuItem>& items) {
  std::vector<std::string> out;
  for (const MenuItem& item : items) out.push_back(item.kind == MenuItemKind::Separator ? "-" : item.label);
  return out;
}

using Rows = std::vector<std::string>;

TEST(MenuBar, SevenMenusWithTheirItemsInOrder) {
  const MenuBar bar = build_menu_bar(default_keymap());
  ASSERT_EQ(bar.menus.size(), 7u);
  // Order counts as well as content, since whole vectors are compared. Moving an entry or a
  // separator in build_menu_bar means changing this table with it.
  const std::pair<const char*, Rows> expected[] = {
      {"&File", {"open_file", "open_folder", "cancel_scan", "-", "save_rotation", "reveal", "-",
                 "delete", "delete_permanently", "-", "settings", "-", "exit"}},
      {"&Edit", {"undo", "-", "copy", "copy_path", "copy_text", "-", "describe", "ask_image",
                 "copy_description"}},
      {"&View", {"[fit]", "[fill]", "[original]", "-", "zoom_in", "zoom_out", "-", "[fullscreen]",
                 "[recursive]", "[show_archives]", "[slideshow]", "slideshow_faster",
                 "slideshow_slower", "-", "[toggle_toolbar]", "[info]", "[full_exif]",
                 "folder_tree", "[toggle_panels]"}},
      {"&Go", {"open_parent", "-", "prev_folder", "next_folder"}},
      {"&Image", {"next", "previous", "random", "random_prev", "-", "rotate_right", "rotate_left",
                  "-", "[compare_pin]", "compare_toggle"}},
      {"&Playback", {"play_pause", "frame_next", "frame_prev", "-", ">Audio Track",
                     "[toggle_subtitles]", ">Subtitle Track", "-", "[mute_live_audio]"}},
      {"&Help", {"help", "about"}},
  };
  // The size was asserted above, so a bar with fewer menus stops the test before this loop could
  // index past its end.
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(bar.menus[i].title, expected[i].first);
    EXPECT_EQ(rows(bar.menus[i].items), expected[i].second) << expected[i].first;
  }
  // What starts disabled, and a few fixed labels.
  for (const char* id : {"cancel_scan", "save_rotation", "reveal", "undo", "compare_pin",
                         "compare_toggle"}) {
    EXPECT_FALSE(bar.find(id)->enabled) << id;
  }
  EXPECT_TRUE(bar.find("copy")->enabled);
  EXPECT_EQ(bar.find("open_file")->label, "Open File\u2026\tO");
  EXPECT_EQ(bar.find("undo")->label, "Undo\tCtrl+Z");
  EXPECT_EQ(bar.find("reveal")->label, "Show in file manager");
  EXPECT_EQ(bar.find("about")->label, "About Lumora Viewer");
  // Found by its label, as a submenu has no id, and still without rows because the builder knows
  // of no video.
  EXPECT_EQ(bar.find("Audio Track")->items, std::vector<MenuItem>{});
}

// Three bindings are changed between two builds: one replaced by a chord with two modifiers, one
// removed, and one set to a chord with the other two modifiers. The removed one must leave the
// bare label, with no trailing tab.
TEST(MenuBar, ChordLabelsComeFromTheKeyMapAsItWasBuilt) {
  Keymap keymap = default_keymap();
  EXPECT_EQ(build_menu_bar(keymap).find("next")->label, "Next\tSpace");
  // The first two flags together print as Ctrl+Shift; the last two, used for Parent Folder below,
  // print as Cmd+Alt.
  keymap.replace_bindings(Action::RotateCw, {KeyChord{true, true, false, false, letter_key('R')}});
  keymap.replace_bindings(Action::Describe, {});
  keymap.replace_bindings(Action::OpenParent, {KeyChord{false, false, true, true, KeyCode::Up}});
  const MenuBar bar = build_menu_bar(keymap);
  EXPECT_EQ(bar.find("rotate_right")->label, "Rotate Right\tCtrl+Shift+R");
  EXPECT_EQ(bar.find("describe")->label, "Describe Image");
  EXPECT_EQ(bar.find("open_parent")->label, "Parent Folder\tCmd+Alt+Up");
}

// A fixed accelerator text writes its modifiers in the order every chord text of the program
// uses (the Shortcuts page, the keyboard help, the menu labels taken from the key map).
TEST(MenuBar, FixedAcceleratorsWriteModifiersInTheKeyMapsOrder) {
  const MenuBar bar = build_menu_bar(default_keymap());
  std::size_t with_modifiers = 0;
  // A lambda cannot call itself by name, so it receives itself as an argument. The written return
  // type is needed because the recursive call comes before a type could be deduced.
  const auto visit = [&](const auto& self, const std::vector<MenuItem>& items) -> void {
    for (const MenuItem& entry : items) {
      self(self, entry.items);
      const auto tab = entry.label.find('\t');
      if (tab == std::string::npos) continue;
      const std::string accelerator = entry.label.substr(tab + 1);
      if (accelerator.find('+') == std::string::npos) continue;
      const auto chord = parse_key_chord(accelerator);
      if (!chord) continue;  // "Ctrl+," and the like: no key-map chord to compare with
      ++with_modifiers;
      // The modifiers alone: a fixed text may name its key in short ("Shift+Del").
      const std::string written = fmt_key_chord(*chord);
      // Cutting at the last plus leaves the modifiers: "Ctrl+Shift+C" gives "Ctrl+Shift" on both
      // sides, and "Shift+Del" gives "Shift" however the key map spells the key.
      EXPECT_EQ(accelerator.substr(0, accelerator.rfind('+')),
                written.substr(0, written.rfind('+')))
          << entry.id;
    }
  };
  for (const Menu& menu : bar.menus) visit(visit, menu.items);
  // Entries without a tab, a plus or a parsable chord are skipped, so this lower bound keeps the
  // test from passing with nothing compared.
  EXPECT_GE(with_modifiers, 5u);
  EXPECT_EQ(bar.find("copy_path")->label, "Copy File Path\tCtrl+Shift+C");
}

// Applies a busy snapshot and then a default one to the same bar. The second half proves that
// marks, enabled flags and the undo label go back, and do not just accumulate.
TEST(MenuBar, StatesSetChecksEnablesAndTheUndoLabel) {
  MenuBar bar = build_menu_bar(default_keymap());
  MenuState state;
  state.scale_mode = ScaleMode::Fill;
  state.slideshow = true;
  state.has_item = true;
  state.displayed_is_pinned = true;
  state.pin_and_display = true;
  state.item_is_file = true;
  state.any_panel = true;
  state.undo_label = "Undo Rotation";
  apply_menu_state(bar, state);
  EXPECT_FALSE(bar.find("fit")->checked);
  EXPECT_TRUE(bar.find("fill")->checked);
  EXPECT_TRUE(bar.find("slideshow")->checked);
  EXPECT_TRUE(bar.find("compare_pin")->checked);
  EXPECT_TRUE(bar.find("compare_pin")->enabled);
  EXPECT_TRUE(bar.find("compare_toggle")->enabled);
  EXPECT_TRUE(bar.find("reveal")->enabled);
  EXPECT_TRUE(bar.find("toggle_panels")->enabled);
  EXPECT_FALSE(bar.find("cancel_scan")->enabled);
  EXPECT_EQ(bar.find("undo")->label, "Undo Rotation\tCtrl+Z");
  EXPECT_TRUE(bar.find("undo")->enabled);

  // A default snapshot has the Fit scale mode, no item and no undo label, so the mark moves from
  // Fill to Fit and the undo entry falls back to its plain, disabled form.
  apply_menu_state(bar, MenuState{});
  EXPECT_TRUE(bar.find("fit")->checked);
  EXPECT_FALSE(bar.find("compare_pin")->enabled);
  EXPECT_EQ(bar.find("undo")->label, "Undo\tCtrl+Z");
  EXPECT_FALSE(bar.find("undo")->enabled);
}

TEST(MenuIds, MenuNamesAndActionIdsRunActionsAndNothingElseDoes) {
  // Menu ids and action ids are two sets of names: "previous" and "exit" run actions while "prev"
  // and "quit" do not. The image details id is accepted too, although only the context menu offers
  // it. Track rows carry a number and are no action.
  const std::pair<const char*, std::optional<Action>> cases[] = {
      {"fit", Action::ScaleFit},          {"previous", Action::Prev},
      {"rotate_right", Action::RotateCw}, {"delete_permanently", Action::DeletePermanent},
      {"exit", Action::Quit},             {"next", Action::Next},
      {"copy_image_details", Action::CopyImageDetails}, {"about", Action::About},
      // Action ids that are not menu ids, and ids of nothing.
      {"prev", std::nullopt},             {"quit", std::nullopt},
      {"pan_left", std::nullopt},         {"audio_track:1", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [id, action] : cases) EXPECT_EQ(menu_action(id), action) << id;

  // One leading plus is accepted; a minus, a second plus, trailing letters and a missing number
  // are refused. The twenty nines exceed the largest 64-bit value and must give no row, not a
  // wrapped one. A subtitle id does not pass under the audio prefix.
  const std::pair<const char*, std::optional<std::uint64_t>> rows[] = {
      {"audio_track:2", 2},      {"audio_track:+2", 2}, {"audio_track:", std::nullopt},
      {"audio_track:-1", std::nullopt}, {"audio_track:2a", std::nullopt},
      {"audio_track:++2", std::nullopt}, {"audio_track:99999999999999999999", std::nullopt},
      {"subtitle_track:3", std::nullopt},
  };
  for (const auto& [id, row] : rows) EXPECT_EQ(track_row(id, "audio_track:"), row) << id;
}

TEST(ContextMenu, GroupsFollowWhatTheItemAllows) {
  // Neither playable nor backed by a file, so there is no play row and no reveal row. The existing
  // pin adds the compare row, and the item being that pin changes the wording to "Unpin".
  shell::ShowContextMenu pinned;
  pinned.current_is_pinned = true;
  pinned.has_pin = true;
  EXPECT_EQ(labels(context_menu_items(pinned)),
            (Rows{"Next", "Previous", "Random", "Previous Random", "-", "Rotate Left",
                  "Rotate Right", "-", "Unpin from Compare", "Compare with Pinned", "-",
                  "Start/Stop Slideshow", "-", "Copy Image", "Copy File Path",
                  "Copy Image Details", "Copy Text from Image", "-", "Describe Image",
                  "Ask About Image\u2026", "Copy AI Description", "-",
                  "Enter Quick Full Screen"}));
  shell::ShowContextMenu video;
  video.playable = true;
  video.has_file = true;
  video.in_quick_full_screen = true;
  const auto items = context_menu_items(video);
  // The pin row has no brackets here: in the context menu it is a plain item that tells its state
  // by its words, unlike the check item of the menu bar.
  EXPECT_EQ(rows(items), (Rows{"next", "previous", "random", "random_prev", "-", "rotate_left",
                               "rotate_right", "-", "compare_pin", "play_pause", "-", "slideshow",
                               "-", "copy", "copy_path", "copy_image_details", "copy_text", "-",
                               "describe", "ask_image", "copy_description", "reveal", "-",
                               "fullscreen"}));
  // The flag for quick full screen changes only the wording of the last row, not its id; the
  // pinned case above shows the "Enter" form.
  EXPECT_EQ(items.back().label, "Exit Quick Full Screen");
  EXPECT_EQ(items[8].label, "Pin for Compare");
}

TEST(MenuEvents, AChosenItemRunsItsActionAndTheMenuFollows) {
  testing::ShellRig rig;
  App& app = rig.app;
  about_to_wait(app);
  ASSERT_TRUE(app.menu_bar) << "the menu bar is built with the window";
  EXPECT_TRUE(app.menu_bar->find("fit")->checked);
  EXPECT_FALSE(app.menu_bar->find("slideshow")->checked);

  // The unknown id sits between two good ones to show that it is dropped without stopping the
  // queue. One idle pass must run both actions, empty the queue and bring the new marks to the
  // bar.
  app.menu_events = {"slideshow", "no_such_item", "fill"};
  about_to_wait(app);
  EXPECT_TRUE(app.menu_events.empty());
  EXPECT_TRUE(app.core.slideshow_on);
  EXPECT_EQ(app.core.view.scale_mode, ViewScaleMode::Fill);
  EXPECT_TRUE(app.menu_bar->find("slideshow")->checked);
  EXPECT_TRUE(app.menu_bar->find("fill")->checked);
  EXPECT_FALSE(app.menu_bar->find("fit")->checked);

  // Nothing changed: no new state is handed over.
  about_to_wait(app);
  // Requests still queued are dropped, so a leftover one cannot restore the mark that is removed
  // next.
  app.core.shell_requests.clear();
  // The bar is made to disagree with the core on purpose. If the pass applied an unchanged
  // snapshot again, the mark would come back and the check below would fail.
  app.menu_bar->find("fill")->checked = false;  // a state applied only on a change
  about_to_wait(app);
  EXPECT_FALSE(app.menu_bar->find("fill")->checked);
}

TEST(MenuEvents, ARightClickAsksForTheContextMenuOfTheDisplayedItem) {
  testing::ShellRig rig;
  App& app = rig.app;
  ASSERT_TRUE(app.core.displayed);
  // Pinning the displayed item itself is what turns the row's wording to "Unpin from Compare".
  app.core.pinned_item = app.core.displayed;
  // Opening works in two steps: the core only queues a request, and running the shell's requests
  // builds the menu. That is why the last case can look at the queue alone.
  open_context_menu(app.core);
  run_shell_requests(app);
  ASSERT_TRUE(app.context_menu);
  const auto pin = std::find_if(app.context_menu->begin(), app.context_menu->end(),
                                [](const MenuItem& item) { return item.id == "compare_pin"; });
  // Must stop the test when the row is absent, since the iterator is dereferenced next.
  ASSERT_NE(pin, app.context_menu->end());
  EXPECT_EQ(pin->label, "Unpin from Compare");

  // Without a window nothing is shown; with nothing displayed nothing is asked.
  app.context_menu.reset();
  app.main_window.reset();
  open_context_menu(app.core);
  run_shell_requests(app);
  EXPECT_FALSE(app.context_menu);
  testing::ShellRig empty(0);
  open_context_menu(empty.app.core);
  EXPECT_TRUE(empty.app.core.shell_requests.empty());
}

// A track submenu's rows as "[id]" (checked: "[id]*"), "-" for a separator, "(text)" for a note.
std::vector<std::string> track_rows(const std::vector<MenuItem>& items) {
  std::vector<std::string> out;
  for (const MenuItem& item : items) {
    // Separators are tested first because they have an empty id as well; taken for a note, an
    // enabled separator would fail the check in the next branch.
    if (item.kind == MenuItemKind::Separator) {
      out.push_back("-");
    } else if (item.id.empty()) {
      // A note is information and not a choice, so each one met is also checked to be disabled.
      EXPECT_FALSE(item.enabled) << item.label;
      out.push_back("(" + item.label + ")");
    } else {
      out.push_back("[" + item.id + "]" + (item.checked ? "*" : "") + item.label);
    }
  }
  return out;
}

TEST(TrackMenus, RowsNotesAndSeparatorsFollowWhatIsKnown) {
  using V = std::vector<std::string>;
  const std::vector<TrackChoiceRow> subtitles = {
      {"Off", false}, {"Automatic", true}, {"English", false}, {"French", false}};
  // Row numbers are positions in the given list and do not count the separator: English is the
  // third choice and stays row 2 although it is drawn fourth.
  EXPECT_EQ(track_rows(subtitle_track_items(true, true, subtitles)),
            (V{"[subtitle_track:0]Off", "[subtitle_track:1]*Automatic", "-",
               "[subtitle_track:2]English", "[subtitle_track:3]French"}));
  EXPECT_EQ(track_rows(subtitle_track_items(true, true, {})), V{"(No Subtitle Tracks)"});
  EXPECT_EQ(track_rows(subtitle_track_items(true, false, {})), V{"(Reading Tracks…)"});
  // Without a video the note wins even when tracks are passed in. With one, unread tracks give the
  // reading note, and only a finished, empty list says that there are none.
  EXPECT_EQ(track_rows(subtitle_track_items(false, true, subtitles)), V{"(No Video)"});

  // The audio list has no separators, "Automatic" or not.
  const std::vector<TrackChoiceRow> audio = {{"Automatic", false}, {"Commentary", true}};
  EXPECT_EQ(track_rows(audio_track_items(true, true, audio)),
            (V{"[audio_track:0]Automatic", "[audio_track:1]*Commentary"}));
  EXPECT_EQ(track_rows(audio_track_items(true, true, {})), V{"(No Audio Tracks)"});
  EXPECT_EQ(track_rows(audio_track_items(true, false, {})), V{"(Reading Tracks…)"});
  EXPECT_EQ(track_rows(audio_track_items(false, true, audio)), V{"(No Video)"});
}

TEST(TrackMenus, AStillShowsNoVideoAndAnAudioRowWithoutSoundIsRefused) {
  testing::ShellRig rig;
  App& app = rig.app;
  app.core.hud_fonts = testing::pinned_hud_fonts();  // a toast is kept only when drawn
  about_to_wait(app);
  ASSERT_TRUE(app.menu_bar);
  using V = std::vector<std::string>;
  EXPECT_EQ(track_rows(app.menu_bar->find(kAudioTrackMenu)->items), V{"(No Video)"});
  EXPECT_EQ(track_rows(app.menu_bar->find(kSubtitleTrackMenu)->items), V{"(No Video)"});

  // A row written with a plus sign is still a row; with no sound playing it is refused.
  app.menu_events = {"audio_track:+1"};
  // The plus sign is accepted by the row parser, so this reaches the switch itself, which answers
  // with a toast because no sound is playing.
  about_to_wait(app);
  ASSERT_TRUE(app.core.toast);
  EXPECT_EQ(app.core.toast->text, "Play the video to switch audio tracks");
  EXPECT_EQ(app.core.toast->icon, ToastIcon::AudioTrackUnavailable);
  // A row that does not parse is ignored.
  app.core.toast.reset();
  // The earlier toast was cleared first, so one found after this pass could only come from these
  // ids. Both have a known prefix and a number that does not parse.
  app.menu_events = {"audio_track:-1", "subtitle_track:x"};
  about_to_wait(app);
  EXPECT_FALSE(app.core.toast);
}

// Under the subtitle trace each rebuilt flyout writes its rows once; a pass that changes
// nothing writes nothing.
TEST(TrackMenus, ARebuiltFlyoutIsTracedUnderTheSubtitleTrace) {
  // The still comes first and is what the first passes show; the video at index 1 is displayed
  // later to change the rows.
  std::vector<testing::TestItem> items = {{"photo.jpg", {}, {}, false},
                                          {"clip.mkv", {}, {}, false}};
  testing::ShellRig rig(testing::opened_items(std::make_shared<testing::TestItemSource>(items)));
  App& app = rig.app;
  // The engine is replaced before the first pass, so the first build of both flyouts is already
  // traced.
  app.core.subtitle_engine = SubtitleEngine(app.core.settings, {{}, [](std::string_view) {}, true});
  about_to_wait(app);
  // This second pass changes nothing; a flyout traced on every pass would appear twice in the list
  // below.
  about_to_wait(app);

  // The video's catalogue is known: its audio track is listed.
  rk::media::TrackInfo english;
  english.codec = "AAC";
  english.language = "eng";
  english.id = {1, 1};
  MediaDetails details;
  details.probe_state = ProbeState::Done;
  details.tracks.emplace();
  details.tracks->audio.tracks.push_back(english);
  // Stored under the index that becomes the displayed one in the next line, so the following pass
  // finds the track list of the video it shows.
  app.core.media_details[1] = details;
  app.core.displayed = 1;
  about_to_wait(app);

  std::vector<std::string> traced;
  std::istringstream log(rig.diagnostics());
  for (std::string line; std::getline(log, line);) {
    // Keeps the subtitle trace alone, so other diagnostics cannot disturb the exact comparison.
    if (line.starts_with("[subtitles] ")) traced.push_back(line);
  }
  // Three lines from three passes: the first writes both notes, the second nothing, and the third
  // only the audio flyout. Its label joins the language, spelled out from "eng", and the codec.
  EXPECT_EQ(
      traced,
      (std::vector<std::string>{
          R"([subtitles] menu: subtitle track flyout = [Note("No Video")])",
          R"([subtitles] menu: audio track flyout = [Note("No Video")])",
          R"([subtitles] menu: audio track flyout = [Track { row: 0, label: "English · AAC", active: false }])"}));
}

}  // namespace
}  // namespace rk::app
