#pragma once
// Test-only: a stand-in for the desktop portal's appearance settings on a private session bus
// (test_session_bus.h): org.freedesktop.portal.Settings answering ReadOne for the colour scheme
// and the accent the test sets, and announcing a change with SettingChanged, as the portal does
// when the user switches the desktop between light and dark. A held portal keeps every call
// unanswered until the test releases it, as one that is still starting (or hung) does.
//
//   PortalSettingsStandIn portal(bus.address(), /*color_scheme=*/2);   // light
//   portal.change_color_scheme(1);                                      // now dark, announced
//   PortalSettingsStandIn held(bus.address(), 0, PortalSettingsStandIn::kHeld);
//   held.wait_for_held_calls(2);  held.release(2);                     // answers: light

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "rk-platform/test_session_bus.h"

namespace rk::platform::testing {

class PortalSettingsStandIn {
 public:
  static constexpr bool kHeld = true;

  PortalSettingsStandIn(const std::string& address, std::uint32_t color_scheme, bool held = false)
      : scheme_(std::make_shared<std::atomic<std::uint32_t>>(color_scheme)),
        held_(held ? std::make_shared<HeldCalls>() : nullptr),
        service_(address, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                 [scheme = scheme_, held = held_](sd_bus_message* call) {
                   if (held && held->keep(call)) return 1;
                   return answer(call, *scheme);
                 }) {}

  bool ready() const { return service_.ready(); }

  // A held portal: returns once it holds `count` calls in all, none of them answered.
  void wait_for_held_calls(std::size_t count) { held_->wait_for(count); }

  // A held portal: answers the calls it holds, and every later one at once, with this colour
  // scheme; no change is announced (the portal only answers at last).
  void release(std::uint32_t color_scheme) {
    scheme_->store(color_scheme);
    service_.on_service_thread([this, color_scheme](sd_bus*) {
      held_->release([color_scheme](sd_bus_message* call) { return answer(call, color_scheme); });
    });
  }

  // The portal's value from now on (0 no preference, 1 dark, 2 light), announced on the bus.
  void change_color_scheme(std::uint32_t value) {
    scheme_->store(value);
    service_.on_service_thread([value](sd_bus* bus) {
      sd_bus_emit_signal(bus, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
                         "SettingChanged", "ssv", "org.freedesktop.appearance", "color-scheme", "u",
                         value);
    });
  }

 private:
  // ReadOne of the colour scheme; every other setting is one the portal does not know.
  static int answer(sd_bus_message* call, std::uint32_t scheme) {
    if (!sd_bus_message_is_method_call(call, "org.freedesktop.portal.Settings", "ReadOne")) {
      return sd_bus_reply_method_errorf(call, SD_BUS_ERROR_UNKNOWN_METHOD, "no such method");
    }
    const char* space = nullptr;
    const char* key = nullptr;
    if (sd_bus_message_read(call, "ss", &space, &key) < 0) return 0;
    if (std::strcmp(space, "org.freedesktop.appearance") != 0 ||
        std::strcmp(key, "color-scheme") != 0) {
      return sd_bus_reply_method_errorf(call, "org.freedesktop.portal.Error.NotFound",
                                        "Requested setting not found");
    }
    return sd_bus_reply_method_return(call, "v", "u", scheme);
  }

  std::shared_ptr<std::atomic<std::uint32_t>> scheme_;
  std::shared_ptr<HeldCalls> held_;  // none: every call is answered at once
  FakeBusService service_;
};

}  // namespace rk::platform::testing
