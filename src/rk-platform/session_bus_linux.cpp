/*
 * Opens sd-bus connections, to the user's bus or a given address, and turns failed calls into
 * IoError, preferring the error reply over the errno code.
 */
#include "session_bus_linux.h"

namespace rk::platform::dbus {

IoError CallError::to_io_error(int code, const char* call) const {
  if (sd_bus_error_is_set(&error_)) {
    std::string text = std::string(call) + ": " + (error_.name ? error_.name : "");
    if (error_.message) text += std::string(": ") + error_.message;
    return IoError(IoErrorKind::Other, text);
  }
  return IoError::from_errno(code < 0 ? -code : code, call);
}

std::expected<Bus, IoError> open_session_bus(const std::string& address,
                                             std::chrono::milliseconds call_timeout) {
  sd_bus* raw = nullptr;
  int rc = 0;
  if (address.empty()) {
    rc = sd_bus_open_user(&raw);
  } else {
    rc = sd_bus_new(&raw);
    if (rc >= 0) rc = sd_bus_set_address(raw, address.c_str());
    // Must precede sd_bus_start: it makes the connection introduce itself to a bus daemon.
    if (rc >= 0) rc = sd_bus_set_bus_client(raw, 1);
    if (rc >= 0) rc = sd_bus_start(raw);
  }
  // Owns the handle before rc is checked, so a failed setup step still releases it.
  Bus bus(raw);
  if (rc < 0) return std::unexpected(IoError::from_errno(-rc, "D-Bus session bus"));
  // sd-bus counts in microseconds: 250 ms becomes 250000.
  sd_bus_set_method_call_timeout(bus.get(),
                                 static_cast<std::uint64_t>(call_timeout.count()) * 1000);
  return bus;
}

}  // namespace rk::platform::dbus
