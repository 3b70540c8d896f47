#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstring>
#include <utility>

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
// ReadOne (portal version 2 on), else the older Read, whose value comes wrapped in one more
// variant.
constexpr const char* kReadMethods[] = {"ReadOne", "Read"};
// sd-bus's "no timeout": a reading waits for the portal's answer, however late.
constexpr std::uint64_t kNoTimeout = UINT64_MAX;
// The connection's own default for method calls; every call here sets kNoTimeout instead.
constexpr std::chrono::milliseconds kBusDefaultTimeout{25'000};

}  // namespace

// Everything here but the thread's start and stop is used by the "rk-appearance" thread alone.
struct AppearanceWatcher::State {
  // One setting's part of a reading: its key, the method asked, whether it has been answered.
  struct SettingRead {
    State* state = nullptr;
    const char* key = nullptr;
    std::size_t method = 0;
    bool answered = true;
  };

  AppearanceOptions options;
  int stop_fd = -1;
  Reading report;
  SettingRead scheme{this, "color-scheme"};
  SettingRead accent{this, "accent-color"};
  DesktopAppearance reading;   // what the reading under way has gathered
  bool reading_again = false;  // a change was announced while a reading was under way
  std::optional<Thread> thread;
  // Last, so that it goes first: its pending calls point at the settings above.
  dbus::Bus bus;

  bool reading_under_way() const { return !scheme.answered || !accent.answered; }

  // Asks for both settings, or, while a reading is under way, for another one after it.
  void read() {
    if (reading_under_way()) {
      reading_again = true;
      return;
    }
    reading = {};
    for (SettingRead* setting : {&scheme, &accent}) {
      setting->method = 0;
      setting->answered = false;
    }
    ask(scheme);
    ask(accent);
  }

  void ask(SettingRead& setting) {
    sd_bus_message* raw = nullptr;
    int rc = sd_bus_message_new_method_call(bus.get(), &raw, kPortal, kPortalPath, kSettings,
                                            kReadMethods[setting.method]);
    const dbus::Message call(raw);
    if (rc >= 0) rc = sd_bus_message_append(call.get(), "ss", kAppearance, setting.key);
    if (rc >= 0) {
      rc =
          sd_bus_call_async(bus.get(), nullptr, call.get(), &State::on_reply, &setting, kNoTimeout);
    }
    if (rc < 0) answered(setting, nullptr);
  }

  static int on_reply(sd_bus_message* reply, void* userdata, sd_bus_error*) {
    SettingRead& setting = *static_cast<SettingRead*>(userdata);
    const sd_bus_error* error = sd_bus_message_get_error(reply);
    if (error && sd_bus_error_has_name(error, SD_BUS_ERROR_UNKNOWN_METHOD) &&
        setting.method + 1 < std::size(kReadMethods)) {
      ++setting.method;
      setting.state->ask(setting);
      return 0;
    }
    // Any other error: no portal, or a setting it does not know.
    setting.state->answered(setting, error ? nullptr : reply);
    return 0;
  }

  void answered(SettingRead& setting, sd_bus_message* reply) {
    if (&setting == &scheme) {
      reading.color_scheme = parse_color_scheme(reply);
    } else {
      reading.accent = parse_accent(reply);
    }
    setting.answered = true;
    if (reading_under_way()) return;
    report(reading);
    if (std::exchange(reading_again, false)) read();
  }

  static int on_setting_changed(sd_bus_message* message, void* self, sd_bus_error*) {
    const char* space = nullptr;
    const char* key = nullptr;
    if (sd_bus_message_read(message, "ss", &space, &key) < 0 || !space || !key) return 0;
    if (std::strcmp(space, kAppearance) == 0 &&
        (std::strcmp(key, "color-scheme") == 0 || std::strcmp(key, "accent-color") == 0)) {
      static_cast<State*>(self)->read();
    }
    return 0;
  }

  void run() {
    read();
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

bool AppearanceWatcher::start(Reading reading) {
  if (state_->thread) return true;
  auto bus = dbus::open_session_bus(state_->options.bus_address, kBusDefaultTimeout);
  if (!bus) return false;
  state_->bus = std::move(*bus);
  state_->report = std::move(reading);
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
