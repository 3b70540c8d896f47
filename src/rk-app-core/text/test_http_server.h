#pragma once
// Test-only: a small HTTP/1.1 server on 127.0.0.1 with an ephemeral port, answering like an
// OpenAI-compatible model server with whatever reply the test scripts: a status and a body with
// extra headers, a held reply that waits for the test to release it, a body that stalls halfway
// until then, a body cut short, no answer until the client hangs up, or a connection closed
// without a word. Every request and every hang-up is recorded. Each connection has its own
// thread; waits are on a condition variable or the socket, nothing sleeps.

#include <arpa/inet.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace rk::app::testing {

// A chat-completions reply whose first choice says the content.
inline std::string chat_reply(const std::string& content) {
  return nlohmann::json{{"choices", {{{"message", {{"role", "assistant"}, {"content", content}}}}}}}
      .dump();
}

class TestHttpServer {
 public:
  struct Request {
    std::string method;
    std::string target;
    std::string headers;  // the header lines as sent
    std::string body;
  };

  struct Reply {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    std::string headers;          // extra header lines, each ending in "\r\n"
    bool hold = false;            // answer only after release()
    bool hold_body = false;       // send the head and half the body, the rest after release()
    bool close_silently = false;  // close the connection without a reply
    // Send only this many bytes of the body, then close (the length announced is the whole's).
    std::optional<std::size_t> cut_after;
    bool no_length = false;     // no Content-Length: the body ends where the connection does
    bool until_hangup = false;  // never answer; wait until the client closes the connection
  };

  TestHttpServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(listener_, 16), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
  }

  ~TestHttpServer() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      released_ = true;
    }
    changed_.notify_all();
    ::shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    {
      std::lock_guard lock(mutex_);  // a connection waiting for its client's hang-up ends now
      for (const int client : waiting_clients_) ::shutdown(client, SHUT_RDWR);
    }
    ::close(listener_);
    for (std::thread& connection : connections_) connection.join();
  }

  // A port on which nothing listens.
  static std::uint16_t closed_port() {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(s);
    return ntohs(address.sin_port);
  }

  std::uint16_t port() const { return port_; }
  std::string base_url() const { return fmt::format("http://127.0.0.1:{}/v1", port_); }

  // The reply to the next request; requests beyond the queue get the last reply again.
  void reply_with(Reply reply) {
    std::lock_guard lock(mutex_);
    replies_.push_back(std::move(reply));
  }
  void reply_json(std::string body, int status = 200) {
    Reply reply;
    reply.status = status;
    reply.body = std::move(body);
    reply_with(std::move(reply));
  }
  // A 200 reply held until release().
  void reply_held(std::string body) {
    Reply reply;
    reply.body = std::move(body);
    reply.hold = true;
    reply_with(std::move(reply));
  }
  // A 200 reply whose body stops halfway until release().
  void reply_stalling(std::string body) {
    Reply reply;
    reply.body = std::move(body);
    reply.hold_body = true;
    reply_with(std::move(reply));
  }
  // A redirect to the location.
  void reply_redirect(int status, const std::string& location) {
    Reply reply;
    reply.status = status;
    reply.headers = fmt::format("Location: {}\r\n", location);
    reply_with(std::move(reply));
  }
  // Accepts the request and never answers: the connection stays open until the client closes
  // it (counted by wait_hangups).
  void reply_never() {
    Reply reply;
    reply.until_hangup = true;
    reply_with(std::move(reply));
  }
  void reply_by_closing() {
    Reply reply;
    reply.close_silently = true;
    reply_with(std::move(reply));
  }

  // Lets every held reply go.
  void release() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
  }

  // Waits until `count` requests have arrived in all; fails the test after 30 s.
  void wait_requests(std::size_t count) {
    std::unique_lock lock(mutex_);
    EXPECT_TRUE(changed_.wait_for(lock, std::chrono::seconds(30),
                                  [&] { return requests_.size() >= count; }))
        << "only " << requests_.size() << " of " << count << " requests arrived";
  }
  // Waits until `count` connections have been answered or closed.
  void wait_finished(std::size_t count) {
    std::unique_lock lock(mutex_);
    EXPECT_TRUE(
        changed_.wait_for(lock, std::chrono::seconds(30), [&] { return finished_ >= count; }));
  }

  // Waits until clients have closed `count` connections that were never answered; false (and
  // the test failed) after 30 s.
  bool wait_hangups(std::size_t count) {
    std::unique_lock lock(mutex_);
    const bool came =
        changed_.wait_for(lock, std::chrono::seconds(30), [&] { return hangups_ >= count; });
    EXPECT_TRUE(came) << "only " << hangups_ << " of " << count << " clients hung up";
    return came;
  }

  std::vector<Request> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void accept_loop() {
    while (true) {
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;  // shut down
      std::lock_guard lock(mutex_);
      if (stopping_) {
        ::close(client);
        return;
      }
      connections_.emplace_back([this, client] { serve(client); });
    }
  }

  static bool send_all(int socket, std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  void serve(int client) {
    Request request;
    if (read_request(client, request)) {
      Reply reply;
      {
        std::unique_lock lock(mutex_);
        if (!replies_.empty()) {
          reply = replies_.front();
          if (replies_.size() > 1) replies_.pop_front();
        }
        requests_.push_back(std::move(request));
        changed_.notify_all();
        if (reply.hold) changed_.wait(lock, [&] { return released_; });
        if (reply.until_hangup && stopping_) reply.until_hangup = false;
        if (reply.until_hangup) waiting_clients_.push_back(client);
      }
      if (reply.until_hangup) {
        char byte;
        while (::recv(client, &byte, 1, 0) > 0) {
        }
        std::lock_guard lock(mutex_);
        std::erase(waiting_clients_, client);
        if (!stopping_) ++hangups_;
      } else if (!reply.close_silently) {
        const std::string length =
            reply.no_length ? "" : fmt::format("Content-Length: {}\r\n", reply.body.size());
        const std::string head = fmt::format(
            "HTTP/1.1 {} Scripted\r\nContent-Type: {}\r\n{}{}"
            "Connection: close\r\n\r\n",
            reply.status, reply.content_type, length, reply.headers);
        const std::string_view body =
            std::string_view(reply.body).substr(0, reply.cut_after.value_or(reply.body.size()));
        const std::size_t first = reply.hold_body ? body.size() / 2 : body.size();
        if (send_all(client, head) && send_all(client, body.substr(0, first))) {
          if (reply.hold_body) {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return released_; });
          }
          send_all(client, body.substr(first));
        }
      }
    }
    ::shutdown(client, SHUT_RDWR);
    ::close(client);
    std::lock_guard lock(mutex_);
    ++finished_;
    changed_.notify_all();
  }

  static bool read_request(int client, Request& request) {
    std::string data;
    char buffer[65536];
    std::size_t header_end;
    while ((header_end = data.find("\r\n\r\n")) == std::string::npos) {
      const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      data.append(buffer, static_cast<std::size_t>(n));
    }
    const std::string head = data.substr(0, header_end);
    const std::size_t line_end = head.find("\r\n");
    const std::string first = head.substr(0, line_end);
    const std::size_t space = first.find(' ');
    request.method = first.substr(0, space);
    request.target = first.substr(space + 1, first.rfind(' ') - space - 1);
    request.headers = line_end == std::string::npos ? "" : head.substr(line_end + 2);
    std::size_t length = 0;
    for (const char* name : {"Content-Length: ", "content-length: "}) {
      if (const auto at = head.find(name); at != std::string::npos) {
        length = std::stoul(head.substr(at + std::string_view(name).size()));
      }
    }
    request.body = data.substr(header_end + 4);
    while (request.body.size() < length) {
      const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      request.body.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
  }

  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Reply> replies_;             // guarded by mutex_
  std::vector<Request> requests_;         // guarded by mutex_
  std::vector<std::thread> connections_;  // guarded by mutex_; joined at destruction
  std::vector<int> waiting_clients_;      // guarded by mutex_; sockets awaiting a hang-up
  std::size_t hangups_ = 0;               // guarded by mutex_
  std::size_t finished_ = 0;              // guarded by mutex_
  bool released_ = false;                 // guarded by mutex_
  bool stopping_ = false;                 // guarded by mutex_
};

}  // namespace rk::app::testing
