/*
 * Turns the raw arguments into one screenshot mode or none. The switch kinds are searched in a
 * fixed order and the first kind found decides; its position then tells where to look for the
 * output path. The flags and the tab are searched over all arguments, independently of that
 * position.
 */
#include "rk-app/shots/shot_switches.h"

#include <algorithm>

namespace rk::app {

namespace {

// The index of the first argument that is the switch or starts with the switch and "=".
std::optional<std::size_t> find_switch(std::span<const std::string> args, std::string_view name) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // The character after the name must be '=', so "--hud-gallery-x" is no match although it
    // starts with the switch.
    if (arg == name ||
        (arg.starts_with(name) && arg.size() > name.size() && arg[name.size()] == '='))
      return i;
  }
  return std::nullopt;
}

std::filesystem::path output_path(std::span<const std::string> args, std::size_t at,
                                  std::string_view default_name) {
  const std::string& arg = args[at];
  // No switch name contains '=', so the first one ends the name: "--settings-shot=a=b.png" gives
  // "a=b.png".
  if (const auto equals = arg.find('='); equals != std::string::npos) return arg.substr(equals + 1);
  if (at + 1 < args.size()) {
    const std::string& next = args[at + 1];
    // The empty test comes first because front() needs at least one character.
    if (next.empty() || next.front() != '-') return next;
  }
  return std::string(default_name);
}

bool has_flag(std::span<const std::string> args, std::string_view flag) {
  return std::ranges::find(args, flag) != args.end();
}

// The rest of the first argument starting "--tab=".
std::optional<std::string> tab_value(std::span<const std::string> args) {
  constexpr std::string_view kTab = "--tab=";
  for (const std::string& arg : args) {
    if (arg.starts_with(kTab)) return arg.substr(kTab.size());
  }
  return std::nullopt;
}

std::uint8_t inspector_tab(const std::optional<std::string>& value) {
  // An absent value equals neither string and falls through to 0, like an unknown one.
  if (value == "text") return 1;
  if (value == "describe") return 2;
  return 0;
}

}  // namespace

std::optional<ShotMode> find_shot_mode(std::span<const std::string> args) {
  const bool dark = !has_flag(args, "--light");
  if (const auto at = find_switch(args, kHudGallerySwitch)) {
    return HudGalleryOptions{output_path(args, *at, "hud-gallery.png")};
  }
  // Reached only when no gallery switch was found, wherever the two stand.
  if (const auto at = find_switch(args, kPanelsShotSwitch)) {
    return ShotOptions{.path = output_path(args, *at, "panels-shot.png"),
                       .dark = dark,
                       .tab = inspector_tab(tab_value(args)),
                       .welcome = has_flag(args, "--welcome")};
  }
  if (const auto at = find_switch(args, kSettingsShotSwitch)) {
    return SettingsShotOptions{.path = output_path(args, *at, "settings-shot.png"),
                               .dark = dark,
                               .page = tab_value(args).value_or("general")};
  }
  return std::nullopt;
}

}  // namespace rk::app
