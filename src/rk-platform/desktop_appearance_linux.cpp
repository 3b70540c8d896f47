#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstring>

#include "desktop_appearance.h"
#include "portal_replies_linux.h"
#include "session_bus_linux.h"
#include "thread.h"

namespace rk::platform {

namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";
constexpr const char* kAppearance = "org.freedesktop.appearance";

// The reply of ReadOne (portal version 2 on), or of the older Read, whose value comes wrapped
// in one more variant.
dbus::Message read_setting(sd_bus* bus, const char* key) {
  for (const char* method : {"ReadOne", "Read"}) {
    dbus::CallError error;
    sd_bus_message* reply = nullptr;
    const int rc = sd_bus_call_method(bus, kPortal, kPortalPath, kSettings, method, error.get(),
                                      &reply, "ss", kAppearance, key);
    if (rc >= 0) return dbus::Message(reply);
    sd_bus_message_unref(reply);
    if (!error.has_name(SD_BUS_ERROR_UNKNOWN_METHOD)) break;  // no portal, or no such setting
  }
  return nullptr;
}

}  // namespace

DesktopAppearance read_desktop_appearance(const AppearanceOptions& options) {
  DesktopAppearance appearance;
  auto bus = dbus::open_session_bus(options.bus_address, options.call_timeout);
  if (!bus) return appearance;
  appearance.color_scheme = parse_color_scheme(read_setting(bus->get(), "color-scheme").get());
  appearance.accent = parse_accent(read_setting(bus->get(), "accent-color").get());
  return appearance;
}

// ---- the watcher ----

struct AppearanceWatcher::State {
  AppearanceOptions options;
  dbus::Bus bus;
  int stop_fd = -1;
  std::function<void()> changed;
  std::optional<Thread> thread;

  static int on_setting_changed(sd_bus_message* message, void* self, sd_bus_error*) {
    const char* space = nullptr;
    const char* key = nullptr;
    if (sd_bus_message_read(message, "ss", &space, &key) < 0 || !space || !key) return 0;
    if (std::strcmp(space, kAppearance) == 0 &&
        (std::strcmp(key, "color-scheme") == 0 || std::strcmp(key, "accent-color") == 0)) {
      static_cast<State*>(self)->changed();
    }
    return 0;
  }

  void run() {
    while (true) {
      while (sd_bus_process(bus.get(), nullptr) > 0) {
      }
      std::uint64_t timeout_usec = UINT64_MAX;
      sd_bus_get_timeout(bus.get(), &timeout_usec);
      const int events = sd_bus_get_events(bus.get());
      pollfd polled[2] = {
          {stop_fd, POLLIN, 0},
          {sd_bus_get_fd(bus.get()), static_cast<short>(events < 0 ? 0 : events), 0}};
      int timeout_ms = -1;
      if (timeout_usec != UINT64_MAX) {
        // sd-bus gives an absolute CLOCK_MONOTONIC time.
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const std::uint64_t now_usec =
            static_cast<std::uint64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
        timeout_ms = timeout_usec <= now_usec
                         ? 0
                         : static_cast<int>(std::min<std::uint64_t>(
                               (timeout_usec - now_usec + 999) / 1000, 60'000));
      }
      if (::poll(polled, 2, timeout_ms) < 0 && errno != EINTR) return;
      if (polled[0].revents != 0) return;
      if (polled[1].revents & (POLLHUP | POLLERR)) {
        sd_bus_process(bus.get(), nullptr);
        if (!sd_bus_is_open(bus.get())) return;  // the bus went away
      }
    }
  }
};

AppearanceWatcher::AppearanceWatcher(AppearanceOptions options)
    : state_(std::make_unique<State>()) {
  state_->options = std::move(options);
}

AppearanceWatcher::~AppearanceWatcher() {
  if (state_->thread) {
    const std::uint64_t one = 1;
    (void)!::write(state_->stop_fd, &one, sizeof one);
    state_->thread->join();
  }
  if (state_->stop_fd >= 0) ::close(state_->stop_fd);
}

bool AppearanceWatcher::start(std::function<void()> changed) {
  if (state_->thread) return true;
  auto bus = dbus::open_session_bus(state_->options.bus_address, state_->options.call_timeout);
  if (!bus) return false;
  state_->bus = std::move(*bus);
  state_->changed = std::move(changed);
  if (sd_bus_match_signal(state_->bus.get(), nullptr, kPortal, kPortalPath, kSettings,
                          "SettingChanged", &State::on_setting_changed, state_.get()) < 0) {
    return false;
  }
  state_->stop_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (state_->stop_fd < 0) return false;
  State* state = state_.get();
  state_->thread.emplace(spawn_thread({"rk-appearance"}, [state] { state->run(); }));
  return true;
}

}  // namespace rk::platform
