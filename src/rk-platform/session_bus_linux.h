#pragma once
// The D-Bus session connection of the Linux backends (sd-bus). Internal to rk-platform: the
// desktop services open one connection a call or a watcher, used by one thread.

#include <systemd/sd-bus.h>

#include <chrono>
#include <expected>
#include <memory>
#include <string>

#include "io_error.h"

namespace rk::platform::dbus {

struct BusCloser {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
using Bus = std::unique_ptr<sd_bus, BusCloser>;

struct MessageUnref {
  void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

// An error reply held for reading and freed on every path.
class CallError {
 public:
  CallError() = default;
  CallError(const CallError&) = delete;
  CallError& operator=(const CallError&) = delete;
  ~CallError() { sd_bus_error_free(&error_); }
  sd_bus_error* get() { return &error_; }
  bool has_name(const char* name) const { return sd_bus_error_has_name(&error_, name); }
  // "name: message", or the system's text of code when the reply carried no error.
  IoError to_io_error(int code, const char* call) const;

 private:
  sd_bus_error error_ = SD_BUS_ERROR_NULL;
};

// Connects to the bus at address ("unix:path=..."), or to the user's session bus when address
// is empty ($DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus). Method calls on it time out
// after call_timeout.
std::expected<Bus, IoError> open_session_bus(const std::string& address,
                                             std::chrono::milliseconds call_timeout);

}  // namespace rk::platform::dbus
