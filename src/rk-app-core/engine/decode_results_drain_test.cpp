// Applying decode results: results made by hand, so that each case holds exactly what it
// tests: the two uploads a call, the current item first, stale results dropped unread, the
// upgrade of a preview, failures and the "[ring-desync]" reports; the window title that goes to
// the shell only with the frame showing its picture.

#include <gtest/gtest.h>

#include "rk-app-core/engine/app_core_test_support.h"

namespace rk::app {
namespace {

using testing::CoreRig;
using testing::picture;
using testing::RenderCall;
using testing::RenderOp;
using testing::result_for;

std::vector<std::uint64_t> uploaded_items(const testing::RecordingRenderHost& host) {
  std::vector<std::uint64_t> items;
  for (const RenderCall& call : host.calls()) {
    if (call.op == RenderOp::UploadSlotStep) items.push_back(call.identity.item);
  }
  return items;
}

class Drain : public ::testing::Test, public testing::HandFedCore {};

TEST_F(Drain, AtMostTwoUploadsACallTheCurrentItemFirst) {
  std::uint64_t unplanned = 0;
  while (std::ranges::find(core().plan(), unplanned) != core().plan().end()) ++unplanned;
  add(fit(3));
  add(fit(1));
  add(fit(unplanned));  // dropped once the budget is used
  add(fit(0));
  core().drain_decode_results();
  EXPECT_EQ(uploaded_items(*rig.host), (std::vector<std::uint64_t>{0, 1}));
  EXPECT_EQ(core().displayed, 0u);
  EXPECT_EQ(rig.host->presented(), core().ring.lookup(0, FitMode::Fit));
  ASSERT_EQ(core().pending_results.size(), 1u);
  EXPECT_EQ(core().pending_results.front().item, 3u);

  core().drain_decode_results();
  EXPECT_EQ(uploaded_items(*rig.host), (std::vector<std::uint64_t>{0, 1, 3}));
  EXPECT_TRUE(core().pending_results.empty());
}

TEST_F(Drain, StaleResultsAreDroppedBeforeAnyPixelWork) {
  // Sizes no buffer backs: any charge, info or upload work on them would show.
  auto huge = [] {
    rk::decode::DecodedImage image;
    image.width = image.height = image.full_width = image.full_height = 100'000;
    return image;
  };
  DecodeResult old_content = result_for(core(), 1, FitMode::Fit, huge());
  old_content.content_gen -= 1;
  DecodeResult old_epoch_fit = result_for(core(), 2, FitMode::Fit, huge());
  old_epoch_fit.epoch -= 1;
  DecodeResult old_content_thumbnail = result_for(core(), 3, FitMode::Fit, huge());
  old_content_thumbnail.kind = DecodeKind::Thumbnail;
  old_content_thumbnail.content_gen -= 1;
  // An Original survives a new epoch: it was not made for the old viewport.
  DecodeResult old_epoch_original =
      result_for(core(), 4, FitMode::Original, picture(64, 32, false));
  old_epoch_original.epoch -= 1;
  add(std::move(old_content));
  add(std::move(old_epoch_fit));
  add(std::move(old_content_thumbnail));
  add(std::move(old_epoch_original));

  core().drain_decode_results();
  EXPECT_EQ(uploaded_items(*rig.host), (std::vector<std::uint64_t>{4}));
  EXPECT_FALSE(core().item_infos.contains(1));
  EXPECT_FALSE(core().item_infos.contains(2));
  EXPECT_FALSE(core().thumbs.failed.contains(3));
  EXPECT_TRUE(core().ring.lookup(4, FitMode::Original).has_value());
  EXPECT_TRUE(core().pending_results.empty());
}

TEST_F(Drain, APreviewIsShownAndItsFullDecodeUpgradesTheSameSlot) {
  add(fit(0, true));
  core().drain_decode_results();
  const auto slot = core().ring.lookup(0, FitMode::Fit);
  ASSERT_TRUE(slot.has_value());
  EXPECT_TRUE(core().preview_resident.contains(0));
  EXPECT_EQ(core().displayed_awaiting_upgrade(), 0u);

  // The full decode comes back as a preview again: nothing to upgrade with.
  add(result_for(core(), 0, FitMode::Fit, picture(160, 90, true, 4000, 2250), false));
  // And the same preview twice: dropped.
  add(fit(0, true));
  core().drain_decode_results();
  EXPECT_EQ(uploaded_items(*rig.host), (std::vector<std::uint64_t>{0}));
  EXPECT_TRUE(core().upgrade_done.contains(0));

  core().upgrade_done.clear();
  add(fit(0));
  core().drain_decode_results();
  const auto last = rig.host->last(RenderOp::UploadSlotStep);
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(last->slot, *slot);
  EXPECT_FALSE(core().preview_resident.contains(0));
  EXPECT_EQ(rig.host->last(RenderOp::PresentSlot)->slot, *slot);
}

TEST_F(Drain, AnUndersizedFullImageStaysSharpenEligible) {
  // Far smaller than the viewport and below its own size: not the sharp Fit yet.
  add(result_for(core(), 0, FitMode::Fit, picture(1000, 500, false, 4000, 2000)));
  // At its real size a small image is sharp.
  add(result_for(core(), 1, FitMode::Fit, picture(1000, 500, false, 1000, 500)));
  core().drain_decode_results();
  EXPECT_TRUE(core().preview_resident.contains(0));
  EXPECT_FALSE(core().preview_resident.contains(1));
}

TEST_F(Drain, AnOriginalWhileTheDisplayShowsFitIsKeptWithoutBeingShown) {
  add(result_for(core(), 0, FitMode::Original, picture(4000, 2250)));
  core().drain_decode_results();
  EXPECT_TRUE(core().ring.lookup(0, FitMode::Original).has_value());
  EXPECT_EQ(rig.host->count(RenderOp::PresentSlot), 0u);
  EXPECT_FALSE(core().displayed.has_value());
  // Charged with its whole mip chain.
  EXPECT_GT(*core().ring.bytes_of(0, FitMode::Original), std::uint64_t{4000} * 2250 * 4);
}

TEST_F(Drain, TheCurrentItemFailingShowsItsNameCardUntilSomethingLands) {
  DecodeResult failed = result_for(core(), 0, FitMode::Fit, picture(1, 1));
  failed.image = std::unexpected(rk::decode::DecodeError::unsupported());
  add(std::move(failed));
  DecodeResult other_rep = result_for(core(), 1, FitMode::Original, picture(1, 1));
  other_rep.image = std::unexpected(rk::decode::DecodeError::corrupt("bad"));
  add(std::move(other_rep));
  core().drain_decode_results();
  EXPECT_EQ(rig.diagnostics(), "decode failed for item 0: unsupported format\n");
  EXPECT_EQ(core().failure_texts.at(0), "unsupported format");
  EXPECT_TRUE(rig.host->blank());
  EXPECT_EQ(testing::titles(core().shell_requests),
            std::vector<std::string>{"item0.png (1/100) - decode error"});
  EXPECT_FALSE(core().failed_items.contains(1));  // not what the display needs

  add(result_for(core(), 0, FitMode::Original, picture(8, 8)));
  core().drain_decode_results();
  EXPECT_FALSE(core().failed_items.contains(0));
  EXPECT_FALSE(core().failure_texts.contains(0));
}

// The picture that lands waits for its frame: held while the shell's idle pass runs its overlay,
// or dropped by the surface and drawn again by the next tick. The title naming it waits with
// it, so the window never names the item over the picture before it.
TEST_F(Drain, TheTitleGoesToTheShellWithTheFrameThatShowsThePicture) {
  const struct {
    const char* what;
    bool held;
    bool dropped;
  } cases[] = {{"held for the overlay pass", true, false}, {"dropped", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HandFedCore f;
    AppCore& core = f.core();
    core.frames_held = c.held;
    if (c.dropped) f.rig.host->refuse(RenderOp::Render);
    f.add(f.fit(0));
    core.drain_decode_results();
    ASSERT_EQ(core.displayed, 0u);
    EXPECT_TRUE(testing::titles(core.shell_requests).empty()) << "the title ran ahead";
    // The list grew meanwhile: the waiting title counts it.
    core.source = testing::named_items(120, ".png");
    core.playlist.len = 120;
    core.queue_title_update();
    EXPECT_TRUE(testing::titles(core.shell_requests).empty());

    core.frames_held = false;
    core.render_frame();
    EXPECT_EQ(testing::titles(core.shell_requests), std::vector<std::string>{"item0.png (1/120)"});
    core.render_frame();
    EXPECT_EQ(testing::titles(core.shell_requests).size(), 1u) << "one title a picture";
  }
}

// In Original, the Original refused for its size and the Fit picture kept for later may come in
// one drain or in two, either first: the refusal is shown whatever the order.
TEST(DrainInOriginal, AFailedOriginalStandsBesideAFitPictureInAnyOrder) {
  const struct {
    const char* what;
    bool original_first;
    bool one_drain;
  } orders[] = {
      {"Original first, one drain", true, true},
      {"Fit first, one drain", false, true},
      {"Original first, two drains", true, false},
      {"Fit first, two drains", false, false},
  };
  for (const auto& order : orders) {
    SCOPED_TRACE(order.what);
    testing::HandFedCore fed;
    fed.core().view.scale_mode = ViewScaleMode::Original;
    DecodeResult refused = result_for(fed.core(), 0, FitMode::Original, picture(1, 1));
    refused.image = std::unexpected(rk::decode::DecodeError::beyond_limits("too large"));
    std::vector<DecodeResult> answers;
    answers.push_back(std::move(refused));
    answers.push_back(fed.fit(0));
    if (!order.original_first) std::swap(answers[0], answers[1]);
    for (DecodeResult& answer : answers) {
      fed.add(std::move(answer));
      if (!order.one_drain) fed.core().drain_decode_results();
    }
    fed.core().drain_decode_results();
    EXPECT_TRUE(fed.core().failed_items.contains(0));
    EXPECT_EQ(fed.core().failure_texts[0], "too large");
  }
}

TEST_F(Drain, ARefusedUploadIsReportedAndUndone) {
  rig.host->refuse(RenderOp::UploadSlotStep);
  add(fit(0));
  core().drain_decode_results();
  EXPECT_NE(rig.diagnostics().find("[ring-desync] upload refused: slot "), std::string::npos);
  EXPECT_NE(rig.diagnostics().find(" item 0 — core/renderer ring capacities out of sync\n"),
            std::string::npos);
  EXPECT_FALSE(core().ring.bytes_of(0, FitMode::Fit).has_value());
  EXPECT_FALSE(core().displayed.has_value());
}

TEST_F(Drain, ARefusedUpgradeKeepsThePreview) {
  add(fit(2, true));
  core().drain_decode_results();
  const auto slot = core().ring.lookup(2, FitMode::Fit);
  ASSERT_TRUE(slot.has_value());
  rig.host->refuse(RenderOp::UploadSlotStep);
  add(fit(2));
  core().drain_decode_results();
  EXPECT_NE(
      rig.diagnostics().find("[ring-desync] upgrade upload refused: slot " + std::to_string(*slot) +
                             " item 2 — core/renderer ring capacities out of sync\n"),
      std::string::npos)
      << rig.diagnostics();
  EXPECT_TRUE(core().preview_resident.contains(2));
  EXPECT_EQ(core().ring.lookup(2, FitMode::Fit), slot);
}

// The ring entry changes while the renderer uploads (the two rings disagree): the slot is left
// as it is, reported, and nothing is shown.
TEST_F(Drain, AReservationGoneBeforeItIsMarkedResidentIsReported) {
  rig.host->during_next(RenderOp::UploadSlotStep,
                        [&] { testing::evict_reservations(core().ring); });
  add(fit(0));
  core().drain_decode_results();
  const auto upload = rig.host->last(RenderOp::UploadSlotStep);
  ASSERT_TRUE(upload.has_value());
  EXPECT_EQ(rig.diagnostics(), "[ring-desync] mark_resident refused a just-reserved slot " +
                                   std::to_string(upload->slot) + " item 0\n");
  EXPECT_FALSE(core().ring.lookup(0, FitMode::Fit).has_value());
  EXPECT_FALSE(core().displayed.has_value());
  EXPECT_EQ(rig.host->count(RenderOp::PresentSlot), 0u);
}

// A preview and the full Fit of the current item in one call: the preview lands fresh and is
// shown, the full image then goes over the same slot; the two uploads use up the call.
TEST_F(Drain, APreviewAndItsFullImageInOneCallBothLand) {
  add(fit(0, true));
  add(fit(0));
  add(fit(1));
  core().drain_decode_results();
  const auto uploads = uploaded_items(*rig.host);
  EXPECT_EQ(uploads, (std::vector<std::uint64_t>{0, 0}));
  const auto slot = core().ring.lookup(0, FitMode::Fit);
  ASSERT_TRUE(slot.has_value());
  for (const RenderCall& call : rig.host->calls()) {
    if (call.op == RenderOp::UploadSlotStep) {
      EXPECT_EQ(call.slot, *slot);
    }
  }
  EXPECT_FALSE(core().preview_resident.contains(0));
  EXPECT_EQ(rig.host->presented(), slot);
  ASSERT_EQ(core().pending_results.size(), 1u);
  EXPECT_EQ(core().pending_results.front().item, 1u);
}

TEST_F(Drain, WithoutARendererSlotsStillBecomeResident) {
  core().render_host.reset();
  rig.host = nullptr;
  add(fit(0));
  core().drain_decode_results();
  EXPECT_TRUE(core().ring.lookup(0, FitMode::Fit).has_value());
  EXPECT_EQ(core().displayed, 0u);
}

TEST(RingRebuild, KeepsTheMostWantedOriginals) {
  Settings settings;
  settings.full_res_radius = 1;
  CoreRig rig(testing::opened_items(testing::named_items(20, ".png"), 4), nullptr, settings);
  rig.open_window();
  auto& core = rig.core;
  for (const std::uint64_t item : {3, 4, 5, 9}) {
    core.pending_results.push_back(result_for(core, item, FitMode::Original, picture(64, 64)));
    core.pending_results.push_back(result_for(core, item, FitMode::Fit, picture(32, 32)));
    core.drain_decode_results();
    core.drain_decode_results();
  }
  ASSERT_TRUE(core.ring.lookup(9, FitMode::Original).has_value());
  const std::uint64_t epoch = core.epoch;
  core.pending_results.push_back(result_for(core, 6, FitMode::Fit, picture(32, 32)));
  rig.host->clear_calls();

  // The last plan ranks the items: their Originals stay in its order, and one it no longer
  // wants goes, however near the current item it lies.
  core.last_plan = {9, 5, 4};
  core.rebuild_ring(true);
  EXPECT_EQ(core.epoch, epoch + 1);
  EXPECT_EQ(core.displayed_rep, kDisplayedUnknown);
  EXPECT_EQ(core.ring.lookup(9, FitMode::Original), 0u);
  EXPECT_EQ(core.ring.lookup(5, FitMode::Original), 1u);
  EXPECT_EQ(core.ring.lookup(4, FitMode::Original), 2u);
  EXPECT_FALSE(core.ring.lookup(3, FitMode::Original).has_value());
  for (const std::uint64_t item : {3, 4, 5, 9}) {
    EXPECT_FALSE(core.ring.bytes_of(item, FitMode::Fit).has_value());
  }
  const auto remap = rig.host->last(RenderOp::RemapRing);
  ASSERT_TRUE(remap.has_value());
  EXPECT_EQ(remap->moves.size(), 3u);
  EXPECT_EQ(rig.host->slot_identity(0)->item, 9u);
  // A screen-sized result of the old epoch is dropped at once.
  EXPECT_TRUE(core.pending_results.empty());
}

}  // namespace
}  // namespace rk::app
