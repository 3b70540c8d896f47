#pragma once
// Channels between threads: many senders, one receiver.
//
//   auto [tx, rx] = Channel<Result>::unbounded();
//   worker: tx.send(result);            // false once the receiver is gone
//   loop:   if (auto r = rx.try_recv()) ...
//
// Senders are copyable; the channel is disconnected for the receiver when the last sender is
// dropped (after the queued messages are taken), and for the senders when the receiver is dropped.
// The bounded form refuses try_send when full; send on it waits for room.
//
// Thread safety: one mutex guards the queue and both end counts; any thread may send, one thread
// receives.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <limits>
#include <memory>
#include <mutex>

namespace rk::platform {

enum class RecvError {
  Empty,         // try_recv: nothing queued, senders still alive
  Timeout,       // recv_until: the deadline passed
  Disconnected,  // nothing queued and every sender is gone
};

enum class SendError {
  Full,          // try_send on a bounded channel at capacity
  Disconnected,  // the receiver is gone; the message is dropped
};

namespace detail {

template <class T>
struct ChannelState {
  explicit ChannelState(std::size_t cap) : capacity(cap) {}

  std::mutex mutex;
  std::condition_variable readable;  // a message arrived or the last sender left
  std::condition_variable writable;  // room appeared or the receiver left
  std::deque<T> queue;               // guarded by mutex
  std::size_t senders = 1;           // guarded by mutex
  bool receiver_alive = true;        // guarded by mutex
  const std::size_t capacity;
};

}  // namespace detail

template <class T>
struct Channel;

template <class T>
class Sender {
 public:
  Sender() = default;
  Sender(const Sender& other) : state_(other.state_) {
    if (state_) {
      std::lock_guard lock(state_->mutex);
      ++state_->senders;
    }
  }
  Sender(Sender&& other) noexcept = default;
  Sender& operator=(Sender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~Sender() { reset(); }

  // Queues the message; waits for room on a full bounded channel. False when the receiver is gone.
  bool send(T value) {
    if (!state_) return false;
    std::unique_lock lock(state_->mutex);
    state_->writable.wait(lock, [&] {
      return !state_->receiver_alive || state_->queue.size() < state_->capacity;
    });
    if (!state_->receiver_alive) return false;
    state_->queue.push_back(std::move(value));
    lock.unlock();
    state_->readable.notify_one();
    return true;
  }

  std::expected<void, SendError> try_send(T value) {
    if (!state_) return std::unexpected(SendError::Disconnected);
    std::unique_lock lock(state_->mutex);
    if (!state_->receiver_alive) return std::unexpected(SendError::Disconnected);
    if (state_->queue.size() >= state_->capacity) return std::unexpected(SendError::Full);
    state_->queue.push_back(std::move(value));
    lock.unlock();
    state_->readable.notify_one();
    return {};
  }

  // True once the receiver has been dropped: a worker may stop early.
  bool is_disconnected() const {
    if (!state_) return true;
    std::lock_guard lock(state_->mutex);
    return !state_->receiver_alive;
  }

  void reset() {
    if (!state_) return;
    bool last;
    {
      std::lock_guard lock(state_->mutex);
      last = --state_->senders == 0;
    }
    if (last) state_->readable.notify_all();
    state_.reset();
  }

 private:
  template <class>
  friend struct Channel;
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
 public:
  Receiver() = default;
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      reset();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~Receiver() { reset(); }

  std::expected<T, RecvError> try_recv() {
    if (!state_) return std::unexpected(RecvError::Disconnected);
    std::unique_lock lock(state_->mutex);
    return take(lock, RecvError::Empty);
  }

  // Waits until a message arrives, every sender is gone, or the deadline passes.
  template <class Clock, class Duration>
  std::expected<T, RecvError> recv_until(std::chrono::time_point<Clock, Duration> deadline) {
    if (!state_) return std::unexpected(RecvError::Disconnected);
    std::unique_lock lock(state_->mutex);
    state_->readable.wait_until(lock, deadline, [&] { return ready(); });
    return take(lock, RecvError::Timeout);
  }

  template <class Rep, class Period>
  std::expected<T, RecvError> recv_for(std::chrono::duration<Rep, Period> timeout) {
    return recv_until(std::chrono::steady_clock::now() + timeout);
  }

  // Waits until a message arrives or every sender is gone.
  std::expected<T, RecvError> recv() {
    if (!state_) return std::unexpected(RecvError::Disconnected);
    std::unique_lock lock(state_->mutex);
    state_->readable.wait(lock, [&] { return ready(); });
    return take(lock, RecvError::Disconnected);
  }

  // Drops the receiving end: later sends fail and blocked senders wake.
  void reset() {
    if (!state_) return;
    std::deque<T> dropped;  // destroyed outside the lock
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      dropped.swap(state_->queue);
    }
    state_->writable.notify_all();
    state_.reset();
  }

  bool valid() const { return state_ != nullptr; }

 private:
  template <class>
  friend struct Channel;
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

  bool ready() const { return !state_->queue.empty() || state_->senders == 0; }

  std::expected<T, RecvError> take(std::unique_lock<std::mutex>& lock, RecvError when_empty) {
    if (state_->queue.empty()) {
      return std::unexpected(state_->senders == 0 ? RecvError::Disconnected : when_empty);
    }
    T value = std::move(state_->queue.front());
    state_->queue.pop_front();
    const bool bounded = state_->capacity != std::numeric_limits<std::size_t>::max();
    lock.unlock();
    if (bounded) state_->writable.notify_one();
    return value;
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
struct Channel {
  Sender<T> sender;
  Receiver<T> receiver;

  static Channel unbounded() { return make(std::numeric_limits<std::size_t>::max()); }
  static Channel bounded(std::size_t capacity) { return make(capacity == 0 ? 1 : capacity); }

 private:
  static Channel make(std::size_t capacity) {
    auto state = std::make_shared<detail::ChannelState<T>>(capacity);
    return Channel{Sender<T>(state), Receiver<T>(state)};
  }
};

}  // namespace rk::platform
