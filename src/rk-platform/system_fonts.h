#pragma once
// Installed fonts, found by family through fontconfig.
//
// Any thread; fontconfig's configuration is loaded once, on first use.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace rk::platform {

enum class FontWeight : std::uint8_t { Regular, Semibold, Bold };

// The file holding face 0 of an installed font of exactly this family (compared without regard
// to case) in this weight (Bold: semibold or heavier; Semibold: from semibold up to, not
// including, bold) and upright; none when no such font is installed (fontconfig's nearest
// substitute of another family does not count).
std::optional<std::filesystem::path> installed_font_file(std::string_view family,
                                                         FontWeight weight);

// The installed family that fontconfig's configuration gives for a family name or a generic one
// ("sans-serif" is DejaVu Sans on a plain Debian system); none when no font is installed.
std::optional<std::string> resolved_font_family(std::string_view family);

}  // namespace rk::platform
