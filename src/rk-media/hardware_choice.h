#pragma once
// Whether the video producer takes its hardware branch: planar NV12 / P010 frames for high
// pixel rates. There is no GPU decoder here, so the branch is served by FFmpeg's software
// decoding into the planar layouts; the rule that picks it, and RK_VIDEO_FORCE_HW, stay as the
// viewer knows them. Pure functions.

#include <cstdint>
#include <optional>
#include <string>

namespace rk::media {

enum class HardwareChoice : std::uint8_t { Automatic, Force, Forbid };

// RK_VIDEO_FORCE_HW: exactly "1" forces, exactly "0" forbids; anything else, a value that is
// not UTF-8 or no variable leaves the choice automatic.
HardwareChoice hardware_choice(const std::optional<std::string>& value);

// Automatic: width x height x fps >= 250,000,000, with fps 30 when the rate is unknown (0).
bool use_hardware_branch(HardwareChoice choice, std::uint32_t width, std::uint32_t height,
                         double frame_rate);

inline constexpr double kHardwarePixelRate = 250'000'000.0;

}  // namespace rk::media
