#pragma once
// Installed fonts, found by family through fontconfig.
//
// Any thread; fontconfig's configuration is loaded once, on first use.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace rk::platform {

enum class FontWeight : std::uint8_t { Regular, Bold };

// The file holding face 0 of an installed font of exactly this family (compared without regard
// to case) in this weight and upright; none when no such font is installed (fontconfig's nearest
// substitute of another family does not count).
std::optional<std::filesystem::path> installed_font_file(std::string_view family,
                                                         FontWeight weight);

}  // namespace rk::platform
