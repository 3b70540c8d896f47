/*
 * Pins down how the recording render host answers, since other tests steer the engine through it.
 * A ring is reset to a size, slots are filled under an identity, and a present must name the
 * identity its slot holds. Calls are recorded with their arguments, refused ones included, while
 * refusals, render failures, derive answers and upload step counts are scripted beforehand. Each
 * test builds its own host because that state stays in it between calls.
 */
#include "rk-app-core/engine/recording_render_host.h"

#include <gtest/gtest.h>

namespace rk::app::testing {
namespace {

using rk::render::FitMode;
using rk::render::SlotIdentity;

const std::uint8_t kPixel[4] = {1, 2, 3, 255};

bool upload(RecordingRenderHost& host, std::size_t slot, const SlotIdentity& id) {
  return host.upload_slot(slot, kPixel, 1, 1, {}, false, 1.0f, false, id);
}

TEST(RecordingRenderHost, AnswersLikeARendererAndRecordsEveryCall) {
  RecordingRenderHost host;
  const SlotIdentity a{3, 1, FitMode::Fit};
  const SlotIdentity b{4, 1, FitMode::Original};
  EXPECT_FALSE(upload(host, 0, a)) << "no ring yet";
  host.reset_ring(4);
  EXPECT_TRUE(upload(host, 2, a));
  EXPECT_TRUE(upload(host, 3, b));
  EXPECT_FALSE(host.present_slot(2, b)) << "only for the identity the slot holds";
  EXPECT_TRUE(host.present_slot(2, a));
  EXPECT_EQ(host.presented(), 2u);
  // A remap carries the shown slot along; the first move into a slot wins.
  const std::pair<std::size_t, std::size_t> moves[] = {{3, 0}, {2, 1}, {2, 0}};
  // Slot 3 (b) moves to 0 and slot 2 (a) to 1; the third move finds slot 0 taken and loses. As a
  // was on display in slot 2, the presented slot becomes 1.
  EXPECT_EQ(host.remap_ring(2, moves), (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(host.presented(), 1u);
  EXPECT_EQ(host.slot_identity(0), b);
  EXPECT_TRUE(host.stash_fit(0, 1));
  EXPECT_FALSE(host.stash_fit(1, 0)) << "not the presented slot";
  EXPECT_TRUE(host.present_stash(0));
  EXPECT_FALSE(host.present_stash(1));
  // Three, not two: the upload refused before the ring existed is recorded as well.
  EXPECT_EQ(host.count(RenderOp::UploadSlot), 3u);
  EXPECT_EQ(host.last(RenderOp::PresentSlot)->identity, a);
  EXPECT_EQ(host.last(RenderOp::RemapRing)->moves.size(), 3u);
}

TEST(RecordingRenderHost, ScriptedRefusalsAndFailures) {
  RecordingRenderHost host;
  host.reset_ring(2);
  const SlotIdentity a{0, 1, FitMode::Fit};
  host.refuse(RenderOp::UploadSlot);
  EXPECT_FALSE(upload(host, 0, a));
  EXPECT_TRUE(upload(host, 0, a)) << "one refusal only";
  host.refuse(RenderOp::PresentSlot, 2);
  EXPECT_FALSE(host.present_slot(0, a));
  EXPECT_FALSE(host.present_slot(0, a));
  EXPECT_TRUE(host.present_slot(0, a));
  EXPECT_EQ(host.derive_fit(true, 0, 1, 1920, 1080, 3, -1, a), std::nullopt);
  host.set_derive_answer(rk::render::DerivedFit{100, 5, 5});
  EXPECT_EQ(host.derive_fit(true, 0, 1, 1920, 1080, 3, -1, a), (rk::render::DerivedFit{100, 5, 5}));
  host.refuse(RenderOp::Render);
  EXPECT_EQ(host.render(), false);
  // Unlike a refusal, which makes render() return false, this yields an error, and for one call
  // only.
  host.fail_next_render();
  EXPECT_EQ(host.render(), std::unexpected(rk::render::RenderError::OutOfMemory));
  EXPECT_EQ(host.render(), true);
}

// As the renderer: Partial until the set number of steps, the slot's picture on display kept
// meanwhile and another one given up; a new picture starts over, a drop or a new ring forgets.
TEST(RecordingRenderHost, UploadsInPartsTakeTheirStepsAndKeepWhatIsShown) {
  using rk::render::UploadProgress;
  RecordingRenderHost host;
  host.reset_ring(2);
  const SlotIdentity a{0, 1, FitMode::Fit};
  const SlotIdentity b{1, 1, FitMode::Fit};
  const SlotIdentity c{2, 1, FitMode::Fit};
  auto step = [&](std::size_t slot, const SlotIdentity& id) {
    return host.upload_slot_step(slot, kPixel, 1, 1, {}, false, 1.0f, false, id);
  };
  EXPECT_EQ(step(0, a), UploadProgress::Done) << "one step until set";
  // Gives slot 1 a finished picture that is not on display, the counterpart to slot 0 below.
  ASSERT_TRUE(upload(host, 1, c));
  ASSERT_TRUE(host.present_slot(0, a));
  host.set_upload_steps(3);
  EXPECT_EQ(step(0, b), UploadProgress::Partial);
  EXPECT_EQ(step(1, b), UploadProgress::Partial);
  EXPECT_EQ(host.slot_identity(0), a) << "the picture on display stays";
  EXPECT_EQ(host.slot_identity(1), std::nullopt) << "one off screen is given up";
  EXPECT_EQ(host.unfinished_slot_uploads(), 2u);
  // The one step b took in slot 0 does not count for c: with three steps set, c still needs
  // Partial, Partial, Done.
  EXPECT_EQ(step(0, c), UploadProgress::Partial) << "another picture starts over";
  EXPECT_EQ(step(0, c), UploadProgress::Partial);
  EXPECT_EQ(step(0, c), UploadProgress::Done);
  EXPECT_EQ(host.slot_identity(0), c);
  host.drop_slot_upload(1);
  EXPECT_EQ(host.unfinished_slot_uploads(), 0u);
  EXPECT_EQ(step(1, b), UploadProgress::Partial);
  // A refused step also discards the progress made so far, so the next step for b is a first one
  // again.
  host.refuse(RenderOp::UploadSlotStep);
  EXPECT_EQ(step(1, b), UploadProgress::Refused);
  EXPECT_EQ(host.unfinished_slot_uploads(), 0u);
  EXPECT_EQ(step(1, b), UploadProgress::Partial);
  host.reset_ring(2);
  EXPECT_EQ(host.unfinished_slot_uploads(), 0u);
  EXPECT_EQ(step(2, b), UploadProgress::Refused) << "beyond the ring";
  // Only the explicit drop is recorded; progress lost to a refusal or a new ring adds no call.
  EXPECT_EQ(host.count(RenderOp::DropSlotUpload), 1u);
}

}  // namespace
}  // namespace rk::app::testing
