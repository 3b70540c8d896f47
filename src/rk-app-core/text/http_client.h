#pragma once
// The HTTP calls of AI descriptions (libcurl): one POST or GET a call, each on a fresh client
// with a whole-call and a connect time-out, no connection kept between calls. Only http and
// https are spoken, redirects included; redirects, proxies (from the environment) and
// certificate checks are libcurl's defaults otherwise. A reply with an error status (4xx, 5xx)
// fails the call with its code, and its body is not read.
//
// Blocking; call from a worker thread. Calls on several threads at once are fine. A call whose
// stop flag goes up ends within about 50 ms, failing with Other "the call was stopped".

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "rk-platform/job_threads.h"

namespace rk::app {

struct HttpTimeouts {
  std::chrono::milliseconds whole;
  std::chrono::milliseconds connect;
};

// How a call failed, in the kinds the callers tell apart.
struct HttpFailure {
  enum class Kind {
    Status,         // an error status; `status` holds it
    BadRequest,     // the request could not be built
    BadUrl,         // the URL was refused as unusable (malformed, or not http / https)
    Io,             // a socket error; `os_error` holds the errno (0 when unknown)
    TimedOut,       // a time-out of the call expired
    HostNotFound,   // the host name did not resolve
    ConnectFailed,  // no address of the host took the connection
    Other,          // anything else (TLS, protocol, redirects, ...)
  };
  Kind kind = Kind::Other;
  std::uint16_t status = 0;
  int os_error = 0;
  std::string text;  // libcurl's description
};

struct HttpReply {
  std::uint16_t status = 0;
  // The body as UTF-8 text (invalid bytes replaced), or why it could not be read whole: cut
  // off, or longer than the limit.
  std::expected<std::string, std::string> body;
};

// The URL with one extra header ("Name: value") and the body.
std::expected<HttpReply, HttpFailure> http_post(
    const std::string& url, std::string_view header, std::string_view body,
    HttpTimeouts timeouts, std::size_t body_limit,
    const std::atomic<bool>& stop = rk::platform::kNeverStopped);

std::expected<HttpReply, HttpFailure> http_get(
    const std::string& url, HttpTimeouts timeouts, std::size_t body_limit,
    const std::atomic<bool>& stop = rk::platform::kNeverStopped);

}  // namespace rk::app
