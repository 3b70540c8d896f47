#pragma once
// The screenshot switches: which offline mode the command line asks for, with its options. main
// looks for them before the command line is parsed; a normal launch finds none.
//
//   if (auto mode = find_shot_mode(args)) return run_shot_mode(*mode);
//
// Three kinds, tried in this order whatever the order of the arguments: "--hud-gallery",
// "--panels-shot" and "--settings-shot", each alone or followed by "=" and the output path.
// Pure: reads nothing but the arguments.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <variant>

namespace rk::app {

inline constexpr std::string_view kHudGallerySwitch = "--hud-gallery";
inline constexpr std::string_view kPanelsShotSwitch = "--panels-shot";
inline constexpr std::string_view kSettingsShotSwitch = "--settings-shot";

// The HUD components gallery: the dark sheet's path (the light one goes beside it).
struct HudGalleryOptions {
  std::filesystem::path path;
  bool operator==(const HudGalleryOptions&) const = default;
};

// The main window's panels over the demo scene.
struct ShotOptions {
  std::filesystem::path path;
  bool dark = true;
  std::uint8_t tab = 0;  // the inspector's page: 0 details, 1 text, 2 describe
  bool welcome = false;  // the open screen of an empty window
  bool operator==(const ShotOptions&) const = default;
};

// One page of the settings window.
struct SettingsShotOptions {
  std::filesystem::path path;
  bool dark = true;
  std::string page = "general";
  bool operator==(const SettingsShotOptions&) const = default;
};

using ShotMode = std::variant<HudGalleryOptions, ShotOptions, SettingsShotOptions>;

// The mode of the first switch kind present, or none. The output path: the text after the
// switch's first "=" (possibly empty); for the bare switch the next argument when it is empty or
// does not start with '-'; otherwise the mode's default file in the working folder. "--light"
// and "--welcome" count only as whole arguments; the first argument starting "--tab=" names the
// inspector page ("text", "describe", anything else details) or the settings page.
std::optional<ShotMode> find_shot_mode(std::span<const std::string> args);

}  // namespace rk::app
