#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

#include "channel.h"
#include "env.h"
#include "private_folder.h"
#include "single_instance.h"
#include "thread.h"

namespace rk::platform {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kLockName = "single-instance.lock";
constexpr const char* kSocketName = "single-instance.sock";

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

std::expected<sockaddr_un, IoError> socket_address(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.native().size() >= sizeof address.sun_path) {
    return std::unexpected(
        IoError(IoErrorKind::InvalidInput, path.string() + ": path too long for a socket"));
  }
  std::memcpy(address.sun_path, path.c_str(), path.native().size() + 1);
  return address;
}

bool peer_is_this_user(int fd) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 &&
         length == sizeof credentials && credentials.uid == ::geteuid();
}

int milliseconds_until(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

// Waits until fd is ready for events or the deadline passes.
bool wait_for(int fd, short events, Clock::time_point deadline) {
  while (true) {
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, milliseconds_until(deadline));
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

// ---- the second launch ----

// One connection attempt to the primary's socket.
std::expected<Fd, IoError> connect_to_primary(const sockaddr_un& address) {
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return std::unexpected(IoError::from_errno(errno, "socket"));
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return std::unexpected(IoError::from_errno(errno, "connect"));
  }
  return fd;
}

// Not listening (yet, or any more): no socket, a stale one, a full backlog.
bool worth_another_attempt(const IoError& error) {
  const int code = error.os_code().value_or(0);
  return code == ENOENT || code == ECONNREFUSED || code == EAGAIN;
}

enum class Answer {
  Taken,       // the primary took the paths
  Refused,     // it answered 0
  Unanswered,  // it closed the connection without an answer: it is ending
};

bool connection_ended(int code) { return code == EPIPE || code == ECONNRESET; }

// Sends the message and waits for the answer. The error is what no second attempt mends:
// another user's viewer, one that neither reads nor answers in time.
std::expected<Answer, IoError> send_and_wait(int fd, std::span<const std::uint8_t> message,
                                             const SingleInstanceOptions& options) {
  const Clock::time_point deadline = Clock::now() + options.answer_deadline;
  if (!peer_is_this_user(fd)) {
    return std::unexpected(
        IoError(IoErrorKind::PermissionDenied, "the running viewer belongs to another user"));
  }
  std::size_t sent = 0;
  while (sent < message.size()) {
    const ssize_t n =
        ::send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      if (!wait_for(fd, POLLOUT, deadline)) {
        return std::unexpected(
            IoError(IoErrorKind::Interrupted, "the running viewer is not reading"));
      }
    } else if (n < 0 && connection_ended(errno)) {
      return Answer::Unanswered;
    } else {
      return std::unexpected(IoError::from_errno(errno, "send"));
    }
  }
  while (true) {
    if (!wait_for(fd, POLLIN, deadline)) {
      return std::unexpected(
          IoError(IoErrorKind::Interrupted, "the running viewer did not answer"));
    }
    std::uint8_t answer = 0;
    const ssize_t n = ::recv(fd, &answer, 1, MSG_DONTWAIT);
    if (n == 1) return answer != 0 ? Answer::Taken : Answer::Refused;
    if (n == 0 || (n < 0 && connection_ended(errno))) return Answer::Unanswered;
    if (errno != EINTR && errno != EAGAIN)
      return std::unexpected(IoError::from_errno(errno, "recv"));
  }
}

// ---- the primary's receiving thread ----

struct Connection {
  Fd fd;
  ForwardMessageReader reader;
  Clock::time_point deadline;
};

// A launch's paths, read whole, and its connection, answered once the main thread takes them.
struct ReceivedLaunch {
  std::vector<fs::path> paths;
  Fd connection;
};

// Answers 1. False when the sender is gone (it gave up waiting and opens the paths itself).
bool answer_taken(const Fd& connection) {
  const std::uint8_t answer = 1;
  return ::send(connection.get(), &answer, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1;
}

struct ForwardServer {
  int listen_fd;
  int stop_fd;
  Sender<ReceivedLaunch> forwarded;
  std::function<void()> wake;
  SingleInstanceOptions options;
  std::vector<Connection> connections;

  void run() {
    std::vector<pollfd> polled;
    while (true) {
      polled.clear();
      polled.push_back({stop_fd, POLLIN, 0});
      const bool room = static_cast<int>(connections.size()) < std::max(options.max_connections, 1);
      polled.push_back({room ? listen_fd : -1, POLLIN, 0});
      Clock::time_point nearest = Clock::time_point::max();
      for (const auto& connection : connections) {
        polled.push_back({connection.fd.get(), POLLIN, 0});
        nearest = std::min(nearest, connection.deadline);
      }
      const int timeout = connections.empty() ? -1 : milliseconds_until(nearest);
      if (::poll(polled.data(), polled.size(), timeout) < 0) {
        if (errno == EINTR) continue;
        return;  // nothing sensible left to do; launches then turn standalone
      }
      if (polled[0].revents != 0) return;
      // Serve the connections that have bytes, then drop those past their deadline.
      for (std::size_t i = 0; i < connections.size(); ++i) {
        if (polled[i + 2].revents != 0 && !read_from(connections[i])) connections[i].fd.reset();
      }
      const Clock::time_point now = Clock::now();
      std::erase_if(connections, [&](const Connection& connection) {
        return !connection.fd || connection.deadline <= now;
      });
      if (polled[1].revents != 0) accept_new(now);
    }
  }

  void accept_new(Clock::time_point now) {
    while (static_cast<int>(connections.size()) < std::max(options.max_connections, 1)) {
      Fd fd(::accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
      if (!fd) return;  // EAGAIN: no more waiting; other errors: try again at the next wake-up
      if (!peer_is_this_user(fd.get())) continue;  // closed unanswered
      connections.push_back({std::move(fd), {}, now + options.receive_deadline});
    }
  }

  // Reads what has arrived, never past the message. False when the connection is finished here
  // (handed over, answered, refused, ended).
  bool read_from(Connection& connection) {
    std::uint8_t buffer[64 * 1024];
    while (true) {
      const std::size_t wanted = std::min(sizeof buffer, connection.reader.wanted());
      const ssize_t n = ::recv(connection.fd.get(), buffer, wanted, MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return true;
      if (n <= 0) return false;  // ended before the whole message, or failed
      switch (connection.reader.feed({buffer, static_cast<std::size_t>(n)})) {
        case ForwardMessageReader::State::NeedMore:
          continue;
        case ForwardMessageReader::State::Refused:
          return false;
        case ForwardMessageReader::State::Complete:
          deliver(connection);
          return false;
      }
    }
  }

  // A message without paths is answered at once; one with paths goes to the main thread with its
  // connection, which is answered when the paths are taken (or closed unanswered when the
  // viewer ends before that, so that the sender opens them itself).
  void deliver(Connection& connection) {
    std::vector<fs::path> paths = connection.reader.paths();
    if (paths.empty()) {
      (void)answer_taken(connection.fd);
      return;
    }
    if (forwarded.send({std::move(paths), std::move(connection.fd)}) && wake) wake();
  }
};

}  // namespace

// ---- the primary's hold ----

struct SingleInstancePrimary::State {
  Fd lock;
  Fd listener;
  Fd stop;
  fs::path socket_path;
  struct stat socket_identity {};  // of the socket file we bound, to remove only our own
  SingleInstanceOptions options;
  Sender<ReceivedLaunch> sender;
  Receiver<ReceivedLaunch> receiver;
  std::optional<Thread> thread;  // once started
  bool released = false;
};

SingleInstancePrimary::SingleInstancePrimary(std::unique_ptr<State> state)
    : state_(std::move(state)) {}

SingleInstancePrimary::~SingleInstancePrimary() { release(); }

void SingleInstancePrimary::release() {
  State& state = *state_;
  if (state.released) return;
  state.released = true;
  // No later launch reaches this viewer: the socket's name goes, then the lock, so that a launch
  // that finds the name gone or its connection closed finds the lock free.
  struct stat now {};
  if (::lstat(state.socket_path.c_str(), &now) == 0 && now.st_ino == state.socket_identity.st_ino &&
      now.st_dev == state.socket_identity.st_dev) {
    ::unlink(state.socket_path.c_str());
  }
  // The lock file stays: removing it would let a launch lock a new file while another still
  // waits on the old one. Closing it releases the lock.
  state.lock.reset();
  // Then every launch not yet taken is closed unanswered: those being read with the thread,
  // those waiting in the backlog with the listening socket, those read whole with the channel.
  if (state.thread) {
    const std::uint64_t one = 1;
    (void)!::write(state.stop.get(), &one, sizeof one);
    state.thread->join();
  }
  state.listener.reset();
  while (state.receiver.try_recv()) {
  }
}

void SingleInstancePrimary::start_receiving(std::function<void()> wake) {
  if (state_->thread || state_->released) return;
  auto receiver = std::make_shared<ForwardServer>(ForwardServer{state_->listener.get(),
                                                                state_->stop.get(),
                                                                std::move(state_->sender),
                                                                std::move(wake),
                                                                state_->options,
                                                                {}});
  state_->thread.emplace(spawn_thread({"rk-single-instance"}, [receiver] { receiver->run(); }));
}

std::vector<fs::path> SingleInstancePrimary::take_forwarded_paths() {
  std::vector<fs::path> all;
  while (auto launch = state_->receiver.try_recv()) {
    if (!answer_taken(launch->connection)) continue;
    all.insert(all.end(), std::make_move_iterator(launch->paths.begin()),
               std::make_move_iterator(launch->paths.end()));
  }
  return all;
}

const fs::path& SingleInstancePrimary::socket_path() const { return state_->socket_path; }

// ---- the election ----

fs::path single_instance_folder() {
  if (auto runtime = env_value("XDG_RUNTIME_DIR");
      runtime && !runtime->empty() && (*runtime)[0] == '/') {
    return fs::path(*runtime) / "LumoraViewer";
  }
  return fs::path("/tmp") / ("LumoraViewer-" + std::to_string(::geteuid()));
}

namespace {

// Binds and listens on the socket; any file left at its path by a viewer that died is replaced
// (the caller holds the lock, so no live primary owns it).
std::expected<std::unique_ptr<SingleInstancePrimary>, IoError> become_primary(
    Fd lock, const fs::path& socket_path, const SingleInstanceOptions& options) {
  auto state = std::make_unique<SingleInstancePrimary::State>();
  state->lock = std::move(lock);
  state->socket_path = socket_path;
  state->options = options;
  auto address = socket_address(socket_path);
  if (!address) return std::unexpected(address.error());
  if (::unlink(socket_path.c_str()) != 0 && errno != ENOENT) {
    return std::unexpected(IoError::from_errno(errno, "unlink"));
  }
  state->listener = Fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!state->listener) return std::unexpected(IoError::from_errno(errno, "socket"));
  if (::bind(state->listener.get(), reinterpret_cast<const sockaddr*>(&*address),
             sizeof *address) != 0) {
    return std::unexpected(IoError::from_errno(errno, "bind"));
  }
  if (::lstat(socket_path.c_str(), &state->socket_identity) != 0 ||
      ::listen(state->listener.get(), 64) != 0) {
    const int code = errno;
    ::unlink(socket_path.c_str());
    return std::unexpected(IoError::from_errno(code, "listen"));
  }
  state->stop = Fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!state->stop) return std::unexpected(IoError::from_errno(errno, "eventfd"));
  auto channel = Channel<ReceivedLaunch>::unbounded();
  state->sender = std::move(channel.sender);
  state->receiver = std::move(channel.receiver);
  return std::make_unique<SingleInstancePrimary>(std::move(state));
}

}  // namespace

Election hold_single_instance_election(const fs::path& folder,
                                       std::span<const fs::path> launch_paths,
                                       const SingleInstanceOptions& options) {
  Election election;
  election.role = InstanceRole::Primary;  // unless another instance holds the lock
  if (auto made = ensure_private_folder(folder); !made) {
    election.problem = made.error();
    return election;
  }
  Fd lock(::open((folder / kLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock) {
    election.problem = IoError::from_errno(errno, "open");
    return election;
  }
  const fs::path socket_path = folder / kSocketName;
  auto address = socket_address(socket_path);

  // The lock is tried again before every attempt: a primary that is still setting up has no
  // socket yet, and one that is ending gives up its socket, then the lock, then closes the
  // launches it has not taken, so a launch meeting it becomes the primary itself.
  std::vector<std::uint8_t> message;
  for (int attempt = 0; attempt < std::max(options.connect_attempts, 1); ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(options.connect_retry_pause);
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
      election.role = InstanceRole::Primary;
      election.problem.reset();
      auto primary = become_primary(std::move(lock), socket_path, options);
      if (primary) {
        election.primary = std::move(*primary);
      } else {
        election.problem = primary.error();
      }
      return election;
    }
    if (errno != EWOULDBLOCK) {
      election.problem = IoError::from_errno(errno, "flock");
      return election;
    }

    // Another instance holds the lock: hand it the paths, unless they are more than one launch
    // may hand over.
    election.role = InstanceRole::Standalone;
    if (!address) {
      election.problem = address.error();
      return election;
    }
    if (message.empty()) {
      std::vector<fs::path> absolute;
      for (const auto& path : launch_paths) absolute.push_back(absolute_launch_path(path));
      if (const std::uint64_t bytes = forward_payload_bytes(absolute); bytes > kMaxForwardPayload) {
        election.oversized_payload = bytes;
        election.problem = IoError(IoErrorKind::InvalidInput,
                                   "the launch paths are more than one launch may hand over");
        return election;
      }
      message = encode_forward_message(absolute);
    }
    auto connection = connect_to_primary(*address);
    if (!connection) {
      election.problem = connection.error();
      if (worth_another_attempt(connection.error())) continue;
      return election;
    }
    auto answer = send_and_wait(connection->get(), message, options);
    if (!answer) {
      election.problem = answer.error();
      return election;
    }
    switch (*answer) {
      case Answer::Taken:
        election.role = InstanceRole::Forwarded;
        election.problem.reset();
        return election;
      case Answer::Refused:
        election.problem = IoError(IoErrorKind::Other, "the running viewer refused the paths");
        return election;
      case Answer::Unanswered:
        election.problem = IoError(IoErrorKind::Interrupted, "the running viewer is ending");
        break;
    }
  }
  return election;
}

}  // namespace rk::platform
