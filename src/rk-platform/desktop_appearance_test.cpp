#include "rk-platform/desktop_appearance.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "rk-platform/test_session_bus.h"

namespace rk::platform {
namespace {

using testing::FakeBusService;
using testing::PrivateSessionBus;
using testing::ScratchFolder;

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalObject = "/org/freedesktop/portal/desktop";

// The appearance settings a fake portal holds: a colour scheme and an accent as the portal
// sends them (any doubles, so that out-of-range values can be offered).
struct PortalSettings {
  std::optional<std::uint32_t> color_scheme;
  std::optional<std::array<double, 3>> accent;
};

// Appends the setting's value to reply; false when the portal does not know it.
bool append_value(sd_bus_message* reply, const PortalSettings& settings, const char* key) {
  if (std::strcmp(key, "color-scheme") == 0 && settings.color_scheme) {
    sd_bus_message_append(reply, "v", "u", *settings.color_scheme);
    return true;
  }
  if (std::strcmp(key, "accent-color") == 0 && settings.accent) {
    const auto& [r, g, b] = *settings.accent;
    sd_bus_message_append(reply, "v", "(ddd)", r, g, b);
    return true;
  }
  return false;
}

// A portal of version 2 (ReadOne), or an older one that has only Read, whose value comes
// wrapped in one more variant.
FakeBusService fake_portal(const std::string& address, PortalSettings settings, bool old) {
  return FakeBusService(address, kPortalName, kPortalObject, [settings, old](sd_bus_message* call) {
    const bool read_one =
        sd_bus_message_is_method_call(call, "org.freedesktop.portal.Settings", "ReadOne");
    const bool read =
        sd_bus_message_is_method_call(call, "org.freedesktop.portal.Settings", "Read");
    if ((read_one && old) || (!read_one && !read)) {
      return sd_bus_reply_method_errorf(call, SD_BUS_ERROR_UNKNOWN_METHOD, "no such method");
    }
    const char* space = nullptr;
    const char* key = nullptr;
    sd_bus_message_read(call, "ss", &space, &key);
    sd_bus_message* reply = nullptr;
    sd_bus_message_new_method_return(call, &reply);
    bool known = std::strcmp(space, "org.freedesktop.appearance") == 0;
    if (known && read) {
      sd_bus_message_open_container(reply, 'v', "v");
      known = append_value(reply, settings, key);
      sd_bus_message_close_container(reply);
    } else if (known) {
      known = append_value(reply, settings, key);
    }
    int rc;
    if (known) {
      rc = sd_bus_send(nullptr, reply, nullptr);
    } else {
      rc = sd_bus_reply_method_errorf(call, "org.freedesktop.portal.Error.NotFound",
                                      "Requested setting not found");
    }
    sd_bus_message_unref(reply);
    return rc;
  });
}

class DesktopAppearanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (bus_.address().empty()) GTEST_SKIP() << "dbus-daemon did not start";
    options_.bus_address = bus_.address();
  }
  ScratchFolder scratch_{"appearance"};
  PrivateSessionBus bus_{scratch_.path()};
  AppearanceOptions options_;
};

TEST_F(DesktopAppearanceTest, PortalSettingsOfBothPortalVersions) {
  struct Case {
    const char* what;
    PortalSettings offered;
    std::optional<ColorScheme> scheme;
    std::optional<AccentColour> accent;
  };
  const Case cases[] = {
      {"dark with an accent", {1, {{0.2, 0.4, 1.0}}}, ColorScheme::PreferDark, {{51, 102, 255}}},
      {"light, no accent set (out of range)",
       {2, {{-1.0, -1.0, -1.0}}},
       ColorScheme::PreferLight,
       {}},
      {"no preference, accent partly out of range",
       {0, {{0.5, 1.5, 0.0}}},
       ColorScheme::NoPreference,
       {}},
      {"unknown scheme value, black accent", {7, {{0.0, 0.0, 0.0}}}, {}, {{0, 0, 0}}},
      {"neither setting known", {{}, {}}, {}, {}},
  };
  for (const bool old : {false, true}) {
    for (const auto& c : cases) {
      FakeBusService portal = fake_portal(bus_.address(), c.offered, old);
      ASSERT_TRUE(portal.ready());
      const DesktopAppearance read = read_desktop_appearance(options_);
      EXPECT_EQ(read.color_scheme, c.scheme) << c.what << (old ? " (Read)" : " (ReadOne)");
      EXPECT_EQ(read.accent, c.accent) << c.what << (old ? " (Read)" : " (ReadOne)");
    }
  }
}

TEST_F(DesktopAppearanceTest, NoPortalMeansNoSettings) {
  const DesktopAppearance read = read_desktop_appearance(options_);
  EXPECT_FALSE(read.color_scheme);
  EXPECT_FALSE(read.accent);

  AppearanceOptions nowhere;
  nowhere.bus_address = "unix:path=" + (scratch_ / "no-bus").native();
  EXPECT_FALSE(read_desktop_appearance(nowhere).accent);
  AppearanceWatcher watcher(nowhere);
  EXPECT_FALSE(watcher.start([] {}));
}

TEST_F(DesktopAppearanceTest, WatcherReportsAppearanceChangesOnly) {
  FakeBusService portal = fake_portal(bus_.address(), {1, {}}, false);
  ASSERT_TRUE(portal.ready());
  auto changes = Channel<int>::unbounded();
  {
    AppearanceWatcher watcher(options_);
    ASSERT_TRUE(watcher.start([tx = std::move(changes.sender)]() mutable { tx.send(1); }));
    const auto emit = [&](const char* space, const char* key) {
      portal.on_service_thread([&](sd_bus* bus) {
        sd_bus_emit_signal(bus, kPortalObject, "org.freedesktop.portal.Settings", "SettingChanged",
                           "ssv", space, key, "u", 1u);
      });
    };
    emit("org.gnome.desktop.interface", "gtk-theme");
    emit("org.freedesktop.appearance", "contrast");
    emit("org.freedesktop.appearance", "accent-color");
    ASSERT_EQ(changes.receiver.recv(), 1);
    emit("org.freedesktop.appearance", "color-scheme");
    ASSERT_EQ(changes.receiver.recv(), 1);
  }
  // The watcher is gone: every callback it made has been received.
  EXPECT_EQ(changes.receiver.try_recv().error(), RecvError::Disconnected);
}

}  // namespace
}  // namespace rk::platform
