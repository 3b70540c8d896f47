// The overlay's snapshots of a real application core: which blocks an empty window, shown
// panels and hidden panels give, the panel alpha from the info opacity, the toolbar's model and
// the door diagnostic line.
#include "rk-app/overlay/overlay_snapshot.h"

#include <gtest/gtest.h>

#include "rk-app-core/commands/open_test_support.h"
#include "rk-app-core/engine/app_core_test_support.h"
#include "rk-app-core/playback/fake_producer.h"
#include "rk-app-core/playback/playing_core_test_support.h"
#include "rk-app/overlay/app_core_overlay.h"
#include "rk-app/overlay/overlay_commands.h"
#include "rk-app/overlay/overlay_pass.h"
#include "rk-app/overlay/thumbnail_items.h"
#include "rk-archive/archive_test_support.h"

namespace rk::app {
namespace {

using testing::CoreRig;

TEST(OverlaySnapshot, AnEmptyWindowShowsTheOpenScreenOnly) {
  CoreRig rig(testing::opened_items(testing::named_items(0)));
  // The empty shell blocks mean no scan pill, no live button and a menu bar height of 0. The two
  // widths are passed through unchanged, so their values matter only to the checks below.
  const OverlayFrame frame = snapshot_overlay_frame(rig.core, {}, true, 280, 360);
  ASSERT_TRUE(frame.open_screen);
  EXPECT_EQ(frame.open_screen->open_file_keys, "O");
  EXPECT_EQ(frame.open_screen->open_folder_keys, "Shift+O");
  EXPECT_FALSE(frame.door);
  EXPECT_FALSE(frame.media_pill);
  EXPECT_FALSE(frame.scan);
  EXPECT_FALSE(frame.help);
  // All of it is the toolbar's band, as the menu bar adds 0 here.
  EXPECT_EQ(frame.top_inset, 44);
  EXPECT_EQ(frame.folders_width, 280);
  EXPECT_EQ(frame.inspector_width, 360);
  EXPECT_EQ(frame.panel_alpha, 153) << "the default info opacity of 60 %";
  EXPECT_EQ(door_diag_line(frame, rig.core),
            "[door-diag] shell render_overlay_frame: frame.door=None core.door_presented=false "
            "displayed=None");
}

TEST(OverlaySnapshot, HiddenPanelsLeaveTheirBlocksOutWhateverTheirToggles) {
  CoreRig rig(testing::opened_items(testing::named_items(4)));
  AppCore& core = rig.core;
  core.help_on = true;
  // The tab is not set, so the block expected below also shows that the rig's core starts on the
  // Folders tab.
  core.left_panel_on = true;
  OverlayFrame frame = snapshot_overlay_frame(core, {}, false, 280, 360);
  EXPECT_TRUE(frame.help);
  EXPECT_TRUE(frame.folders);
  EXPECT_FALSE(frame.open_screen) << "items are listed";
  // Neither strip is there: the toolbar is passed as not shown and the shell has no menu bar.
  EXPECT_EQ(frame.top_inset, 0);
  core.help_on = false;
  core.inspector_page = kInspectorText;
  frame = snapshot_overlay_frame(core, {}, false, 280, 360);
  ASSERT_TRUE(frame.inspector);
  EXPECT_EQ(frame.inspector->tab, kInspectorText);
  // left_panel_on and the inspector page stay set, so the folders and inspector blocks vanish
  // through this switch alone.
  core.panels_hidden = true;
  frame = snapshot_overlay_frame(core, {}, false, 280, 360);
  EXPECT_FALSE(frame.help);
  EXPECT_FALSE(frame.folders);
  EXPECT_FALSE(frame.inspector);
}

TEST(OverlaySnapshot, TheInspectorPagesReadTheCoresTextAndDescription) {
  CoreRig rig(testing::opened_items(testing::named_items(4)));
  AppCore& core = rig.core;
  core.inspector_page = kInspectorText;
  core.displayed = std::nullopt;
  // Takes a new snapshot at each call and so sees the page and the displayed item as they are
  // then. The inspector is dereferenced without a test, so a page must be open before the call.
  const auto content = [&] {
    return snapshot_overlay_frame(core, {}, false, 280, 360).inspector->content;
  };
  // std::get throws when the variant holds another type, so each of these checks also proves that
  // the right page supplied the content.
  EXPECT_EQ(std::get<ImageTextView>(content()).kind, ImageTextView::Kind::Nothing);
  core.displayed = 1;
  EXPECT_EQ(std::get<ImageTextView>(content()).kind, ImageTextView::Kind::Reading)
      << "nothing read for the item yet";
  core.inspector_page = kInspectorDescribe;
  // The whole view is compared, because inspector_content puts the hint into the text of an idle
  // view; checking the kind alone would miss that.
  EXPECT_EQ(std::get<DescriptionView>(content()),
            (DescriptionView{DescriptionView::Kind::Idle, "Press D to describe this image."}))
      << "the idle page's hint names the describe key";
  // With nothing displayed the kind is None and not Idle, so the hint is not filled in.
  core.displayed = std::nullopt;
  EXPECT_EQ(std::get<DescriptionView>(content()).kind, DescriptionView::Kind::None);
}

// The percent is capped before it is scaled: 60 gives 0.6 x 255 = 153, while 150 counts as 100 and
// gives 255. Uncapped it would come to 382.5, which does not fit the byte returned.
TEST(OverlaySnapshot, PanelAlphaFromTheInfoOpacity) {
  EXPECT_EQ(panel_alpha_for(0), 0);
  EXPECT_EQ(panel_alpha_for(60), 153);
  EXPECT_EQ(panel_alpha_for(100), 255);
  EXPECT_EQ(panel_alpha_for(150), 255);
}

TEST(OverlaySnapshot, ToolbarModelOnlyWhileWindowedWithTheToolbarOn) {
  CoreRig rig(testing::opened_items(testing::named_items(4)));
  AppCore& core = rig.core;
  core.displayed = 2;
  auto model = toolbar_model_for(core);
  ASSERT_TRUE(model);
  // The displayed index 2 is shown as the third of four items.
  EXPECT_EQ(model->position, (std::pair<std::uint64_t, std::uint64_t>{3, 4}));
  EXPECT_FALSE(model->can_delete) << "the test items have no file-system path";
  core.windowed = false;
  EXPECT_FALSE(toolbar_model_for(core));
  // The first condition is restored before the second is broken, so each missing model has a
  // single cause.
  core.windowed = true;
  core.settings.show_toolbar = false;
  EXPECT_FALSE(toolbar_model_for(core));
}

// The Play button turns to Pause while something moves: an animation that plays, a video session
// in its Playing state; an item that is only the playing item shows Play.
TEST(OverlaySnapshot, ThePlayButtonShowsPauseOnlyWhileAnAnimationOrAVideoPlays) {
  CoreRig rig(testing::opened_items(testing::named_items(4, ".mp4")));
  AppCore& core = rig.core;
  core.displayed = 1;
  core.playing_item = core.displayed;
  ASSERT_TRUE(toolbar_model_for(core)->can_play);
  EXPECT_FALSE(toolbar_model_for(core)->playing) << "nothing plays yet";

  core.animation = AnimationState{.playing = true};
  EXPECT_TRUE(toolbar_model_for(core)->playing);
  core.animation->playing = false;
  EXPECT_FALSE(toolbar_model_for(core)->playing) << "a paused animation";
  // playing is true when either the animation or the video moves; with the animation gone, only
  // the video decides from here on.
  core.animation.reset();

  auto [session, ends] =
      VideoSession::create(testing::kId, 16, kFrameBudgetBytes, kMaxQueuedFrames);
  // The producer takes the other half of the session, so the test feeds the header and the frames
  // by hand and no real file is decoded.
  testing::FakeProducer producer{std::move(ends)};
  // toolbar_model_for looks only at the state of this session; the item number matters to
  // media_pill_for, which compares it with the displayed item.
  core.video.emplace(VideoPlayback{.session = std::move(session),
                                   .audio_source = std::make_shared<MediaSourceCell>(),
                                   .item = 1});
  EXPECT_FALSE(toolbar_model_for(core)->playing) << "a session still opening";
  // A header of 10 s, two frames 40 ms apart and one poll take the session from opening to
  // Playing. The ASSERT below confirms that state before the toolbar is asked, so a failure there
  // points at the session and not at the model.
  producer.header(std::chrono::seconds(10));
  producer.frame(std::chrono::milliseconds(0));
  producer.frame(std::chrono::milliseconds(40));
  // An arbitrary instant. The poll and the pause share it, so no playing time passes between them.
  const Instant now = Instant{} + std::chrono::seconds(1000);
  core.video->session.poll_frame(now);
  ASSERT_EQ(core.video->session.state(), VideoSessionState::Playing);
  EXPECT_TRUE(toolbar_model_for(core)->playing);
  core.video->session.pause(now);
  EXPECT_FALSE(toolbar_model_for(core)->playing) << "a paused video";
}

TEST(OverlaySchedule, APassRunsWhenDirtyOrDueAndAtMostOnceARefresh) {
  using namespace std::chrono_literals;
  const OverlayInstant t0{std::chrono::seconds(5)};
  OverlayState state;
  // A fresh state is due at once, without being dirty and without a deadline; this is what starts
  // the first pass.
  EXPECT_TRUE(overlay_run_due(state, t0, 16ms)) << "the layer is not active yet";
  state.overlay_active = true;
  // The refresh interval is measured from this instant, so all times below are offsets from t0.
  state.last_pass_at = t0;
  // A second is far more than the 16 ms interval: time alone does not make a pass due, there must
  // also be something to redraw.
  EXPECT_FALSE(overlay_run_due(state, t0 + 1s, 16ms)) << "an idle overlay draws nothing";
  state.needs_redraw = true;
  // The request is held back, not dropped: at 10 ms it waits, and at exactly 16 ms it runs, so the
  // limit itself counts as reached.
  EXPECT_FALSE(overlay_run_due(state, t0 + 10ms, 16ms)) << "within one refresh interval";
  EXPECT_TRUE(overlay_run_due(state, t0 + 16ms, 16ms));
  // With the dirty flag cleared only the deadline can make a pass due. Both times tried lie beyond
  // the 16 ms interval, so 32 ms fails and 33 ms passes because of the deadline and nothing else.
  state.needs_redraw = false;
  state.redraw_deadline = t0 + 33ms;
  EXPECT_FALSE(overlay_run_due(state, t0 + 32ms, 16ms));
  EXPECT_TRUE(overlay_run_due(state, t0 + 33ms, 16ms));
  // The delay is in seconds and counted from the given instant: 0.0 means at once, 0.25 means 250
  // ms later, and no delay leaves no deadline, so an idle overlay is not woken.
  EXPECT_EQ(redraw_deadline(0.0, t0), t0);
  EXPECT_EQ(redraw_deadline(std::nullopt, t0), std::nullopt);
  EXPECT_EQ(redraw_deadline(0.25, t0), t0 + 250ms);
}

}  // namespace
}  // namespace rk::app

namespace rk::app {
namespace {

TEST(OverlaySnapshot, TheFoldersBlockCarriesTheTreeOverADiskItemWithItsParentRow) {
  // The item has a real path form, unlike the named items of the other tests, and this is what
  // leads folder_panel_model_for to the tree and not to an archive list.
  CoreRig rig(testing::opened_paths({"/photos/2024/a.jpg"}, "/photos/2024"));
  AppCore& core = rig.core;
  core.displayed = 0;
  core.left_panel_on = true;
  OverlayFrame frame = snapshot_overlay_frame(core, {}, false, 280, 360);
  ASSERT_TRUE(frame.folders);
  // The block itself is there as soon as the tab is up; only its rows wait for the tree.
  EXPECT_TRUE(frame.folders->tree_rows.empty()) << "no tree yet";
  EXPECT_FALSE(frame.folders->parent_label);
  EXPECT_EQ(frame.folders->tabs, 1);

  core.folder_tree.emplace("/photos");
  // The children are handed in and not read from disk, so /photos need not exist.
  core.folder_tree->set_children("/photos",
                                 {{rk::source::ChildContainer::Kind::Folder, "/photos/2024"},
                                  {rk::source::ChildContainer::Kind::Archive, "/photos/x.zip"}});
  frame = snapshot_overlay_frame(core, {}, false, 280, 360);
  // The root is a row too: /photos and its two children make three, in the order the children were
  // given.
  ASSERT_EQ(frame.folders->tree_rows.size(), 3u);
  EXPECT_EQ(frame.folders->tree_rows[2].open_kind, 1) << "the archive row opens as an archive";
  // The label comes from the parent of the tree's root, /photos, and not from the parent of the
  // displayed item's folder.
  EXPECT_EQ(frame.folders->parent_label, "/");
  EXPECT_EQ(tree_row_texts(frame),
            (std::vector<std::string>{"/photos", "/photos/2024", "/photos/x.zip"}));

  core.displayed.reset();  // no disk item: no tree rows
  frame = snapshot_overlay_frame(core, {}, false, 280, 360);
  EXPECT_TRUE(frame.folders->tree_rows.empty());
}

// Over a real zip with two folders: the block carries the archive folder list as archive rows
// (the link to the holding folder as the up row, the archive with its total, the member's folder
// current, every row clickable and named by its index), and a click on a row, run by the
// executor, steps the view into that folder.
TEST(OverlaySnapshot, TheFoldersBlockCarriesTheArchiveFoldersOfAMember) {
  testing::TestFolder dir;
  testing::make_jpegs({dir.path() / "src/top.jpg", dir.path() / "src/trip/a.jpg",
                       dir.path() / "src/trip/b.jpg", dir.path() / "src/zoo/c.jpg"});
  // Zipping from inside src keeps that folder out of the member names: they read trip/a.jpg, the
  // form the search below looks for. The zip command must be present on the machine that runs the
  // test.
  ASSERT_TRUE(testing::run_quietly("cd " + testing::shell_quote(dir.path() / "src") +
                                   " && zip -q -r " + testing::shell_quote(dir.path() / "set.zip") +
                                   " top.jpg trip zoo"));
  testing::OpenRig rig;
  AppCore& core = rig.core;
  ASSERT_TRUE(std::holds_alternative<archive_outcome::Opened>(
      core.start_archive_open(dir.path() / "set.zip", 0, std::nullopt)));
  core.left_panel_on = true;
  // The test does not assume an order of the members but searches by name. The loop stops at the
  // item count, and the ASSERT after it turns a name not found into a failure before the index is
  // used.
  std::uint64_t trip_a = 0;
  while (trip_a < core.item_count() && core.item_name(trip_a) != "trip/a.jpg") ++trip_a;
  ASSERT_LT(trip_a, core.item_count());
  rig.at(trip_a);
  // The snapshot only reads the core, so the core's own tick has to bring its folder state up to
  // date first, after the item has changed.
  core.tick_folder_tree();

  OverlayFrame frame = snapshot_overlay_frame(core, {}, false, 280, 360);
  ASSERT_TRUE(frame.folders);
  // Archive rows come only from the branch where the parent cannot be opened, so the tree rows and
  // the parent label stay empty beside them.
  EXPECT_TRUE(frame.folders->tree_rows.empty());
  EXPECT_FALSE(frame.folders->parent_label);
  const auto& rows = frame.folders->archive_rows;
  // Four rows: the link up, the archive, trip and zoo. top.jpg lies in no folder and so has no row
  // of its own.
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].label, dir.path().filename().string());
  EXPECT_TRUE(rows[0].up);
  EXPECT_FALSE(rows[0].count);
  EXPECT_EQ(rows[1].label, "set.zip");
  // The archive's total includes the folders below it: top.jpg, two in trip and one in zoo make 4.
  EXPECT_EQ(rows[1].count, 4u);
  EXPECT_EQ(rows[2].label, "trip");
  EXPECT_EQ(rows[2].count, 2u);
  EXPECT_TRUE(rows[2].current);
  EXPECT_EQ(rows[2].depth, 1u);
  EXPECT_EQ(rows[3].label, "zoo");
  EXPECT_FALSE(rows[3].current);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].entry, i);
    EXPECT_TRUE(rows[i].clickable) << i;
    EXPECT_FALSE(rows[i].message) << i;
  }

  // The zoo row's click as the panel sends it.
  ui::PanelCommand click = panel_command(PanelKind::OpenArchiveRow);
  // The first word carries the row's entry, here 3, which is an index into the core's list and
  // neither a label nor a path.
  click.words[0] = rows[3].entry;
  OverlayState state;
  AppCoreOverlay overlay(core);
  execute_panel_commands({click}, {}, state, overlay, OverlayInstant{});
  ASSERT_TRUE(core.archive_scope);
  // The click narrows the view as well as naming the folder: of the four members only zoo/c.jpg is
  // left.
  EXPECT_EQ(core.archive_scope->folder, "zoo");
  EXPECT_EQ(core.item_count(), 1u);

  // With no member displayed there is no folder to show.
  core.displayed.reset();
  core.tick_folder_tree();
  frame = snapshot_overlay_frame(core, {}, false, 280, 360);
  EXPECT_TRUE(frame.folders->archive_rows.empty());
}

// Zips that Python's zipfile writes as the archivers of four systems do, the UTF-8 flag clear:
// the member's name in the title and its folder in the Folders panel read as they were written.
TEST(OverlaySnapshot, ArchiveNamesWithoutTheUtf8FlagShowAsTheyWereWritten) {
  struct Archive {
    const char* folder;
    const char* file;
    const char* codec;  // the code page of the writer's system, as Python names it
  };
  const Archive archives[] = {
      {"Фото", "Фото_noflag.jpg", "utf-8"},    // Linux and macOS tools
      {"写真", "写真_日本語.jpg", "cp932"},    // Japanese Windows
      {"Отпуск", "Фото_noflag.jpg", "cp866"},  // Russian Windows
      {"Straße", "Straße_ä.jpg", "cp437"},     // DOS
  };
  testing::TestFolder dir;
  testing::make_jpegs({dir.path() / "picture.jpg"});
  for (const Archive& archive : archives) {
    // Each archive is named after its codec, as in cp932.zip, so the rounds do not overwrite one
    // another in the shared folder.
    const auto zip = dir.path() / (std::string(archive.codec) + ".zip");
    // The same UTF-8 string is both what is written, encoded in the archive's codec, and what is
    // expected back. The codec goes to the writer only; the core is given nothing but the zip's
    // path.
    const std::string name = std::string(archive.folder) + "/" + archive.file;
    ASSERT_TRUE(rk::archive::testing::write_legacy_zip(
        zip, {{name, archive.codec, dir.path() / "picture.jpg"}}))
        << archive.codec;
    // A new rig for each archive, so nothing of the one opened before carries over into the
    // checks.
    testing::OpenRig rig;
    AppCore& core = rig.core;
    ASSERT_TRUE(std::holds_alternative<archive_outcome::Opened>(
        core.start_archive_open(zip, 0, std::nullopt)))
        << archive.codec;
    ASSERT_EQ(core.item_count(), 1u) << archive.codec;
    EXPECT_EQ(core.item_name(0), name) << archive.codec;
    // The title leaves out the member's folder and keeps only the file name, followed by its place
    // in the list.
    EXPECT_EQ(core.window_title_of(0), std::string(archive.file) + " (1/1)");
    core.left_panel_on = true;
    rig.at(0);
    core.tick_folder_tree();
    const OverlayFrame frame = snapshot_overlay_frame(core, {}, false, 280, 360);
    ASSERT_TRUE(frame.folders) << archive.codec;
    const auto& rows = frame.folders->archive_rows;
    // The link up, the archive and the single folder. The folder's label must be decoded like the
    // member's name, since it is taken from inside the archive.
    ASSERT_EQ(rows.size(), 3u) << archive.codec;
    EXPECT_EQ(rows[1].label, zip.filename().string());
    EXPECT_EQ(rows[2].label, archive.folder);
    EXPECT_TRUE(rows[2].current) << archive.codec;
  }
}

// The "…" row of a long way is a message row that opens nothing.
TEST(OverlaySnapshot, TheEllipsisOfAnArchiveFolderListIsAMessageRow) {
  using Target = rk::source::TreeRowTarget;
  rk::source::FolderTreeRows list;
  list.rows.resize(3);
  list.rows[0].media_count = 9;
  list.rows[1].label = std::string(rk::source::kEllipsis);
  list.rows[1].depth = 1;
  list.rows[1].is_ellipsis = true;
  list.rows[2].depth = 2;
  list.rows[2].is_current = true;
  // The default Target in the middle has nothing to open, and this is what makes its row not
  // clickable; is_ellipsis sets only the message flag.
  list.targets = {Target{Target::Kind::ArchiveFolder, {}, ""}, Target{},
                  Target{Target::Kind::ArchiveFolder, {}, "a/b/c/d/e/deep"}};
  const std::vector<ArchiveFolderRow> rows = archive_folder_rows(list);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_TRUE(rows[1].message);
  EXPECT_FALSE(rows[1].clickable);
  EXPECT_EQ(rows[1].depth, 1u);
  EXPECT_EQ(rows[0].count, 9u);
  EXPECT_TRUE(rows[0].clickable);
  EXPECT_TRUE(rows[2].current);
  // The message row counts too, so the entry of the row after it is still its index in the list.
  EXPECT_EQ(rows[2].entry, 2u);
}

// The thumbnails' badges come from what the core already found, and asking never looks: an item
// never asked about stays out of the Live Photo companion cache.
TEST(ThumbItems, BadgesComeFromTheCoresCachesOnly) {
  CoreRig rig(testing::opened_items(testing::named_items(5)));
  AppCore& core = rig.core;
  // The cache tells three cases apart: a path is a clip that was found, an empty optional is an
  // item asked about without one, and a missing key is an item never asked about.
  core.live_photo_companions[0] = std::filesystem::path("/p/IMG_1.MOV");
  core.live_photo_companions[1] = std::nullopt;  // asked, no clip
  // Tag 0 already counts as animated; only kNoTag means that the image does not move, so a plain
  // test for non-zero would be wrong.
  core.item_infos[1].animation = 0;              // an animated image
  core.item_infos[2].animation = rk::decode::kNoTag;
  core.live_photo_companions[3] = std::filesystem::path("/p/IMG_3.mov");
  core.item_infos[3].animation = 0;  // a Live Photo whose still animates shows the Live mark
  const AppCoreThumbItems items(core);
  EXPECT_EQ(items.cached_badge(0), ThumbBadge::LivePhoto);
  EXPECT_EQ(items.cached_badge(1), ThumbBadge::Film);
  EXPECT_EQ(items.cached_badge(2), ThumbBadge::None);
  EXPECT_EQ(items.cached_badge(3), ThumbBadge::LivePhoto);
  EXPECT_EQ(items.cached_badge(4), ThumbBadge::None);
  // contains looks without inserting, whereas reading through operator[] would itself add the key
  // this line wants absent.
  EXPECT_FALSE(core.live_photo_companions.contains(4));
}

}  // namespace
}  // namespace rk::app

namespace rk::app {
namespace {

using namespace std::chrono_literals;

TEST(OverlaySnapshot, TheMediaPillIsTheInfoLineWithItsChipMarkAndAlignment) {
  CoreRig rig(testing::opened_items(testing::named_items(2)));
  AppCore& core = rig.core;
  core.displayed = 0;
  // The info is set by hand, so no image has to be decoded; the name and the full size make the
  // text, and the format label makes the chip.
  core.displayed_info =
      ItemInfo{.name = "item0.jpg", .format_label = "JPEG", .full_width = 640, .full_height = 480};
  EXPECT_FALSE(snapshot_overlay_frame(core, {}, false, 280, 360).media_pill) << "info line off";
  core.info_shown = true;
  auto pill = snapshot_overlay_frame(core, {}, false, 280, 360).media_pill;
  ASSERT_TRUE(pill);
  EXPECT_EQ(pill->info_text, "item0.jpg · 640×480");
  EXPECT_EQ(pill->tag_text, "JPEG");
  EXPECT_FALSE(pill->elapsed || pill->total || pill->playing) << "no video";
  EXPECT_EQ(pill->progress, 0);
  // The snapshot is taken before the fades, so the pill starts at full opacity.
  EXPECT_EQ(pill->opacity, 1);
  EXPECT_FALSE(pill->live_mark || pill->film_mark);
  EXPECT_EQ(pill->align, 1) << "centred by default";

  struct Case {
    std::uint8_t animation;
    bool companion, codec;
    InfoLineAlign align;
    bool live_mark, film_mark;
    const char* tag;
  };
  const Case cases[] = {
      {0, false, true, InfoLineAlign::Left, false, true, "JPEG"},  // an animated image
      {0, true, true, InfoLineAlign::Right, true, false, "JPEG"},  // a Live Photo's still
      {rk::decode::kNoTag, false, false, InfoLineAlign::Left, false, false, ""},  // codec off
  };
  for (const Case& c : cases) {
    core.displayed_info->animation = c.animation;
    // Cleared in each round, or the companion of the second case would still give the third one a
    // Live mark.
    core.live_photo_companions.clear();
    if (c.companion) core.live_photo_companions[0] = std::filesystem::path("/p/item0.mov");
    // With the codec switched off the chip's text is empty, but the pill stays with its info text.
    core.settings.info_show_codec = c.codec;
    core.settings.info_line_align = c.align;
    pill = media_pill_for(core);
    ASSERT_TRUE(pill);
    EXPECT_EQ(pill->live_mark, c.live_mark);
    EXPECT_EQ(pill->film_mark, c.film_mark);
    EXPECT_EQ(pill->tag_text, c.tag);
    EXPECT_EQ(pill->align, static_cast<std::uint8_t>(c.align));
  }
  // The info line's own switch is still on, so the pill goes away through the hidden panels alone.
  core.panels_hidden = true;
  EXPECT_FALSE(snapshot_overlay_frame(core, {}, false, 280, 360).media_pill);
}

TEST(OverlaySnapshot, TheMediaPillCarriesTheDisplayedVideosTransport) {
  testing::PlayingCore playing;
  AppCore& core = playing.rig.core;
  core.info_shown = true;
  // Opening: the position is there, the duration not yet, and the button offers play.
  auto pill = media_pill_for(core);
  ASSERT_TRUE(pill);
  EXPECT_EQ(pill->elapsed, "0:00");
  EXPECT_FALSE(pill->total);
  EXPECT_EQ(pill->progress, 0);
  EXPECT_FALSE(pill->playing);

  ASSERT_TRUE(playing.tick_until_playing());
  // How long the session takes to start is not fixed, so the 3.2 s are counted from the frame time
  // at which it was found playing.
  const Duration started = core.frame_time - playing.start;
  for (Duration at = started; at <= started + 3200ms; at += 10ms) playing.tick_at(at);
  pill = media_pill_for(core);
  ASSERT_TRUE(pill);
  EXPECT_EQ(pill->info_text, "item0.mkv · 1 KB");
  EXPECT_EQ(pill->tag_text, "H.264");
  // The elapsed time drops the fraction: 3.2 s reads 0:03.
  EXPECT_EQ(pill->elapsed, "0:03");
  EXPECT_EQ(pill->total, "1:00");
  // 3.2 of 60 s is about 0.053; the tolerance of 0.002 equals 0.12 s of the video, which leaves
  // room for the position falling between steps.
  EXPECT_NEAR(pill->progress, 3.2f / 60, 0.002f);
  EXPECT_TRUE(pill->playing);

  core.run_action(Action::PlayPause);
  ASSERT_EQ(core.video->session.state(), VideoSessionState::Paused);
  pill = media_pill_for(core);
  EXPECT_FALSE(pill->playing);
  EXPECT_EQ(pill->elapsed, "0:03") << "paused, the times stay";

  // The session belongs to another item than the one displayed: no transport.
  core.displayed = 1;
  pill = media_pill_for(core);
  // The info line belongs to the displayed item, so the pill stays; only the times and the playing
  // state are left out.
  ASSERT_TRUE(pill);
  EXPECT_FALSE(pill->elapsed || pill->total || pill->playing);
}

}  // namespace
}  // namespace rk::app
