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
//   quit: election.primary->release();  // later launches become the primary themselves
//
// One message a connection (forward_message.h), answered with one byte, 1. A message with paths
// is answered when the main thread takes them, so an answered launch's paths are the viewer's
// and one that the viewer ends before taking is closed unanswered: that launch then holds the
// election again, finds the lock free and opens its paths itself. A whole message the receiver
// ignores (another tag, no paths, a payload that is not a list of whole paths) is answered 1 at
// once.
//
// Peers are not trusted: a connection from another user (SO_PEERCRED) is closed at once, a
// declared length above kMaxForwardPayload is closed unread, no more than the message is read
// from a connection, and a connection that has not delivered its whole message within the
// receive deadline is dropped. Connections are served side by side on the receiving thread, so a
// slow or stuck sender never holds up the next launch. A launch whose paths are more than
// kMaxForwardPayload sends nothing and runs by itself.
//
// Threads: the election runs on the main thread before the event loop exists. The receiving
// thread "rk-single-instance" only reads connections, queues each message's paths on the
// primary's channel and then calls the wake callback; take_forwarded_paths and release are the
// main thread's.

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
  // Attempts of a second launch while the primary is still setting up its socket or is ending
  // (each attempt tries the lock, then the socket), and the pause between them (50 x 100 ms: it
  // gives up after about 5 seconds).
  int connect_attempts = 50;
  std::chrono::milliseconds connect_retry_pause{100};
  // How long a second launch waits for the answer once connected (the primary's main thread
  // answers when it takes the paths).
  std::chrono::milliseconds answer_deadline{5000};
  // How long the primary gives one connection to deliver its whole message.
  std::chrono::milliseconds receive_deadline{2000};
  // Connections the primary reads at once; later ones wait in the socket's backlog.
  int max_connections = 16;
};

// The primary's hold: the lock, the listening socket and, once started, the receiving thread.
// Dropping it releases it.
class SingleInstancePrimary {
 public:
  ~SingleInstancePrimary();
  SingleInstancePrimary(const SingleInstancePrimary&) = delete;
  SingleInstancePrimary& operator=(const SingleInstancePrimary&) = delete;

  // Starts "rk-single-instance" (once, and not after release; later calls do nothing). wake is
  // called on that thread after each message's paths were queued.
  void start_receiving(std::function<void()> wake);

  // Every path queued since the last call, in arrival order; each launch taken here is answered
  // (and a launch that stopped waiting is left out: it opens its paths itself). Main thread.
  std::vector<std::filesystem::path> take_forwarded_paths();

  // Takes no more launches, at once: the socket's name goes, the lock is released, the thread is
  // stopped and every launch not taken yet is closed unanswered (its sender then becomes the
  // primary, or hands its paths to whichever launch did). Afterwards nothing is queued. Main
  // thread; a second call does nothing.
  void release();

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
  // Standalone only: the launch's paths came to this many payload bytes, more than
  // kMaxForwardPayload, and nothing was sent.
  std::optional<std::uint64_t> oversized_payload;
};

// Holds the election in folder for these launch paths (which the caller has checked exist).
Election hold_single_instance_election(const std::filesystem::path& folder,
                                       std::span<const std::filesystem::path> launch_paths,
                                       const SingleInstanceOptions& options = {});

}  // namespace rk::platform
