// The prefetch scheduler: ring sizing, the wanted list it hands the pool, the representation
// rules, retries of failed items, the sharpen candidates and the busy test.

#include <gtest/gtest.h>

#include "rk-app-core/engine/app_core_test_support.h"

namespace rk::app {
namespace {

using testing::CoreRig;
using testing::picture;
using testing::result_for;

// A wanted-list entry, compactly.
struct Want {
  std::uint64_t item;
  DecodeKind kind;
  FitMode rep;
  bool preview;
  // Compares all four fields, which lets a test check a whole list, order included, with one
  // EXPECT_EQ.
  bool operator==(const Want&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and prints readable entries when two lists
// differ.
std::ostream& operator<<(std::ostream& out, const Want& w) {
  return out << "{" << w.item << " " << static_cast<int>(w.kind) << " "
             << rk::core::fit_mode_name(w.rep) << (w.preview ? " preview" : "") << "}";
}

// Keeps the order of last_wanted, since that order is what the tests check. The refresh fills
// last_wanted whether or not there is a pool, so no decoding is needed to inspect it.
std::vector<Want> wanted(const AppCore& core) {
  std::vector<Want> out;
  for (const DecodeRequest& r : core.last_wanted)
    out.push_back({r.item, r.kind, r.rep(), r.preview});
  return out;
}

// Stands in for the pool: queues a finished decode for `item` and drains it at once, so the
// picture passes through the core's own drain path before the next line of the test runs.
void land(AppCore& core, std::uint64_t item, FitMode rep, rk::decode::DecodedImage image,
          bool job_preview = false) {
  core.pending_results.push_back(result_for(core, item, rep, std::move(image), job_preview));
  core.drain_decode_results();
}

struct RingSizeCase {
  std::optional<Viewport> viewport;
  ViewScaleMode mode;
  std::uint32_t displayed_side;  // the displayed image's full size, 0 for none
  // In each row ahead plus behind is one less than the slots, which leaves a place for the current
  // item: 50 + 13 + 1 = 64, and 8 + 2 + 1 = 11.
  std::size_t slots;
  std::uint64_t ahead;
  std::uint64_t behind;
};

TEST(Prefetch, RingSizeFollowsTheViewport) {
  // At four bytes a pixel a 7680 x 4320 screen takes 132,710,400 bytes, so eleven slots come to
  // about 1.46 GB; an 8000 x 8000 image takes 256,000,000 bytes, so five come to 1.28 GB. The
  // 30000 x 30000 row shows that four slots remain even when a single frame is over the budget.
  const RingSizeCase cases[] = {
      {Viewport{1920, 1080}, ViewScaleMode::Fit, 0, 64, 50, 13},
      {Viewport{7680, 4320}, ViewScaleMode::Fit, 0, 11, 8, 2},
      {std::nullopt, ViewScaleMode::Original, 8000, 5, 3, 1},
      {Viewport{1920, 1080}, ViewScaleMode::Original, 30000, 4, 2, 1},  // > 1.5 GB a frame
      {Viewport{1920, 1080}, ViewScaleMode::Fit, 30000, 64, 50, 13},    // Fit ignores the image
  };
  for (const RingSizeCase& c : cases) {
    CoreRig rig(testing::opened_items(testing::named_items(3)));
    rig.core.fit_viewport = c.viewport;
    rig.core.view.scale_mode = c.mode;
    // A side of 0 leaves displayed_info unset, the state before any picture is shown.
    if (c.displayed_side) {
      ItemInfo info;
      info.full_width = info.full_height = c.displayed_side;
      rig.core.displayed_info = info;
    }
    rig.core.rebuild_ring(false);
    EXPECT_EQ(rig.core.ring.slot_count(), c.slots) << c.displayed_side;
    EXPECT_EQ(rig.core.prefetch_ahead, c.ahead);
    EXPECT_EQ(rig.core.prefetch_behind, c.behind);
  }
}

TEST(Prefetch, BeforeTheFirstSizingThePlanReachesEightAheadAndTwoBehind) {
  CoreRig rig(testing::opened_items(testing::named_items(100)));
  // No window has been opened, so the ring still has no slots and the plan uses the reach the core
  // starts with.
  rig.core.refresh_prefetch();
  EXPECT_EQ(rig.core.ring.slot_count(), 0u);
  // Six steps ahead (two places of the eight go to the random neighbours) and two behind.
  const auto plan = rig.core.plan();
  // Eight ahead, two behind and the current item make eleven at most.
  EXPECT_LE(plan.size(), 11u);
  // Items 99 and 98 are the two behind item 0, because the plan wraps round the ends of the list.
  // The random neighbours are left unchecked.
  for (const std::uint64_t item : {0, 1, 2, 3, 4, 5, 6, 99, 98}) {
    EXPECT_NE(std::ranges::find(plan, item), plan.end()) << item;
  }
}

TEST(Prefetch, TheWantedListAtAFreshStart) {
  CoreRig rig(testing::opened_items(testing::named_items(5)));
  rig.open_window();
  // The current item's Original, the plan's screen-sized previews, then the neighbour's
  // Original.
  const std::vector<Want> expected = {
      {0, DecodeKind::Image, FitMode::Original, false}, {0, DecodeKind::Image, FitMode::Fit, true},
      {1, DecodeKind::Image, FitMode::Fit, true},       {2, DecodeKind::Image, FitMode::Fit, true},
      {3, DecodeKind::Image, FitMode::Fit, true},       {4, DecodeKind::Image, FitMode::Fit, true},
      {1, DecodeKind::Image, FitMode::Original, false},
  };
  EXPECT_EQ(wanted(rig.core), expected);
  // The second entry is item 0's Fit, after its Original; the box matches the window that
  // open_window() gives without arguments.
  const DecodeRequest& fit = rig.core.last_wanted[1];
  EXPECT_EQ(fit.target, DecodeTarget::box(1920, 1080));
  EXPECT_TRUE(fit.needed);
}

TEST(Prefetch, TheDisplayedPreviewAsksForItsFullDecodeFirst) {
  CoreRig rig(testing::opened_items(testing::named_items(5)));
  rig.open_window();
  // A 160 x 90 preview of a 4000 x 2250 picture: enough to be displayed, but far short of the
  // window, so a full decode is still owed.
  land(rig.core, 0, FitMode::Fit, picture(160, 90, true, 4000, 2250), true);
  ASSERT_EQ(rig.core.displayed, 0u);
  rig.core.refresh_prefetch();
  ASSERT_FALSE(rig.core.last_wanted.empty());
  // The last field is false: the front entry asks for the full Fit decode, not for another
  // preview.
  EXPECT_EQ(wanted(rig.core).front(), (Want{0, DecodeKind::Image, FitMode::Fit, false}));
  EXPECT_TRUE(rig.core.sharpen_started.contains(0));

  // While one navigation key is held, the displayed preview is not put first (it is only one
  // of the sharpen candidates, after the plan) and no other representation is asked for.
  rig.core.held_keys[KeyCode::Right] = Action::Next;
  rig.core.refresh_prefetch();
  const auto held = wanted(rig.core);
  EXPECT_EQ(held.back(), (Want{0, DecodeKind::Image, FitMode::Fit, false}));
  // The neighbour's Original, which ends the list at a fresh start, must be absent here.
  for (const Want& w : held) EXPECT_EQ(w.rep, FitMode::Fit);
  // Unless the watchdog has fired for it.
  rig.core.sharpen_watchdog.since = rig.core.frame_time;
  rig.core.sharpen_watchdog.item = 0;
  rig.core.sharpen_watchdog.fired = true;
  rig.core.refresh_prefetch();
  EXPECT_EQ(wanted(rig.core).front(), (Want{0, DecodeKind::Image, FitMode::Fit, false}));
}

TEST(Prefetch, ThePinnedItemStandsOnceRightAfterTheCurrentOne) {
  CoreRig rig(testing::opened_items(testing::named_items(100)));
  rig.open_window();
  // Item 3 is already in the plan as one of the items ahead, so the refresh must take it out
  // before putting it second, or it would be listed twice.
  rig.core.pinned_item = 3;
  rig.core.refresh_prefetch();
  const auto plan = rig.core.plan();
  ASSERT_GE(plan.size(), 2u);
  EXPECT_EQ(plan[0], 0u);
  EXPECT_EQ(plan[1], 3u);
  EXPECT_EQ(std::count(plan.begin(), plan.end(), 3u), 1);
}

TEST(Prefetch, AFailedItemTriesAgainOnlyAfterComingBackIntoThePlan) {
  // The list is long enough for item 5 to leave the plan: with 50 ahead and 13 behind, the window
  // around 120 stays far from it.
  CoreRig rig(testing::opened_items(testing::named_items(200)));
  rig.open_window();
  auto fail = [&](std::uint64_t item) {
    // The 1 x 1 picture only fills in the result's other fields; the next line replaces it with
    // the error.
    DecodeResult failed = result_for(rig.core, item, FitMode::Fit, picture(1, 1));
    failed.image = std::unexpected(rk::decode::DecodeError::corrupt("broken"));
    rig.core.pending_results.push_back(std::move(failed));
    rig.core.drain_decode_results();
  };
  // A fixed shuffle, so that the random neighbours in the plan are always the same.
  rig.core.playlist = rk::core::Playlist(200, 0, 7);
  // The plan is built from the playlist's current item, while the refresh compares failed items
  // with `target`, so both move together.
  auto move_to = [&](std::uint64_t item) {
    rig.core.playlist.current = item;
    rig.core.target = item;
    rig.core.refresh_prefetch();
  };
  fail(5);
  ASSERT_TRUE(rig.core.failed_items.contains(5));
  rig.core.refresh_prefetch();
  EXPECT_TRUE(rig.core.failed_items.contains(5));  // still in the plan: no retry
  move_to(120);
  // Guards the test's own premise: had a random neighbour brought item 5 into the plan here, the
  // return to 0 would not count as coming back.
  ASSERT_EQ(std::ranges::find(rig.core.plan(), 5u), rig.core.plan().end());
  EXPECT_TRUE(rig.core.failed_items.contains(5));
  move_to(0);
  EXPECT_FALSE(rig.core.failed_items.contains(5));  // back in the plan: asked for again

  // The first return erased item 5 from failed_items, so the limit on retries cannot rest on that
  // set; it has to outlast the erased entry.
  fail(5);  // the second failure
  move_to(120);
  move_to(0);
  EXPECT_TRUE(rig.core.failed_items.contains(5));  // never again by this path
}

TEST(Prefetch, SomeItemsNeverGetTheOtherRepresentation) {
  std::vector<testing::TestItem> items = {
      {"a.svg", {}, {}, false}, {"b.CR2", {}, {}, false}, {"c.zip", {}, "/p/c.zip", false},
      {"d.mp4", {}, {}, false}, {"e.jpg", {}, {}, false}, {"f.jpg", {}, {}, false},
      {"g.SVGZ", {}, {}, false},
  };
  CoreRig rig(testing::opened_items(std::make_shared<testing::TestItemSource>(std::move(items))));
  ItemInfo huge;
  huge.full_width = 20000;
  huge.full_height = 10001;  // just over 200,000,000 pixels
  // Only item 5 gets known dimensions. Item 4, also a .jpg, has none and still qualifies, so an
  // unknown size does not rule out a full decode.
  rig.core.item_infos[5] = huge;
  EXPECT_FALSE(rig.core.full_decode_worthwhile(0));
  EXPECT_FALSE(rig.core.full_decode_worthwhile(1));
  EXPECT_FALSE(rig.core.full_decode_worthwhile(2));
  EXPECT_FALSE(rig.core.full_decode_worthwhile(3));
  EXPECT_TRUE(rig.core.full_decode_worthwhile(4));
  EXPECT_FALSE(rig.core.full_decode_worthwhile(5));
  EXPECT_FALSE(rig.core.full_decode_worthwhile(6)) << "a compressed vector picture";
}

TEST(Prefetch, TheFullResolutionNeighbourhood) {
  CoreRig rig(testing::opened_items(testing::named_items(10)));
  // The neighbourhood stops at the ends of the list, unlike the prefetch plan: item 0 does not
  // reach round to 9, nor 9 to 0.
  EXPECT_EQ(rig.core.full_res_neighbourhood(1), (std::vector<std::uint64_t>{0, 1}));
  rig.core.playlist.current = 9;
  EXPECT_EQ(rig.core.full_res_neighbourhood(1), (std::vector<std::uint64_t>{9, 8}));
  rig.core.playlist.current = 0;
  rig.core.pinned_item = 5;
  // The pinned item comes right after the current one and is added to the radius, not counted
  // within it.
  EXPECT_EQ(rig.core.full_res_neighbourhood(1), (std::vector<std::uint64_t>{0, 5, 1}));
  rig.core.playlist.current = 4;
  rig.core.pinned_item.reset();
  // A radius of 3 gives 2 x 3 + 1 = 7 items, alternating one ahead and one behind at growing
  // distance.
  EXPECT_EQ(rig.core.full_res_neighbourhood(3), (std::vector<std::uint64_t>{4, 5, 3, 6, 2, 7, 1}));
}

TEST(Prefetch, ZoomingPastTheLimitWantsTheResidentOriginal) {
  CoreRig rig(testing::opened_items(testing::named_items(3)));
  rig.open_window();
  land(rig.core, 0, FitMode::Fit, picture(1920, 1080, false, 4000, 2250));
  // Both representations are resident from here on, so the checks below turn on zoom and scale
  // mode, not on what has been decoded.
  land(rig.core, 0, FitMode::Original, picture(4000, 2250));
  // The two zooms bracket the limit: 1.001 is tolerated as no real magnification, 1.01 is past it.
  rig.core.view.zoom = 1.001f;
  EXPECT_EQ(rig.core.wanted_fit_mode(0), FitMode::Fit);
  rig.core.view.zoom = 1.01f;
  EXPECT_EQ(rig.core.wanted_fit_mode(0), FitMode::Original);
  // An image that fits the viewport is shown from its Fit at any zoom.
  land(rig.core, 1, FitMode::Fit, picture(800, 600));
  land(rig.core, 1, FitMode::Original, picture(800, 600));
  EXPECT_EQ(rig.core.wanted_fit_mode(1), FitMode::Fit);
  // The zoom is still 1.01, so the scale mode alone changes the answer: Fill shows the Original
  // even of a picture smaller than the viewport.
  rig.core.view.scale_mode = ViewScaleMode::Fill;
  EXPECT_EQ(rig.core.wanted_fit_mode(1), FitMode::Original);
}

TEST(Prefetch, TheFitStashCoversOnlyItsOwnViewportInsetRotationAndContent) {
  CoreRig rig(testing::opened_items(testing::named_items(3)));
  rig.core.fit_viewport = Viewport{1600, 1000};
  // The stash in place 1 holds item 2, so the checks for items 2 and 1 show that coverage goes by
  // the item stored and not by the place in the array.
  rig.core.fit_stash[1] = FitStash{2, rig.core.content_gen, 1600, 1000, 64, 0, false};
  EXPECT_TRUE(rig.core.fit_stash_covers(2));
  EXPECT_FALSE(rig.core.fit_stash_covers(1));
  rig.core.item_rotations[2] = 2;  // an even turn keeps the box
  EXPECT_TRUE(rig.core.fit_stash_covers(2));
  rig.core.item_rotations[2] = 1;
  EXPECT_FALSE(rig.core.fit_stash_covers(2));
  // Each condition is put back before the next is broken, so every failed cover has a single
  // cause.
  rig.core.item_rotations.clear();
  rig.core.toolbar_inset = 40;
  EXPECT_FALSE(rig.core.fit_stash_covers(2));
  rig.core.toolbar_inset = 0;
  ++rig.core.content_gen;
  EXPECT_FALSE(rig.core.fit_stash_covers(2));
}

TEST(Prefetch, TheEngineIsBusyUntilThePlanIsResidentAndShown) {
  CoreRig rig(testing::opened_items(testing::named_items(3)));
  rig.open_window();
  EXPECT_TRUE(rig.core.engine_busy());
  // Item 0 lands first and is the current item, so it is shown while the others fill the plan.
  // Only Fits land, and for pictures this small that is enough for the engine to go idle.
  for (std::uint64_t item = 0; item < 3; ++item) land(rig.core, item, FitMode::Fit, picture(8, 8));
  EXPECT_TRUE(rig.core.is_shown(0));
  EXPECT_FALSE(rig.core.engine_busy());
  // A pending redraw keeps the engine busy by itself, with nothing left to decode.
  rig.core.redraw_requested = true;
  EXPECT_TRUE(rig.core.engine_busy());
}

TEST(Prefetch, InvalidatingTheContentEmptiesEverything) {
  CoreRig rig(testing::opened_items(testing::named_items(3)));
  rig.open_window();
  land(rig.core, 0, FitMode::Fit, picture(8, 8));
  // The stash and the held bytes are planted by hand, so that the checks below have something to
  // see cleared.
  rig.core.fit_stash[0] = FitStash{0, rig.core.content_gen, 1920, 1080, 64, 0, false};
  rig.core.ring.set_held_bytes(64);
  const auto epoch = rig.core.epoch;
  const auto content = rig.core.content_gen;
  // Forgets the calls made by opening and landing, so the counts of 1 below belong to the
  // invalidation alone.
  rig.host->clear_calls();
  rig.core.invalidate_content();
  // Both generations must move on: receive_decode_results drops answers that are not current for
  // them, which keeps late decodes of the old content out.
  EXPECT_EQ(rig.core.content_gen, content + 1);
  EXPECT_EQ(rig.core.epoch, epoch + 1);
  EXPECT_FALSE(rig.core.ring.lookup(0, FitMode::Fit).has_value());
  EXPECT_FALSE(rig.core.fit_stash[0].has_value());
  EXPECT_EQ(rig.core.ring.held_bytes(), 0u);
  EXPECT_EQ(rig.host->count(testing::RenderOp::DropStash), 1u);
  EXPECT_EQ(rig.host->count(testing::RenderOp::ResetRing), 1u);
}

// ---- Sharpen candidates ----

TEST(SharpenCandidates, HeldNavigationIsOneKindOfNavigationKey) {
  CoreRig rig(testing::opened_items(testing::named_items(3)));
  auto& core = rig.core;
  EXPECT_FALSE(core.held_nav());
  core.held_keys[KeyCode::Right] = Action::Next;
  core.held_keys[KeyCode::Up] = Action::PanUp;  // not a navigation kind: ignored
  EXPECT_EQ(core.held_nav_kind(), 0u);
  // Next and Prev held together are two kinds, so neither wins and navigation counts as not held.
  core.held_keys[KeyCode::Left] = Action::Prev;
  EXPECT_FALSE(core.held_nav());
  core.held_keys.clear();
  // With the keys cleared, the held button alone must give a kind, so keys and pointer feed the
  // same answer.
  core.ui_held_action = 1;  // a toolbar button held with the pointer
  EXPECT_EQ(core.held_nav_kind(), 1u);
}

TEST(SharpenCandidates, ResidentPreviewsNearestFirstRawFilesLeftOut) {
  std::vector<testing::TestItem> items;
  for (int i = 0; i < 8; ++i)
    items.push_back({"p" + std::to_string(i) + (i == 2 ? ".NEF" : ".jpg"), {}, {}, false});
  CoreRig rig(
      testing::opened_items(std::make_shared<testing::TestItemSource>(std::move(items)), 4));
  rig.open_window();
  // Item 2 is the .NEF: its preview lands like the others, so its absence from the candidates
  // comes from the name and not from a missing picture.
  for (const std::uint64_t item : {0, 2, 3, 6}) {
    land(rig.core, item, FitMode::Fit, picture(160, 90, true, 4000, 2250), true);
  }
  // 4 is current and not resident; the wrapped distances from 4 are 0:4, 3:1, 6:2.
  EXPECT_EQ(rig.core.sharpen_candidates(), (std::vector<std::uint64_t>{3, 6, 0}));
  // Held navigation keeps plan order.
  rig.core.held_keys[KeyCode::Right] = Action::Next;
  const auto held = rig.core.sharpen_candidates();
  // The expected order is derived from the plan itself, because the plan's random neighbours make
  // a fixed list unreliable.
  std::vector<std::uint64_t> in_plan_order;
  for (const std::uint64_t item : rig.core.plan()) {
    if (item == 0 || item == 3 || item == 6) in_plan_order.push_back(item);
  }
  EXPECT_EQ(held, in_plan_order);
}

TEST(SharpenCandidates, TheWindowIsBoundByTheScreenBudget) {
  CoreRig rig(testing::opened_items(testing::named_items(100)));
  rig.open_window(3840, 2160);  // 45 screens fit the budget; the cap is 24
  // Every planned item gets a small preview, which makes more candidates than the cap allows;
  // otherwise the upper bound would prove nothing.
  for (const std::uint64_t item : rig.core.plan()) {
    land(rig.core, item, FitMode::Fit, picture(16, 9, true, 4000, 2250), true);
  }
  EXPECT_LE(rig.core.sharpen_candidates().size(), 24u);
  EXPECT_GE(rig.core.sharpen_candidates().size(), 23u);  // the displayed one is queued apart

  // 1:1 with a 10000 x 10000 image on display: 400,000,000 bytes a screen, three of them.
  rig.core.view.scale_mode = ViewScaleMode::Original;
  ItemInfo info;
  info.full_width = info.full_height = 10000;
  rig.core.displayed_info = info;
  // Four previews land so that the limit of three has one to leave out.
  for (const std::uint64_t item : {0, 1, 2, 3}) {
    land(rig.core, item, FitMode::Original, picture(16, 16, true, 10000, 10000), true);
  }
  EXPECT_LE(rig.core.sharpen_candidates().size(), 3u);
}

TEST(SharpenCandidates, TheFitBoxOfATurnedItem) {
  CoreRig rig(testing::opened_items(testing::named_items(3)));
  rig.core.toolbar_inset = 40;
  // The inset comes off the height first, 1000 - 40 = 960; a quarter turn then swaps the sides,
  // giving 960 x 1600 below.
  EXPECT_EQ(rig.core.fit_box(0, 1600, 1000), (Viewport{1600, 960}));
  rig.core.item_rotations[0] = 1;
  EXPECT_EQ(rig.core.fit_box(0, 1600, 1000), (Viewport{960, 1600}));
  rig.core.toolbar_inset = 2000;
  // An inset taller than the window leaves a height of 1 instead of going below zero, and the turn
  // makes that the width.
  EXPECT_EQ(rig.core.fit_box(0, 1600, 1000), (Viewport{1, 1600}));
}

TEST(SharpenCandidates, CameraRawNames) {
  // The letters after the last dot decide, in either case. A dot in a directory name does not
  // matter, nothing after the dot is no match, and a name that is only an extension still counts.
  const std::pair<const char*, bool> cases[] = {
      {"a.CR2", true},  {"b.cr2", true},  {"dir.x/c.Arw", true}, {"d.jpeg", false},
      {"nodot", false}, {"ends.", false}, {"..", false},         {".raw", true},
  };
  std::vector<testing::TestItem> items;
  for (const auto& c : cases) items.push_back({c.first, {}, {}, false});
  CoreRig rig(testing::opened_items(std::make_shared<testing::TestItemSource>(std::move(items))));
  // Items keep the order of the table, so one index serves both.
  for (std::uint64_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(rig.core.is_raw_item(i), cases[i].second) << cases[i].first;
  }
}

}  // namespace
}  // namespace rk::app
