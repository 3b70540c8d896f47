#pragma once
// How many slots the prefetch ring gets for a viewport and how the plan spreads them: about
// 1.5 GB of decoded screens, never fewer than 4 slots or more than 64, four fifths of the free
// slots ahead in the direction of travel. Pure functions.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace rk::core {

inline constexpr std::uint64_t kRingByteBudget = 1'500'000'000;
inline constexpr std::size_t kMinRingSlots = 4;
inline constexpr std::size_t kMaxRingSlots = 64;

struct PixelSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The bytes one ring slot is sized for: the viewport's RGBA8 screen (4 bytes without a
// viewport); outside the fit scale mode, or without a viewport, the displayed image's full size
// when that is larger. At least 1.
std::uint64_t ring_frame_bytes(std::optional<PixelSize> viewport, bool fit_scale_mode,
                               std::optional<PixelSize> displayed_full_size);

// clamp(kRingByteBudget / frame_bytes, 4, 64).
std::size_t ring_slot_count(std::uint64_t frame_bytes);

// How far the prefetch plan reaches on each side of the current item.
struct PlanReach {
  std::uint64_t ahead = 0;
  std::uint64_t behind = 0;
  bool operator==(const PlanReach&) const = default;
};

// The reach before the ring is first sized.
inline constexpr PlanReach kInitialPlanReach{8, 2};

// ahead = floor((slots - 1) x 4 / 5), behind = the rest of slots - 1.
PlanReach plan_reach(std::size_t slots);

}  // namespace rk::core
