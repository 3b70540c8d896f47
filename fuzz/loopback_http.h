#pragma once
// A loopback HTTP peer for the fuzz targets of the description endpoint: whatever bytes the
// target sets are the whole reply to every request, sent in pieces of a set size, after which
// the connection is closed. The process's proxy variables point at it too, so a redirect to any
// other host comes back here and nothing leaves the machine. One peer a process, started on
// first use; connections are served one after another on its own thread.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>

namespace rk::fuzz {

class LoopbackHttp {
 public:
  static LoopbackHttp& instance() {
    static LoopbackHttp* peer = new LoopbackHttp();  // never stopped: lives as long as the process
    return *peer;
  }

  // The base URL of the peer ("http://127.0.0.1:PORT/v1").
  const std::string& base_url() const { return base_url_; }

  // The reply of the next requests, written piece_bytes at a time (at least 1).
  void set_reply(std::span<const std::uint8_t> bytes, std::size_t piece_bytes) {
    std::lock_guard lock(mutex_);
    reply_.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    piece_bytes_ = std::max<std::size_t>(1, piece_bytes);
  }

 private:
  LoopbackHttp() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) ||
        ::listen(listener_, 16)) {
      std::abort();
    }
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string origin = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    base_url_ = origin + "/v1";
    for (const char* name : {"NO_PROXY", "no_proxy"}) ::unsetenv(name);
    for (const char* name :
         {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
      ::setenv(name, origin.c_str(), 1);
    }
    std::thread([this] { serve(); }).detach();
  }

  void serve() {
    for (;;) {
      const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      const timeval wait{2, 0};
      ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
      ::setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
      const int one = 1;
      ::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      read_request(connection);
      std::string reply;
      std::size_t piece = 1;
      {
        std::lock_guard lock(mutex_);
        reply = reply_;
        piece = piece_bytes_;
      }
      for (std::size_t at = 0; at < reply.size();) {
        const ssize_t sent =
            ::send(connection, reply.data() + at, std::min(piece, reply.size() - at), MSG_NOSIGNAL);
        if (sent <= 0) break;
        at += static_cast<std::size_t>(sent);
      }
      ::shutdown(connection, SHUT_WR);
      char drain[4096];
      while (::recv(connection, drain, sizeof drain, 0) > 0) {
      }
      ::close(connection);
    }
  }

  // Reads the request head and as much body as its Content-Length names.
  static void read_request(int connection) {
    std::string request;
    char buffer[8192];
    std::size_t wanted = std::string::npos;
    while (request.size() < wanted) {
      const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
      if (got <= 0) return;
      request.append(buffer, static_cast<std::size_t>(got));
      if (wanted != std::string::npos) continue;
      const std::size_t head_end = request.find("\r\n\r\n");
      if (head_end == std::string::npos) continue;
      wanted = head_end + 4 + content_length(std::string_view(request).substr(0, head_end));
    }
  }

  static std::size_t content_length(std::string_view head) {
    std::string lower(head);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::size_t at = lower.find("\r\ncontent-length:");
    return at == std::string::npos ? 0 : std::strtoul(lower.c_str() + at + 17, nullptr, 10);
  }

  int listener_ = -1;
  std::string base_url_;
  std::mutex mutex_;
  std::string reply_;
  std::size_t piece_bytes_ = 1;
};

}  // namespace rk::fuzz
