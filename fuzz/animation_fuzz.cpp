// Fuzz target: animation decoding (GIF, APNG, animated WebP, AVIF image sequences): the kind
// sniffed, every frame decoded and composed. Control bit 0 fits the frames into a 64 x 48 box.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "fuzz_input.h"
#include "rk-decode/animation.h"
#include "rk-decode/avis_track.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  rk::fuzz::FuzzInput in(data, size);
  const std::uint8_t control = in.byte();
  std::optional<rk::decode::ImageSize> box;
  if (control & 1) box = rk::decode::ImageSize{64, 48};
  const auto bytes = in.rest();
  const std::atomic<bool> cancel{false};
  (void)rk::decode::animation_kind(bytes);
  (void)rk::decode::parse_avis_track(bytes);
  (void)rk::decode::decode_animation(bytes, box, cancel);
  return 0;
}
