#include "rk-platform/desktop_appearance.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "rk-platform/test_portal_settings.h"
#include "rk-platform/test_session_bus.h"

namespace rk::platform {
namespace {

using testing::FakeBusService;
using testing::PortalSettingsStandIn;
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
// wrapped in one more variant. The settings may be changed on the service's thread.
FakeBusService fake_portal(const std::string& address,
                           std::shared_ptr<const PortalSettings> offered, bool old) {
  return FakeBusService(address, kPortalName, kPortalObject, [offered, old](sd_bus_message* call) {
    const PortalSettings& settings = *offered;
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
  }

  // Starts the watcher, whose readings the test receives in order.
  void watch() {
    ASSERT_TRUE(watcher_.start(
        [tx = readings_.sender](const DesktopAppearance& now) mutable { tx.send(now); }));
  }
  DesktopAppearance next_reading() {
    auto reading = readings_.receiver.recv();
    EXPECT_TRUE(reading) << "the watcher ended without a reading";
    return reading.value_or(DesktopAppearance{});
  }

  ScratchFolder scratch_{"appearance"};
  PrivateSessionBus bus_{scratch_.path()};
  AppearanceOptions options_{bus_.address()};
  Channel<DesktopAppearance> readings_ = Channel<DesktopAppearance>::unbounded();
  // Last: it goes first, so every reading it made has been sent.
  AppearanceWatcher watcher_{options_};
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
      FakeBusService portal =
          fake_portal(bus_.address(), std::make_shared<PortalSettings>(c.offered), old);
      ASSERT_TRUE(portal.ready());
      AppearanceWatcher watcher(options_);
      auto readings = Channel<DesktopAppearance>::unbounded();
      ASSERT_TRUE(watcher.start(
          [tx = readings.sender](const DesktopAppearance& now) mutable { tx.send(now); }));
      const auto read = readings.receiver.recv();
      ASSERT_TRUE(read);
      EXPECT_EQ(read->color_scheme, c.scheme) << c.what << (old ? " (Read)" : " (ReadOne)");
      EXPECT_EQ(read->accent, c.accent) << c.what << (old ? " (Read)" : " (ReadOne)");
    }
  }
}

TEST_F(DesktopAppearanceTest, NoPortalMeansNoSettings) {
  watch();
  EXPECT_EQ(next_reading(), DesktopAppearance{});

  AppearanceOptions nowhere;
  nowhere.bus_address = "unix:path=" + (scratch_ / "no-bus").native();
  AppearanceWatcher watcher(nowhere);
  EXPECT_FALSE(watcher.start([](const DesktopAppearance&) {}));
}

TEST_F(DesktopAppearanceTest, EachAnnouncedChangeOfTheAppearanceIsReadAgain) {
  auto settings = std::make_shared<PortalSettings>(PortalSettings{1, {}});
  FakeBusService portal = fake_portal(bus_.address(), settings, false);
  ASSERT_TRUE(portal.ready());
  watch();
  EXPECT_EQ(next_reading().color_scheme, ColorScheme::PreferDark);

  const auto emit = [&](const char* space, const char* key) {
    portal.on_service_thread([&](sd_bus* bus) {
      sd_bus_emit_signal(bus, kPortalObject, "org.freedesktop.portal.Settings", "SettingChanged",
                         "ssv", space, key, "u", 1u);
    });
  };
  // The user picks an accent and then the light look; other settings are no reason to read.
  portal.on_service_thread([&](sd_bus*) { settings->accent = {{1.0, 0.0, 0.0}}; });
  emit("org.gnome.desktop.interface", "gtk-theme");
  emit("org.freedesktop.appearance", "contrast");
  emit("org.freedesktop.appearance", "accent-color");
  const DesktopAppearance accented = next_reading();
  EXPECT_EQ(accented.color_scheme, ColorScheme::PreferDark);
  EXPECT_EQ(accented.accent, (AccentColour{255, 0, 0}));
  portal.on_service_thread([&](sd_bus*) { settings->color_scheme = 2; });
  emit("org.freedesktop.appearance", "color-scheme");
  EXPECT_EQ(next_reading().color_scheme, ColorScheme::PreferLight);
  EXPECT_EQ(readings_.receiver.try_recv().error(), RecvError::Empty) << "one reading a change";
}

// A portal still starting, or hung: the watcher starts at once and reads when it answers, and a
// change it announces meanwhile is read once more afterwards. A watcher that is still waiting
// ends at once.
TEST_F(DesktopAppearanceTest, APortalThatKeepsItsCallersWaitingHoldsUpOnlyTheWatcher) {
  PortalSettingsStandIn portal(bus_.address(), 0, PortalSettingsStandIn::kHeld);
  ASSERT_TRUE(portal.ready());
  watch();
  portal.wait_for_held_calls(2);  // both settings asked for
  portal.change_color_scheme(2);
  EXPECT_EQ(readings_.receiver.try_recv().error(), RecvError::Empty);

  portal.release(1);
  EXPECT_EQ(next_reading().color_scheme, ColorScheme::PreferDark);
  EXPECT_EQ(next_reading().color_scheme, ColorScheme::PreferDark) << "the change read again";

  PortalSettingsStandIn hung(bus_.address(), 0, PortalSettingsStandIn::kHeld);
  ASSERT_TRUE(hung.ready());
  {
    AppearanceWatcher waiting(options_);
    ASSERT_TRUE(waiting.start([](const DesktopAppearance&) { ADD_FAILURE() << "answered"; }));
    hung.wait_for_held_calls(2);
  }
}

}  // namespace
}  // namespace rk::platform
