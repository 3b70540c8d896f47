#pragma once
// The single-instance election and path forwarding.
//
// The running viewer (the primary) holds an exclusive flock on "single-instance.lock" in its
// runtime folder ($XDG_RUNTIME_DIR/LumoraViewer, mode 0700) and listens on the Unix-domain
// socket "single-instance.sock" beside it. A later launch finds the lock taken, connects, sends
// its absolute launch paths and ends once the primary has answered 1.
//
//   Election election = hold_single_instance_election(single_instance_folder(), launch_paths);
//   if (election.role == InstanceRole::Forwarded) return 0;
//   ... once the event loop exists: election.primary->start_receiving(wake_event_loop);
//   loop idle work: auto paths = election.primary->take_forwarded_paths();
//
// One message a connection (forward_message.h), answered with one byte, 1. The receiver answers
// 1 to every whole message, also to one it ignores (another tag, no paths, a payload that is
// not a list of whole paths).
//
// Peers are not trusted: a connection from another user (SO_PEERCRED) is closed at once, a
// declared length above the cap is closed unread, and a connection that has not delivered its
// whole message within the receive deadline is dropped. Connections are served side by side on
// the receiving thread, so a slow or stuck sender never holds up the next launch.
//
// Threads: the election runs on the main thread before the event loop exists. The receiving
// thread "rk-single-instance" only reads connections, queues the paths of each message on the
// primary's channel and then calls the wake callback; take_forwarded_paths is the main thread's.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "forward_message.h"
#include "io_error.h"

namespace rk::platform {

// The runtime folder: $XDG_RUNTIME_DIR/LumoraViewer, or /tmp/LumoraViewer-UID when
// XDG_RUNTIME_DIR is unset or not absolute. The election creates it (mode 0700) and refuses it
// unless it is a real folder of this user's (private_folder.h).
std::filesystem::path single_instance_folder();

struct SingleInstanceOptions {
  // Connection attempts of a second launch while the primary is still setting up its socket,
  // and the pause between them (50 x 100 ms: it gives up after about 5 seconds).
  int connect_attempts = 50;
  std::chrono::milliseconds connect_retry_pause{100};
  // How long a second launch waits for the answer once connected.
  std::chrono::milliseconds answer_deadline{5000};
  // How long the primary gives one connection to deliver its whole message.
  std::chrono::milliseconds receive_deadline{2000};
  // Connections the primary reads at once; later ones wait in the socket's backlog.
  int max_connections = 16;
};

// The primary's hold: the lock, the listening socket and, once started, the receiving thread.
// Dropping it stops the thread, removes the socket and releases the lock.
class SingleInstancePrimary {
 public:
  ~SingleInstancePrimary();
  SingleInstancePrimary(const SingleInstancePrimary&) = delete;
  SingleInstancePrimary& operator=(const SingleInstancePrimary&) = delete;

  // Starts "rk-single-instance" (once; later calls do nothing). wake is called on that thread
  // after each message's paths were queued.
  void start_receiving(std::function<void()> wake);

  // Every path queued since the last call, in arrival order. Main thread.
  std::vector<std::filesystem::path> take_forwarded_paths();

  const std::filesystem::path& socket_path() const;

  struct State;
  explicit SingleInstancePrimary(std::unique_ptr<State> state);

 private:
  std::unique_ptr<State> state_;
};

enum class InstanceRole {
  Primary,     // this instance shows the images; `primary` holds the lock unless it failed
  Forwarded,   // the paths were delivered to the running viewer: exit with code 0
  Standalone,  // the running viewer could not be reached: start normally, holding nothing
};

struct Election {
  InstanceRole role = InstanceRole::Standalone;
  // Primary only; none when the runtime folder, the lock or the socket could not be set up
  // (the instance then runs as primary all the same, and later launches cannot reach it).
  std::unique_ptr<SingleInstancePrimary> primary;
  // Why the primary holds nothing, or why a second launch turned standalone.
  std::optional<IoError> problem;
};

// Holds the election in folder for these launch paths (which the caller has checked exist).
Election hold_single_instance_election(const std::filesystem::path& folder,
                                       std::span<const std::filesystem::path> launch_paths,
                                       const SingleInstanceOptions& options = {});

}  // namespace rk::platform
