#pragma once
// What the machine allows a viewer, measured in the benchmark's run: libjpeg-turbo alone
// decoding one of the folder's JPEGs at full size and DCT-scaled to the window, the texture
// upload of each through the renderer's UploadRing (into a texture that exists, and into one
// made for it), one present of a cleared frame onto a window, and full-size decodes on all cores.
// The GPU work runs on the display server the viewers use, as theirs does.

#include <expected>
#include <string>
#include <vector>

namespace rk::bench {

struct Limits {
  int scaled_width = 0, scaled_height = 0;  // the DCT-scaled size chosen for the window
  double decode_full_ms = 0, decode_scaled_ms = 0;
  double upload_full_ms = 0, upload_scaled_ms = 0;              // into existing storage
  double fresh_upload_full_ms = 0, fresh_upload_scaled_ms = 0;  // a texture made for it
  double present_ms = 0;
  int cores = 0;
  double all_core_full_per_s = 0, all_core_scaled_per_s = 0;  // images per second
};

std::expected<Limits, std::string> measure_limits(const std::vector<std::uint8_t>& jpeg,
                                                  int window_width, int window_height);

}  // namespace rk::bench
