/*
 * Turns an optional text into a three-way choice and applies it, falling back on the pixel rate
 * when the choice is automatic.
 */
#include "rk-media/hardware_choice.h"

#include "rk-platform/utf8_text.h"

namespace rk::media {

HardwareChoice hardware_choice(const std::optional<std::string>& value) {
  if (!value || !rk::platform::is_valid_utf8(*value)) return HardwareChoice::Automatic;
  if (*value == "1") return HardwareChoice::Force;
  if (*value == "0") return HardwareChoice::Forbid;
  return HardwareChoice::Automatic;
}

bool use_hardware_branch(HardwareChoice choice, std::uint32_t width, std::uint32_t height,
                         double frame_rate) {
  if (choice == HardwareChoice::Force) return true;
  if (choice == HardwareChoice::Forbid) return false;
  // A NaN rate also becomes 30. At 3840 x 2160, 30 fps gives 248,832,000, just under the limit.
  const double fps = frame_rate > 0 ? frame_rate : 30.0;
  return static_cast<double>(width) * static_cast<double>(height) * fps >= kHardwarePixelRate;
}

}  // namespace rk::media
