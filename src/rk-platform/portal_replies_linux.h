#pragma once
// The values of the desktop portal's replies, as the Linux backends read them from sd-bus
// messages: the appearance settings (color-scheme, accent-color) and the file chooser's
// Response signal, and the chosen files as paths (also zenity's answer). Internal to
// rk-platform; pure readers of the message they are given, which they leave read in part.

#include <systemd/sd-bus.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop_appearance.h"

namespace rk::platform {

// A uint32 0, 1 or 2 inside any number of variants (ReadOne's reply, or Read's with one variant
// more); none for anything else, or no message.
std::optional<ColorScheme> parse_color_scheme(sd_bus_message* message);

// (ddd) with every channel in 0..1 inside any number of variants; none otherwise ("no accent
// set"), or for no message.
std::optional<AccentColour> parse_accent(sd_bus_message* message);

// The Response signal of a file chooser request: the response code (0 chosen, 1 cancelled,
// anything else ended) and, with 0, the "uris" of the results vardict. A body that does not read
// as (u a{sv}), or "uris" that are not an array of strings, count as response 2.
struct PortalChoice {
  std::uint32_t response = 2;
  std::vector<std::string> uris;
};
PortalChoice read_portal_response(sd_bus_message* message);

// The local files among chosen URIs ("file:///..."), percent-decoded; others are left out.
std::vector<std::filesystem::path> chosen_paths(const std::vector<std::string>& uris);

// zenity's standard output: one path a line (LF or CR LF), empty lines left out.
std::vector<std::filesystem::path> zenity_paths(std::string_view output);

}  // namespace rk::platform
