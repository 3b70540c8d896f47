#pragma once
// A private D-Bus session bus for tests (a dbus-daemon of its own, with no service activation,
// so no real desktop service ever answers) and fake services on it written with sd-bus.

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "rk-platform/channel.h"
#include "rk-platform/test_processes.h"
#include "rk-platform/thread.h"

namespace rk::platform::testing {

class PrivateSessionBus {
 public:
  explicit PrivateSessionBus(const std::filesystem::path& folder) {
    const auto config = folder / "bus.conf";
    std::ofstream(config) << R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=)" << (folder / "bus").native()
                          << R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
    daemon_ = ChildProcess::start(
        {"dbus-daemon", "--config-file=" + config.native(), "--nofork", "--print-address=1"});
    address_ = daemon_.read_line();
  }

  // Empty when the daemon did not start.
  const std::string& address() const { return address_; }

 private:
  ChildProcess daemon_;
  std::string address_;
};

// A service that owns a bus name and answers every method call to one object path through
// handler, which reads the call and replies (sd_bus_reply_method_return and friends) on the
// service's own thread. Anything else that must use the service's connection (emitting a
// signal) goes through on_service_thread.
class FakeBusService {
 public:
  using Handler = std::function<int(sd_bus_message* call)>;

  FakeBusService(const std::string& address, const std::string& name, const std::string& path,
                 Handler handler)
      : handler_(std::move(handler)) {
    sd_bus_new(&bus_);
    sd_bus_set_address(bus_, address.c_str());
    sd_bus_set_bus_client(bus_, 1);
    ready_ = sd_bus_start(bus_) >= 0 &&
             sd_bus_add_object(bus_, nullptr, path.c_str(), &FakeBusService::dispatch, this) >= 0 &&
             sd_bus_request_name(bus_, name.c_str(),
                                 SD_BUS_NAME_REPLACE_EXISTING | SD_BUS_NAME_ALLOW_REPLACEMENT) >= 0;
    stop_ = ::eventfd(0, EFD_CLOEXEC);
    if (ready_) thread_.emplace(spawn_thread({"rk-test-bus"}, [this] { serve(); }));
  }
  ~FakeBusService() {
    if (thread_) {
      post([this] { stopping_ = true; });
      thread_->join();
    }
    ::close(stop_);
    sd_bus_flush_close_unref(bus_);
  }

  bool ready() const { return ready_; }

  // Runs work on the service's thread and waits for it.
  void on_service_thread(const std::function<void(sd_bus*)>& work) {
    auto done = Channel<int>::unbounded();
    post([&, tx = done.sender]() mutable {
      work(bus_);
      sd_bus_flush(bus_);
      tx.send(1);
    });
    done.receiver.recv();
  }

 private:
  static int dispatch(sd_bus_message* call, void* self, sd_bus_error*) {
    std::uint8_t type = 0;
    if (sd_bus_message_get_type(call, &type) < 0 || type != SD_BUS_MESSAGE_METHOD_CALL) return 0;
    return static_cast<FakeBusService*>(self)->handler_(call);
  }

  void post(std::function<void()> work) {
    {
      std::lock_guard lock(mutex_);
      posted_.push_back(std::move(work));
    }
    const std::uint64_t one = 1;
    (void)!::write(stop_, &one, sizeof one);
  }

  void serve() {
    while (!stopping_) {
      while (sd_bus_process(bus_, nullptr) > 0) {
      }
      pollfd polled[2] = {{stop_, POLLIN, 0},
                          {sd_bus_get_fd(bus_), static_cast<short>(sd_bus_get_events(bus_)), 0}};
      ::poll(polled, 2, -1);
      if (polled[0].revents != 0) {
        std::uint64_t count;
        (void)!::read(stop_, &count, sizeof count);
        std::vector<std::function<void()>> work;
        {
          std::lock_guard lock(mutex_);
          work.swap(posted_);
        }
        for (auto& item : work) item();
      }
    }
  }

  Handler handler_;
  sd_bus* bus_ = nullptr;
  bool ready_ = false;
  bool stopping_ = false;  // service thread only
  int stop_ = -1;
  std::mutex mutex_;
  std::vector<std::function<void()>> posted_;  // guarded by mutex_
  std::optional<Thread> thread_;
};

// Calls a stand-in keeps unanswered until the test lets them through, as a service that is still
// starting, or hung, keeps its callers waiting. The service's handler offers each call to keep();
// the test waits for the calls it expects and then releases them, which answers them all and
// every later call at once.
//
//   auto held = std::make_shared<HeldCalls>();
//   handler: if (held->keep(call)) return 1;  ... answer ...
//   held->wait_for(2);                         // test thread
//   service.on_service_thread([&](sd_bus*) { held->release(answer); });
class HeldCalls {
 public:
  HeldCalls() = default;
  HeldCalls(const HeldCalls&) = delete;
  HeldCalls& operator=(const HeldCalls&) = delete;
  ~HeldCalls() {
    for (sd_bus_message* call : calls_) sd_bus_message_unref(call);
  }

  // Service thread: true when the call was kept (the handler then answers nothing).
  bool keep(sd_bus_message* call) {
    if (!holding_) return false;
    calls_.push_back(sd_bus_message_ref(call));
    kept_.sender.send(1);
    return true;
  }

  // Test thread: returns once `count` calls in all have been kept.
  void wait_for(std::size_t count) {
    while (waited_ < count && kept_.receiver.recv()) ++waited_;
  }

  // Service thread: answers every kept call and stops holding.
  void release(const std::function<int(sd_bus_message*)>& answer) {
    holding_ = false;
    for (sd_bus_message* call : calls_) {
      answer(call);
      sd_bus_message_unref(call);
    }
    calls_.clear();
  }

 private:
  bool holding_ = true;                 // service thread only
  std::vector<sd_bus_message*> calls_;  // service thread only
  Channel<int> kept_ = Channel<int>::unbounded();
  std::size_t waited_ = 0;  // test thread only
};

}  // namespace rk::platform::testing
