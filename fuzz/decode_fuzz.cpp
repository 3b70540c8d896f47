// Fuzz target: the decode entry, as the viewer calls it for a file's bytes. The first byte
// routes the rest: by sniffing alone (every format the registry knows, its fallbacks and the
// HEIF road), or by a name whose extension takes the TGA, SVG / SVGZ or camera RAW road. A
// decoded image then yields its thumbnail, and a JPEG's header its full size and scan count.
//
// Control bits 0-1: the road (sniffed, "a.tga", "a.svg", "a.dng"); bit 2: an embedded preview
// is accepted; bit 3: the image is fitted into a 64 x 48 box.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "fuzz_input.h"
#include "rk-decode/decode_entry.h"
#include "rk-decode/jpeg_dimensions.h"
#include "rk-decode/thumbnail.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  rk::fuzz::FuzzInput in(data, size);
  const std::uint8_t control = in.byte();
  constexpr std::string_view kNames[] = {"", "a.tga", "a.svg", "a.dng"};
  const bool allow_preview = control & 4;
  std::optional<rk::decode::ImageSize> box;
  if (control & 8) box = rk::decode::ImageSize{64, 48};

  const auto bytes = in.rest();
  const std::string_view name = kNames[control & 3];
  auto image = name.empty() ? rk::decode::decode_bytes(bytes, box, allow_preview)
                            : rk::decode::decode_image(name, bytes, box, allow_preview);
  if (image) (void)rk::decode::derive_thumbnail(std::move(*image), 32);
  if (name.empty()) {
    (void)rk::decode::jpeg_dimensions(bytes);
    (void)rk::decode::jpeg_scan_count(bytes);
  }
  return 0;
}
