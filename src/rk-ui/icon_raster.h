#pragma once
// Rasterising an icon's SVG: white on transparent, px x px, premultiplied RGBA8.

#include <cstdint>
#include <string_view>
#include <vector>

namespace rk::ui {

// Every "currentColor" becomes white; the extent drawn is the union of the document area and
// the bounding box of its ink (nothing that overflows the view box is cut), scaled uniformly to
// fit px x px and centred. A document that does not parse or draws an empty extent gives a
// transparent image.
std::vector<std::uint8_t> rasterise_icon_svg(std::string_view svg, std::uint32_t px);

}  // namespace rk::ui
