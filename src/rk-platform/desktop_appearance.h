#pragma once
// The desktop's light / dark preference and accent colour, from the XDG desktop portal's
// appearance settings (org.freedesktop.portal.Settings, namespace org.freedesktop.appearance:
// color-scheme and accent-color) on the session bus, read and watched on a thread of their own.
//
//   AppearanceWatcher watcher;
//   watcher.start([](const DesktopAppearance& now) { hand it to the loop; wake the loop; });
//
// The thread "rk-appearance" reads both settings as soon as it starts, and again after each
// SettingChanged signal of either; every reading it completes goes to the callback, on that
// thread. The portal may take as long as it likes to answer (one still starting, or hung): no
// other thread waits for it, and neither does the watcher's end. Without a portal, or with a
// portal that does not know a setting, that setting is none: the caller uses its own default.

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
  bool operator==(const DesktopAppearance&) const = default;
};

struct AppearanceOptions {
  std::string bus_address;  // empty: the user's session bus
};

class AppearanceWatcher {
 public:
  using Reading = std::function<void(const DesktopAppearance&)>;

  explicit AppearanceWatcher(AppearanceOptions options = {});
  ~AppearanceWatcher();  // stops and joins the thread, whatever the portal still owes it
  AppearanceWatcher(const AppearanceWatcher&) = delete;
  AppearanceWatcher& operator=(const AppearanceWatcher&) = delete;

  // Subscribes to the portal's SettingChanged signal and starts the thread, which then makes
  // its first reading; false when there is no session bus (nothing is then ever read). The
  // subscription is in place when it returns. A change announced while a reading is under way
  // is read once that reading is complete.
  bool start(Reading reading);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace rk::platform
