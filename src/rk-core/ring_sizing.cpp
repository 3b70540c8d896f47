/*
 * Turns the viewport and displayed image into a frame size, that into a slot count, and that into
 * the plan's reach.
 */
#include "rk-core/ring_sizing.h"

#include <algorithm>

namespace rk::core {

std::uint64_t ring_frame_bytes(std::optional<PixelSize> viewport, bool fit_scale_mode,
                               std::optional<PixelSize> displayed_full_size) {
  // Widened before multiplying: 40000 x 40000 x 4 is 6.4 billion, beyond 32 bits.
  const std::uint64_t screen =
      viewport ? std::uint64_t{viewport->width} * viewport->height * 4 : std::uint64_t{4};
  if (fit_scale_mode && viewport) return std::max<std::uint64_t>(screen, 1);
  std::uint64_t frame = screen;
  if (displayed_full_size) {
    frame = std::max(frame,
                     std::uint64_t{displayed_full_size->width} * displayed_full_size->height * 4);
  }
  return std::max<std::uint64_t>(frame, 1);
}

std::size_t ring_slot_count(std::uint64_t frame_bytes) {
  const std::uint64_t fitting = kRingByteBudget / std::max<std::uint64_t>(frame_bytes, 1);
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(fitting, kMinRingSlots, kMaxRingSlots));
}

PlanReach plan_reach(std::size_t slots) {
  // Leaves out the current item's slot; zero is handled apart because the unsigned subtraction
  // would wrap. 45 slots give 44 free, 35 ahead and 9 behind.
  const std::uint64_t free_slots = slots == 0 ? 0 : slots - 1;
  const std::uint64_t ahead = free_slots * 4 / 5;
  return {ahead, free_slots - ahead};
}

}  // namespace rk::core
