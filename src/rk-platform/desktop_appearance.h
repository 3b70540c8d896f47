#pragma once
// The desktop's light / dark preference and accent colour, from the XDG desktop portal's
// appearance settings (org.freedesktop.portal.Settings, namespace org.freedesktop.appearance:
// color-scheme and accent-color) on the session bus.
//
//   DesktopAppearance now = read_desktop_appearance();
//   if (now.accent) ... else the built-in fallback accent
//   AppearanceWatcher watcher;  watcher.start([] { set the changed flag; wake the loop; });
//
// Without a portal, or with a portal that does not know a setting, that setting is none: the
// caller then uses its own default. read_desktop_appearance runs on the caller's thread and
// blocks for at most the call timeout. The watcher's thread "rk-appearance" only calls the
// callback when the portal announces a change of either setting; the caller reads anew.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace rk::platform {

enum class ColorScheme {
  NoPreference,  // the portal's 0
  PreferDark,    // 1
  PreferLight,   // 2
};

struct AccentColour {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const AccentColour&) const = default;
};

struct DesktopAppearance {
  std::optional<ColorScheme> color_scheme;
  std::optional<AccentColour> accent;
};

struct AppearanceOptions {
  std::string bus_address;  // empty: the user's session bus
  std::chrono::milliseconds call_timeout{1000};
};

DesktopAppearance read_desktop_appearance(const AppearanceOptions& options = {});

class AppearanceWatcher {
 public:
  explicit AppearanceWatcher(AppearanceOptions options = {});
  ~AppearanceWatcher();  // stops and joins the thread
  AppearanceWatcher(const AppearanceWatcher&) = delete;
  AppearanceWatcher& operator=(const AppearanceWatcher&) = delete;

  // Subscribes to the portal's SettingChanged signal and starts the thread; false when there is
  // no session bus (changes then go unnoticed). The subscription is in place when it returns.
  bool start(std::function<void()> changed);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace rk::platform
