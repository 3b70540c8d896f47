// Presenting ring slots and showing the current item from what is resident: the refused
// present, the fit-stash, the GPU-derived Fit, and the Fit / Original switch after a zoom.

#include <gtest/gtest.h>

#include "rk-app-core/engine/app_core_test_support.h"

namespace rk::app {
namespace {

using testing::CoreRig;
using testing::picture;
using testing::RenderOp;
using testing::result_for;

// Queues a decode result and drains it at once, so the ring and the display change through the
// core's own result handling instead of being set by hand. A ring lookup may be dereferenced
// afterwards only because the picture has landed.
void land(AppCore& core, std::uint64_t item, FitMode rep, rk::decode::DecodedImage image) {
  core.pending_results.push_back(result_for(core, item, rep, std::move(image)));
  core.drain_decode_results();
}

// Each test starts with six PNG items and an open window. The window matters: without a fit
// viewport no Fit is wanted and none can be derived.
class ResidentShow : public ::testing::Test {
 protected:
  ResidentShow() : rig(testing::opened_items(testing::named_items(6, ".png"))) {
    rig.open_window();
  }
  AppCore& core() { return rig.core; }
  CoreRig rig;
};

TEST_F(ResidentShow, PresentingSetsTitlePinAndView) {
  land(core(), 0, FitMode::Fit, picture(1920, 1080));
  core().item_rotations[1] = 3;
  // A zoom left over from the previous item; presenting item 1 must put it back to 1, while the
  // rotation comes from the item's own stored turns.
  core().view.zoom = 4.0f;
  land(core(), 1, FitMode::Fit, picture(1920, 1080));
  core().shell_requests.clear();
  const std::size_t slot = *core().ring.lookup(1, FitMode::Fit);
  ASSERT_TRUE(core().present_slot(1, slot));
  EXPECT_EQ(core().view.rotation, 3u);
  EXPECT_EQ(core().view.zoom, 1.0f);
  EXPECT_EQ(core().ring.pinned(), slot);
  EXPECT_EQ(core().displayed, 1u);
  EXPECT_EQ(core().shown_at, core().frame_time);
  EXPECT_EQ(testing::titles(core().shell_requests), std::vector<std::string>{"item1.png (2/6)"});

  // A carried view is used once.
  core().carried_view = CarriedView{2.5f, 10.0f, -4.0f};
  // The first present consumes the carried view and takes its zoom of 2.5; the second finds none
  // and falls back to 1.
  core().present_slot(1, slot);
  EXPECT_EQ(core().view.zoom, 2.5f);
  core().present_slot(1, slot);
  EXPECT_EQ(core().view.zoom, 1.0f);
}

TEST_F(ResidentShow, ARefusedPresentGivesTheSlotUpAndAsksAgain) {
  land(core(), 1, FitMode::Fit, picture(1920, 1080));
  const std::size_t slot = *core().ring.lookup(1, FitMode::Fit);
  // Pinned by hand so that the test can see the pin released together with the slot. A pin left on
  // an emptied slot would point at no picture.
  core().ring.set_pinned(slot);
  rig.host->refuse(RenderOp::PresentSlot);
  EXPECT_FALSE(core().present_slot(1, slot));
  EXPECT_EQ(core().ring.entry(slot).state, rk::core::EntryState::Empty);
  EXPECT_FALSE(core().ring.pinned().has_value());
  EXPECT_NE(std::ranges::find_if(
                core().last_wanted,
                [](const DecodeRequest& r) { return r.item == 1 && r.rep() == FitMode::Fit; }),
            core().last_wanted.end());
}

TEST_F(ResidentShow, AStashOfAnotherItemIsDroppedOnPresentItsOwnIsKept) {
  land(core(), 0, FitMode::Fit, picture(1920, 1080));
  const std::size_t slot = *core().ring.lookup(0, FitMode::Fit);
  core().fit_stash[0] = FitStash{0, core().content_gen, 1280, 720, 100, 0, false};
  core().present_slot(0, slot);
  EXPECT_TRUE(core().fit_stash[0].has_value());
  // One entry of another item is enough to clear both: entry 0 belongs to the presented item and
  // still goes, hence the two DropStash calls.
  core().fit_stash[1] = FitStash{3, core().content_gen, 1280, 720, 100, 0, false};
  // Writing the stash directly does not touch the ring's budget, so the 100 + 100 bytes are
  // entered here; the present must bring them back to 0.
  core().ring.set_held_bytes(200);
  rig.host->clear_calls();
  core().present_slot(0, slot);
  EXPECT_FALSE(core().fit_stash[0].has_value());
  EXPECT_FALSE(core().fit_stash[1].has_value());
  EXPECT_EQ(rig.host->count(RenderOp::DropStash), 2u);
  EXPECT_EQ(core().ring.held_bytes(), 0u);

  core().fit_stash[1] = FitStash{3, core().content_gen, 1280, 720, 300, 0, false};
  // Sums the bytes of the entries still held, here the single one of 300, and hands the total to
  // the ring.
  core().sync_stash_reservation();
  EXPECT_EQ(core().ring.held_bytes(), 300u);
}

TEST_F(ResidentShow, TheCurrentItemShowsAtOnceFromWhatIsResident) {
  EXPECT_FALSE(core().show_current_if_resident());  // nothing yet: a decode is needed
  // A failed item is answered before any ring lookup, so the name card counts as shown and no
  // decode is needed.
  core().failed_items.insert(0);
  core().shell_requests.clear();
  EXPECT_TRUE(core().show_current_if_resident());  // the name card at once
  EXPECT_EQ(testing::titles(core().shell_requests),
            std::vector<std::string>{"item0.png (1/6) - decode error"});
  core().failed_items.clear();
  core().presented_epoch.reset();
  // Landing the current item's Fit already presents it. The call below therefore returns at the
  // is_shown check, which is why no PresentSlot is recorded.
  land(core(), 0, FitMode::Fit, picture(1920, 1080));
  rig.host->clear_calls();
  EXPECT_TRUE(core().show_current_if_resident());  // already shown: nothing to do
  EXPECT_EQ(rig.host->count(RenderOp::PresentSlot), 0u);
}

TEST_F(ResidentShow, AFitIsDerivedOnTheGpuFromTheResidentOriginal) {
  land(core(), 0, FitMode::Original, picture(4000, 2250));
  core().toolbar_inset = 40;
  // The box is 1920 by 1040, the viewport less the 40 of toolbar. A 4000 by 2250 picture fitted to
  // 1040 high is 1848 wide, so the answer is narrower than the box asked for.
  rig.host->set_derive_answer(rk::render::DerivedFit{1848 * 1040 * 4, 1848, 1040});
  ASSERT_TRUE(core().show_current_if_resident());
  const auto derive = rig.host->last(RenderOp::DeriveFit);
  ASSERT_TRUE(derive.has_value());
  EXPECT_EQ(derive->source, *core().ring.lookup(0, FitMode::Original));
  EXPECT_EQ(derive->width, 1920u);
  EXPECT_EQ(derive->height, 1040u);
  const auto fit = core().ring.lookup(0, FitMode::Fit);
  ASSERT_TRUE(fit.has_value());
  // The reservation was made for the whole box at 8 bytes a pixel, 1920 * 1040 * 8 = 15974400;
  // after the derivation the ring is charged the real 7687680.
  EXPECT_EQ(*core().ring.bytes_of(0, FitMode::Fit), 1848u * 1040 * 4);
  EXPECT_EQ(rig.host->presented(), fit);
  EXPECT_EQ(core().displayed, 0u);
}

TEST_F(ResidentShow, ADeclinedDerivationLeavesNoReservation) {
  land(core(), 0, FitMode::Original, picture(4000, 2250));
  // The slot is reserved before the renderer is asked, so a declined derivation has to cancel it,
  // or the ring would keep bytes for a picture that never comes.
  EXPECT_FALSE(core().derive_fit_slot());  // the recording renderer declines by default
  EXPECT_FALSE(core().ring.bytes_of(0, FitMode::Fit).has_value());
  // With an answer scripted the renderer would now agree, which leaves the held key as the reason
  // for the refusal.
  rig.host->set_derive_answer(rk::render::DerivedFit{64, 4, 4});
  core().held_keys[KeyCode::Right] = Action::Next;
  EXPECT_FALSE(core().derive_fit_slot());  // never while one navigation key is held
}

TEST_F(ResidentShow, ADeriveSlotGoneBeforeItIsMarkedResidentIsReported) {
  land(core(), 0, FitMode::Original, picture(4000, 2250));
  rig.host->set_derive_answer(rk::render::DerivedFit{1920 * 1080 * 4, 1920, 1080});
  // Runs inside the DeriveFit call, after ring.reserve and before mark_resident, the one window in
  // which the reserved slot can vanish. mark_resident then refuses, and the derived picture must
  // be neither recorded nor presented.
  rig.host->during_next(RenderOp::DeriveFit, [&] { testing::evict_reservations(core().ring); });
  rig.host->clear_calls();
  EXPECT_FALSE(core().derive_fit_slot());
  // The slot number comes from the recorded call, since the ring no longer has an entry to look it
  // up by.
  const auto derive = rig.host->last(RenderOp::DeriveFit);
  ASSERT_TRUE(derive.has_value());
  EXPECT_EQ(rig.diagnostics(), "[ring-desync] mark_resident refused the derive slot " +
                                   std::to_string(derive->slot) + " item 0\n");
  EXPECT_FALSE(core().ring.lookup(0, FitMode::Fit).has_value());
  EXPECT_EQ(rig.host->count(RenderOp::PresentSlot), 0u);
}

// After a new list is installed the displayed index names the new list's item, while the
// picture still held on screen is the old list's: it must not become the new item's Fit.
TEST_F(ResidentShow, TheOldListsPictureIsNoSourceForTheNewListsFit) {
  land(core(), 0, FitMode::Fit, picture(1920, 1080));
  ASSERT_TRUE(core().is_shown(0));
  // The renderer would accept a derivation, so a DeriveFit count of 0 shows that the core never
  // asked. Item 0 matches the displayed index, and only the missing presented epoch rules the
  // screen texture out as a source.
  rig.host->set_derive_answer(rk::render::DerivedFit{64, 4, 4});
  core().rebuild_playlist(testing::named_items(3, ".jpg"), "/other", std::nullopt, false, 0);
  ASSERT_EQ(core().displayed, 0u);
  rig.host->clear_calls();
  EXPECT_FALSE(core().show_current_if_resident());
  EXPECT_EQ(rig.host->count(RenderOp::DeriveFit), 0u);
}

TEST_F(ResidentShow, ZoomingSwitchesTheDisplayedItemToItsOriginal) {
  land(core(), 0, FitMode::Fit, picture(1920, 1080, false, 4000, 2250));
  land(core(), 0, FitMode::Original, picture(4000, 2250));
  const std::size_t original = *core().ring.lookup(0, FitMode::Original);
  // Above the 1.001 limit the Original is wanted, as it is resident in a slot of its own and 4000
  // by 2250 exceeds the viewport.
  core().view.zoom = 2.0f;
  core().rebind_same_item();
  EXPECT_EQ(rig.host->presented(), original);
  EXPECT_EQ(core().displayed_rep, kDisplayedOriginal);
  EXPECT_EQ(core().ring.pinned(), original);

  core().view.zoom = 1.0f;
  rig.host->refuse(RenderOp::PresentSlot);
  // Back at zoom 1 the Fit is wanted, but the refused present returns before the pin and
  // displayed_rep are updated, so both go on describing the Original that is still on screen.
  core().rebind_same_item();
  const std::size_t fit = *core().ring.lookup(0, FitMode::Fit);
  EXPECT_NE(rig.diagnostics().find("[ring-desync] rebind_same_item(" + std::to_string(fit) +
                                   ") missed for item 0\n"),
            std::string::npos)
      << rig.diagnostics();
  EXPECT_EQ(core().displayed_rep, kDisplayedOriginal);  // nothing changed on screen
}

}  // namespace
}  // namespace rk::app
