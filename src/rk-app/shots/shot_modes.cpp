/*
 * Runs the chosen screenshot mode and reports how it ended. One visit over the mode variant calls
 * the matching runner, whose result then decides the wording of the line, the stream it goes to
 * and the exit code. The wording is built apart from the printing, so it can be had without
 * running a mode.
 */
#include "rk-app/shots/shot_modes.h"

#include <fmt/format.h>

#include <cstdio>

#include "rk-app/shots/hud_gallery.h"
#include "rk-app/shots/panels_shot.h"
#include "rk-app/shots/settings_shot.h"
#include "rk-core/overloaded.h"
#include "rk-platform/product.h"

namespace rk::app {

namespace {

struct ModeWords {
  const char* wrote;   // "wrote {} → path"
  const char* failed;  // "{} failed: why"
};

ModeWords words_of(const ShotMode& mode) {
  // There is no catch-all handler, so a new kind of mode does not compile until it gets its words
  // here.
  return std::visit(rk::core::Overloaded{[](const HudGalleryOptions&) {
                                           return ModeWords{"HUD gallery", "HUD gallery"};
                                         },
                                         [](const ShotOptions&) {
                                           return ModeWords{"panels shot", "panels shot"};
                                         },
                                         [](const SettingsShotOptions&) {
                                           return ModeWords{"settings", "settings shot"};
                                         }},
                    mode);
}

// The result refers into the mode and must not outlive it. The lambda's explicit return type
// matters: plain deduction would copy the path and leave a dangling reference.
const std::filesystem::path& path_of(const ShotMode& mode) {
  return std::visit(
      [](const auto& options) -> const std::filesystem::path& { return options.path; }, mode);
}

}  // namespace

std::string shot_result_line(const ShotMode& mode, const std::expected<void, std::string>& result) {
  const ModeWords words = words_of(mode);
  if (result) {
    return fmt::format("{}: wrote {} \u2192 {}", rk::platform::kProductName, words.wrote,
                       path_of(mode).string());
  }
  return fmt::format("{}: {} failed: {}", rk::platform::kProductName, words.failed, result.error());
}

int run_shot_mode(const ShotMode& mode) {
  const std::expected<void, std::string> result =
      std::visit(rk::core::Overloaded{
                     [](const HudGalleryOptions& options) { return run_hud_gallery(options.path); },
                     [](const ShotOptions& options) { return run_panels_shot(options); },
                     [](const SettingsShotOptions& options) { return run_settings_shot(options); }},
                 mode);
  const std::string line = shot_result_line(mode, result);
  // Text already buffered for standard output goes out first, so it cannot appear after an error
  // line.
  std::fflush(stdout);
  fmt::print(result ? stdout : stderr, "{}\n", line);
  std::fflush(result ? stdout : stderr);
  return result ? 0 : 1;
}

}  // namespace rk::app
