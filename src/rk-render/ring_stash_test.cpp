// The ring, the held texture and the stash driven through RenderHost sequences: which picture
// each frame shows, the refusal lines on stderr, and the picture surviving resets and remaps.
#include <gtest/gtest.h>

#include <functional>

#include "rk-render/render_test_support.h"
#include "rk-render/renderer.h"

namespace rk::render {
namespace {

using test::pixel_at;
using test::render_frame;
using test::solid_pixels;
using Rgba = std::array<std::uint8_t, 4>;

constexpr std::uint32_t kSize = 16;
// The colour of the picture the renderer is built with; seeing it in a frame means that no slot
// has been presented yet.
constexpr Rgba kStartup = {128, 128, 128, 255};
// Indexed by slot number, so fill() accepts slots 0 to 5 only. No entry equals the startup grey or
// the black background, which lets one pixel tell which picture was drawn.
constexpr Rgba kColours[] = {{255, 0, 0, 255},   {0, 255, 0, 255},   {0, 0, 255, 255},
                             {255, 255, 0, 255}, {0, 255, 255, 255}, {255, 0, 255, 255}};

// The defaults match what fill() uploads, so a test spells out only the part of the identity it
// wants to differ.
SlotIdentity id(std::uint64_t item, std::uint64_t gen = 1, FitMode rep = FitMode::Fit) {
  return {item, gen, rep};
}

// Gives each test its own renderer with a black background, an empty stash and the startup picture
// on screen. Tests call reset_ring() first to give the ring the capacity they need, then fill().
struct RingFixture {
  test::OffscreenRenderer r = [] {
    auto made =
        test::offscreen_renderer({.surface = {platform::TextureFormat::Rgba8Unorm, kSize, kSize}},
                                 test::solid_image(4, 4, kStartup));
    made->set_background(0, 0, 0);
    return made;
  }();

  // Slot `slot` holds item `slot` in colour kColours[slot], square, so that it fills the frame.
  void fill(std::size_t slot, std::uint64_t gen = 1) {
    // A failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_TRUE(r->upload_slot(slot, solid_pixels(8, 8, kColours[slot]), 8, 8, {}, false, 1.0f,
                               false, id(slot, gen)));
  }
  // Draws a new frame on every call, so the result reflects the renderer's state now and not an
  // earlier frame.
  Rgba shown() { return pixel_at(render_frame(*r), kSize, kSize / 2, kSize / 2); }
};

// Captures must not nest: googletest allows one stderr capture at a time, so a step must not call
// stderr_of itself.
std::string stderr_of(const std::function<void()>& step) {
  ::testing::internal::CaptureStderr();
  step();
  return ::testing::internal::GetCapturedStderr();
}

TEST(RingStash, PresentSlotShowsOnlyTheExpectedOccupant) {
  RingFixture f;
  f.r->reset_ring(4);
  f.fill(1, 3);
  f.fill(2);

  // An empty slot and a slot beyond the ring: refused without a line.
  EXPECT_EQ(stderr_of([&] { EXPECT_FALSE(f.r->present_slot(0, id(0))); }), "");
  EXPECT_EQ(stderr_of([&] { EXPECT_FALSE(f.r->present_slot(9, id(9))); }), "");
  // Same item and rep, older content generation: the wrong occupant.
  EXPECT_EQ(stderr_of([&] { EXPECT_FALSE(f.r->present_slot(1, id(1, 2))); }),
            "[rk-render] present_slot(1) REFUSED \u2014 wrong occupant: slot holds SlotIdentity "
            "{ item: 1, content_gen: 3, rep: Fit }, core expected SlotIdentity { item: 1, "
            "content_gen: 2, rep: Fit }\n");
  EXPECT_TRUE(f.r->ring_slot(1)) << "a refusal keeps the slot's texture";
  // present_slot returns before it touches the held texture or the display source, so a refusal
  // leaves the screen as it was.
  EXPECT_EQ(f.shown(), kStartup);
  // Item and generation match here; the differing rep alone is enough to refuse.
  EXPECT_FALSE(f.r->present_slot(1, id(1, 3, FitMode::Original)));

  // Blanked first, so that the checks below prove that presenting a slot also ends the blank
  // state.
  f.r->show_blank();
  ASSERT_TRUE(f.r->present_slot(1, id(1, 3)));
  EXPECT_EQ(f.r->display_source(), std::optional<std::size_t>(1));
  EXPECT_FALSE(f.r->blank());
  EXPECT_EQ(f.r->image_size(), (std::pair<std::uint32_t, std::uint32_t>{8, 8}));
  EXPECT_EQ(f.shown(), kColours[1]);

  // show_blank keeps the ring: presenting again needs no upload.
  f.r->show_blank();
  EXPECT_EQ(f.shown(), (Rgba{0, 0, 0, 255}));
  ASSERT_TRUE(f.r->present_slot(2, id(2)));
  EXPECT_EQ(f.shown(), kColours[2]);
}

TEST(RingStash, TheSlotPeakSetsTheToneCurve) {
  RingFixture f;
  f.r->reset_ring(2);
  ASSERT_TRUE(
      f.r->upload_slot(0, solid_pixels(4, 4, kColours[0]), 4, 4, {}, false, 3.0f, false, id(0)));
  ASSERT_TRUE(f.r->present_slot(0, id(0)));
  // The 3.0 passed at upload returns as the first parameter, because presenting a slot rewrites
  // the present record from that texture's peak.
  EXPECT_EQ(f.r->present_record().params, (std::array<float, 4>{3, 0, 0, 0}));
}

TEST(RingStash, ResetKeepsThePictureOnScreenAsHeld) {
  RingFixture f;
  f.r->reset_ring(5);
  f.fill(3);
  ASSERT_TRUE(f.r->present_slot(3, id(3)));
  // Taken before the reset empties the slot, so that the comparison with held() shows the very
  // same texture was kept.
  const auto shown_texture = f.r->ring_slot(3);
  const QuadVertices quad = f.r->image_quad_vertices();

  f.r->reset_ring(2);
  EXPECT_EQ(f.r->held(), shown_texture);
  EXPECT_FALSE(f.r->display_source());
  EXPECT_EQ(f.r->picture_source(), SlotRep::Held);
  EXPECT_EQ(f.r->image_quad_vertices(), quad) << "the same place";
  EXPECT_EQ(f.shown(), kColours[3]);
  EXPECT_FALSE(f.r->present_slot(3, id(3))) << "the new ring is empty";

  // Nothing is displayed from the ring by now, so this second reset leaves the held texture alone,
  // even with a capacity of 0.
  f.r->reset_ring(0);
  EXPECT_EQ(f.r->ring_capacity(), 0u);
  EXPECT_EQ(f.shown(), kColours[3]);
}

TEST(RingStash, RemapMovesTexturesFirstMoveWins) {
  RingFixture f;
  f.r->reset_ring(6);
  for (std::size_t slot : {1, 2, 3, 4}) f.fill(slot);
  const auto slot2 = f.r->ring_slot(2);
  // In order: 2 to 0 is done; 3 to 0 finds its target taken; 9 is outside the old ring of six; 7
  // is outside the new ring of four; 1 to 2 is done; the second move of 1 finds its source already
  // empty. That leaves slots 0 and 2 filled.
  const std::vector<std::pair<std::size_t, std::size_t>> moves = {{2, 0}, {3, 0}, {9, 1},
                                                                  {4, 7}, {1, 2}, {1, 3}};
  std::vector<std::size_t> filled;
  EXPECT_EQ(stderr_of([&] { filled = f.r->remap_ring(4, moves); }), "") << "skips are silent";
  EXPECT_EQ(filled, (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(f.r->ring_capacity(), 4u);
  EXPECT_EQ(f.r->ring_slot(0), slot2);
  EXPECT_EQ(f.r->ring_slot(2)->identity, id(1));
  EXPECT_FALSE(f.r->ring_slot(1));
  EXPECT_FALSE(f.r->ring_slot(3)) << "old slot 1 was moved already";
}

TEST(RingStash, RemapKeepsAnUnmovedDisplayedPictureAsHeld) {
  RingFixture f;
  f.r->reset_ring(4);
  f.fill(1);
  f.fill(2);
  ASSERT_TRUE(f.r->present_slot(1, id(1)));
  // Only slot 2 moves. Slot 1 is the displayed one and gets no place in the new ring, so its
  // texture becomes the held one.
  const std::vector<std::pair<std::size_t, std::size_t>> moves = {{2, 0}};
  EXPECT_EQ(f.r->remap_ring(4, moves), (std::vector<std::size_t>{0}));
  EXPECT_FALSE(f.r->display_source());
  EXPECT_EQ(f.r->picture_source(), SlotRep::Held);
  EXPECT_EQ(f.shown(), kColours[1]);
}

TEST(RingStash, RemapThatMovesTheDisplayedSlotFollowsIt) {
  // The shown picture must not fall back to a stale Single picture.
  RingFixture f;
  f.r->reset_ring(4);
  f.fill(3);
  ASSERT_TRUE(f.r->present_slot(3, id(3)));
  // The new ring has two slots, so the old index 3 would be out of range; the display source has
  // to be rewritten to 1 along with the move.
  const std::vector<std::pair<std::size_t, std::size_t>> moves = {{3, 1}};
  EXPECT_EQ(f.r->remap_ring(2, moves), (std::vector<std::size_t>{1}));
  EXPECT_EQ(f.r->display_source(), std::optional<std::size_t>(1));
  EXPECT_EQ(f.r->picture_source(), SlotRep::RingSlot);
  EXPECT_FALSE(f.r->held());
  EXPECT_EQ(f.shown(), kColours[3]);
  // The identity travels with the texture: slot 1 now answers to item 3, not item 1.
  EXPECT_TRUE(f.r->present_slot(1, id(3))) << "ready for present_slot in its new place";
}

TEST(RingStash, StashKeepsAPresentedTextureAcrossRingChanges) {
  RingFixture f;
  f.r->reset_ring(6);
  f.fill(2);
  f.fill(5);
  ASSERT_TRUE(f.r->present_slot(2, id(2)));

  // Slot 5 is filled, but stash_fit accepts only the slot on display, and that is slot 2.
  EXPECT_EQ(stderr_of([&] { EXPECT_FALSE(f.r->stash_fit(0, 5)); }),
            "[rk-render] stash_fit refused: ring slot 5 is not presented (present_idx=Some(2))\n");
  // The stash index is checked before anything is printed. Index 1 gets past that check below and
  // 2 does not, so the stash has two entries.
  EXPECT_EQ(stderr_of([&] { EXPECT_FALSE(f.r->stash_fit(2, 2)); }), "") << "no stash 2";
  ASSERT_TRUE(f.r->stash_fit(0, 2));
  EXPECT_EQ(f.r->stash_entry(0), f.r->ring_slot(2)) << "the ring keeps it too";

  // Blanking clears the display source, so even the slot shown a moment ago can no longer be
  // stashed.
  f.r->show_blank();
  EXPECT_EQ(stderr_of([&] { EXPECT_FALSE(f.r->stash_fit(1, 2)); }),
            "[rk-render] stash_fit refused: ring slot 2 is not presented (present_idx=None)\n");

  const std::vector<std::pair<std::size_t, std::size_t>> none;
  // With no moves and nothing displayed, the remap drops the ring's textures without holding any,
  // so the picture presented next can come only from the stash.
  f.r->remap_ring(3, none);
  f.r->reset_ring(3);
  ASSERT_TRUE(f.r->present_stash(0));
  EXPECT_FALSE(f.r->blank());
  EXPECT_EQ(f.r->held(), f.r->stash_entry(0));
  EXPECT_FALSE(f.r->display_source());
  EXPECT_EQ(f.shown(), kColours[2]);

  // An index past the end is ignored.
  f.r->drop_stash(5);
  EXPECT_FALSE(f.r->present_stash(2));
  EXPECT_FALSE(f.r->present_stash(1));
  // The held texture shares ownership with the stash entry, so the picture outlives the entry, and
  // the failed present_stash calls do not disturb it.
  f.r->drop_stash(0);
  EXPECT_FALSE(f.r->present_stash(0));
  EXPECT_EQ(f.shown(), kColours[2]) << "dropping the entry leaves the held picture";
}

TEST(RingStash, StashFitOfAnEmptiedPresentedSlotIsRefused) {
  // A presented slot that a remap emptied no longer counts: display_source is cleared, and a
  // slot index beyond the ring is refused as not presented.
  RingFixture f;
  f.r->reset_ring(2);
  f.fill(1);
  ASSERT_TRUE(f.r->present_slot(1, id(1)));
  const std::vector<std::pair<std::size_t, std::size_t>> none;
  // The displayed texture leaves the ring to be held, so stash_fit stops at its presented check
  // and never reaches the one for an empty slot.
  f.r->remap_ring(2, none);
  EXPECT_EQ(stderr_of([&] { EXPECT_FALSE(f.r->stash_fit(0, 1)); }),
            "[rk-render] stash_fit refused: ring slot 1 is not presented (present_idx=None)\n");
}

}  // namespace
}  // namespace rk::render
