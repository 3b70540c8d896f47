// Decode results whose upload goes on across frame ticks: the recording renderer takes a set
// number of steps for every upload in parts, so that each case shows what the engine does
// before the last step (nothing shown, keys acted on, nothing asked of the pool again) and when
// the picture is no longer wanted in its slot.

#include <gtest/gtest.h>

#include <algorithm>

#include "rk-app-core/engine/app_core_test_support.h"
#include "rk-app-core/engine/test_folder.h"

namespace rk::app {
namespace {

using testing::CoreRig;
using testing::picture;
using testing::RenderOp;
using testing::result_for;

struct UploadRig : testing::HandFedCore {
  DecodeResult original(std::uint64_t item) {
    return result_for(core(), item, FitMode::Original, picture(400, 300));
  }
  // The slot reserved for the key, while its upload goes on.
  std::optional<std::size_t> reserved_slot(std::uint64_t item, FitMode rep) const {
    const rk::core::PrefetchRing& ring = rig.core.ring;
    for (std::size_t slot = 0; slot < ring.slot_count(); ++slot) {
      const rk::core::RingEntry& entry = ring.entry(slot);
      if (entry.state == rk::core::EntryState::Reserved && entry.item == item &&
          entry.rep == rep) {
        return slot;
      }
    }
    return std::nullopt;
  }
  bool asked_of_pool(std::uint64_t item, FitMode rep) const {
    return std::ranges::any_of(rig.core.last_wanted, [&](const DecodeRequest& request) {
      return request.item == item && request.kind == DecodeKind::Image && request.rep() == rep;
    });
  }
  // Ticks until the key is resident; the number of ticks it took.
  int ticks_until_resident(std::uint64_t item, FitMode rep) {
    int ticks = 0;
    while (!core().ring.lookup(item, rep) && ticks < 1000) {
      core().tick();
      ++ticks;
    }
    return ticks;
  }
  // The item's picture started in `steps` parts: the slot reserved for it.
  std::optional<std::size_t> start_in_parts(std::uint64_t item, int steps) {
    rig.host->set_upload_steps(steps);
    add(fit(item));
    core().drain_decode_results();
    return reserved_slot(item, FitMode::Fit);
  }
};

TEST(SlotUploads, APictureInPartsIsShownOnlyAfterItsLastStepAndNotAskedForMeanwhile) {
  UploadRig f;
  const auto slot = f.start_in_parts(0, 40);
  ASSERT_TRUE(slot.has_value());
  EXPECT_EQ(f.core().slot_uploads.size(), 1u);
  EXPECT_FALSE(f.core().displayed.has_value());
  EXPECT_EQ(f.rig.host->count(RenderOp::PresentSlot), 0u);
  f.core().refresh_prefetch();
  EXPECT_FALSE(f.asked_of_pool(0, FitMode::Fit)) << "decoded again while its upload goes on";
  EXPECT_TRUE(f.core().engine_busy());

  // Each tick takes a share of the steps, and asks for the next one at once; the picture shows
  // with the last step.
  const std::size_t before = f.rig.host->count(RenderOp::UploadSlotStep);
  f.core().shell_requests.clear();
  f.core().tick();
  EXPECT_GT(f.rig.host->count(RenderOp::UploadSlotStep), before);
  EXPECT_LT(f.rig.host->count(RenderOp::UploadSlotStep), 40u);
  const auto* wake = std::get_if<shell::SetWakeDeadline>(&f.core().shell_requests.back());
  ASSERT_NE(wake, nullptr);
  EXPECT_EQ(wake->at, f.core().frame_time);
  EXPECT_FALSE(f.core().displayed.has_value());
  EXPECT_GE(f.ticks_until_resident(0, FitMode::Fit), 1);
  EXPECT_EQ(f.core().ring.lookup(0, FitMode::Fit), slot);
  EXPECT_EQ(f.rig.host->count(RenderOp::UploadSlotStep), 40u);
  EXPECT_EQ(f.rig.host->presented(), slot);
  EXPECT_EQ(f.core().displayed, 0u);
  EXPECT_TRUE(f.core().slot_uploads.empty());
  EXPECT_EQ(testing::titles(f.core().shell_requests).back(), "item0.png (1/100)");
}

// A picture ahead still going in, a key steps back to one resident behind, which shows at once;
// the upload goes on behind it, its picture still a neighbour.
TEST(SlotUploads, AKeyPressedDuringAnUploadIsActedOnBeforeTheUploadEnds) {
  UploadRig f;
  f.add(f.fit(0));
  f.add(f.fit(1));
  f.core().drain_decode_results();
  f.core().handle_event(event::KeyDown{.key = KeyCode::Space});
  ASSERT_EQ(f.core().displayed, 1u);
  f.rig.host->set_upload_steps(200);
  f.add(f.fit(2));
  f.core().drain_decode_results();
  f.core().tick();
  ASSERT_EQ(f.core().slot_uploads.size(), 1u);

  f.core().handle_event(event::KeyDown{.key = KeyCode::Backspace});
  f.core().tick();
  EXPECT_EQ(f.core().displayed, 0u);
  EXPECT_EQ(f.rig.host->presented(), f.core().ring.lookup(0, FitMode::Fit));
  ASSERT_EQ(f.core().slot_uploads.size(), 1u) << "the upload ended before the key was acted on";

  EXPECT_GE(f.ticks_until_resident(2, FitMode::Fit), 1);
  EXPECT_EQ(f.core().displayed, 0u);
  EXPECT_EQ(f.rig.host->presented(), f.core().ring.lookup(0, FitMode::Fit));
}

// While the sharp picture of the displayed preview goes in, the preview stays on screen; a
// second result for the same key waits for the first.
TEST(SlotUploads, APreviewStaysOnScreenUntilItsSharpPictureIsComplete) {
  UploadRig f;
  f.add(f.fit(0, true));
  f.core().drain_decode_results();
  const auto slot = f.core().ring.lookup(0, FitMode::Fit);
  ASSERT_TRUE(slot.has_value());
  ASSERT_EQ(f.rig.host->presented(), slot);
  f.rig.host->set_upload_steps(50);
  f.add(f.fit(0));
  f.core().drain_decode_results();
  ASSERT_EQ(f.core().slot_uploads.size(), 1u);
  EXPECT_TRUE(f.core().slot_uploads.front().upgrade);
  f.add(f.fit(0));
  const std::size_t presents = f.rig.host->count(RenderOp::PresentSlot);
  f.core().tick();
  EXPECT_EQ(f.core().pending_results.size(), 1u) << "the second result did not wait";
  EXPECT_TRUE(f.core().preview_resident.contains(0));
  EXPECT_EQ(f.rig.host->presented(), slot);
  EXPECT_EQ(f.rig.host->slot_identity(*slot)->item, 0u);

  while (!f.core().slot_uploads.empty()) f.core().tick();
  EXPECT_FALSE(f.core().preview_resident.contains(0));
  EXPECT_GT(f.rig.host->count(RenderOp::PresentSlot), presents);
  EXPECT_EQ(f.rig.host->last(RenderOp::PresentSlot)->slot, *slot);
  f.core().tick();
  EXPECT_TRUE(f.core().pending_results.empty());
  EXPECT_TRUE(f.core().slot_uploads.empty()) << "the duplicate went in again";
}

TEST(SlotUploads, ARefusalMidwayIsReportedAndGivesTheSlotBack) {
  UploadRig f;
  const auto slot = f.start_in_parts(0, 40);
  ASSERT_TRUE(slot.has_value());
  f.rig.host->refuse(RenderOp::UploadSlotStep);
  f.core().tick();
  EXPECT_NE(f.rig.diagnostics().find("[ring-desync] upload refused: slot " + std::to_string(*slot) +
                                   " item 0 — core/renderer ring capacities out of sync\n"),
            std::string::npos)
      << f.rig.diagnostics();
  EXPECT_TRUE(f.core().slot_uploads.empty());
  EXPECT_EQ(f.core().ring.entry(*slot).state, rk::core::EntryState::Empty);
  f.core().refresh_prefetch();
  EXPECT_TRUE(f.asked_of_pool(0, FitMode::Fit));
}

// What makes an unfinished upload unwanted: its item left the plan, its reservation went, the
// content changed; each time the renderer gives up its part and the pool may decode it again.
// A new ring gives up every upload too, and an Original, still current, lands again.
TEST(SlotUploads, AnUploadNoLongerWantedIsGivenUp) {
  struct Case {
    const char* what;
    void (*cause)(CoreRig&);
    bool renderer_told;  // drop_slot_upload; a new ring drops them itself
    bool lands_again;
  };
  const Case cases[] = {
      {"the item left the plan", [](CoreRig& rig) { rig.go_to(40); }, true, false},
      {"its reservation was evicted",
       [](CoreRig& rig) { testing::evict_reservations(rig.core.ring); }, true, false},
      {"the content changed", [](CoreRig& rig) { rig.core.invalidate_content(); }, false, false},
      {"the ring was rebuilt", [](CoreRig& rig) { rig.core.rebuild_ring(true); }, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UploadRig f;
    f.rig.host->set_upload_steps(100);
    f.add(f.original(0));
    f.core().drain_decode_results();
    const auto slot = f.reserved_slot(0, FitMode::Original);
    ASSERT_TRUE(slot.has_value());
    f.core().tick();
    ASSERT_EQ(f.core().slot_uploads.size(), 1u);

    c.cause(f.rig);
    f.rig.host->clear_calls();
    f.core().tick();
    EXPECT_EQ(f.rig.host->count(RenderOp::DropSlotUpload), c.renderer_told ? 1u : 0u);
    EXPECT_EQ(f.rig.host->unfinished_slot_uploads(), c.lands_again ? 1u : 0u);
    if (c.lands_again) {
      EXPECT_EQ(f.core().slot_uploads.size(), 1u);
      EXPECT_TRUE(f.reserved_slot(0, FitMode::Original).has_value());
    } else {
      EXPECT_TRUE(f.core().slot_uploads.empty());
      EXPECT_FALSE(f.reserved_slot(0, FitMode::Original).has_value());
      EXPECT_FALSE(f.core().ring.bytes_of(0, FitMode::Original).has_value());
    }
  }
}

// Decoded on this thread at its real size, a large picture goes in as the item's Original, in
// parts, instead of as the Single picture, whose upload would hold the loop; what is on screen
// stays until it is complete.
TEST(SlotUploads, ALargePictureLoadedOnThisThreadGoesInInParts) {
  testing::TestFolder dir;
  const auto paths = testing::generated_pngs(dir.path(), 2, 2800, 1600);
  CoreRig rig(testing::opened_paths(paths, dir.path()));
  rig.core.view.scale_mode = ViewScaleMode::Original;
  rig.open_window();
  rig.host->set_upload_steps(30);
  rig.core.shell_requests.clear();
  rig.core.load_current_sync();
  EXPECT_FALSE(rig.host->last(RenderOp::UploadImage).has_value());
  ASSERT_EQ(rig.core.slot_uploads.size(), 1u);
  EXPECT_EQ(rig.core.slot_uploads.front().identity.rep, FitMode::Original);
  EXPECT_FALSE(rig.core.displayed.has_value());
  while (!rig.core.slot_uploads.empty()) rig.core.tick();
  EXPECT_EQ(rig.core.displayed, 0u);
  EXPECT_EQ(rig.host->presented(), rig.core.ring.lookup(0, FitMode::Original));
  EXPECT_EQ(rig.host->last_slot_upload()->width, 2800u);
  EXPECT_EQ(testing::titles(rig.core.shell_requests).back(), "00.png (1/2)");
}

}  // namespace
}  // namespace rk::app
