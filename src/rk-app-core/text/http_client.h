#pragma once
// The HTTP calls of AI descriptions (libcurl): one POST or GET a call, each on a fresh client
// with a whole-call and a connect time-out, no connection kept between calls. Only http and
// https are spoken. A redirect is followed (up to 10) only on the endpoint's own origin: the same
// scheme, host and port, as a server moving /v1 to /v1/ does. One to another server, another
// port or from https to plain http would carry the picture and its prompt where the user never
// pointed them, so the call fails instead before anything is sent there, with a text of its own
// (kind Other; see redirect_refusal). Proxies (from the environment) and certificate checks are
// libcurl's defaults. A reply with an error status (4xx, 5xx) fails the call with its code and
// the body it carried (read within the same limit), in which servers say why.
//
// Blocking; call from a worker thread. Calls on several threads at once are fine. A call whose
// stop flag goes up ends within about 50 ms, failing with Other "the call was stopped".

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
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
    Other,          // anything else (TLS, protocol, redirects failed or refused, ...)
  };
  Kind kind = Kind::Other;
  std::uint16_t status = 0;
  int os_error = 0;
  // Status: the error reply's body as UTF-8 text (empty when it had none or it could not be
  // read whole); the other kinds: libcurl's description, or ours of a redirect refused.
  std::string text;
};

// Why a reply's body could not be read, when its end never came (the connection dropped
// halfway, or the text stops before its end).
inline constexpr std::string_view kReplyCutShort = "the reply was cut short";

// Why a call at `from` does not follow a redirect to `location` (as a Location header gives it:
// absolute, or relative to `from`), as the user reads it, or nullopt when the redirect stays on
// from's origin:
//   "The endpoint redirected to another server (http://host:port); the request wasn't sent
//   there."  (the port shown when the address names one other than its scheme's own)
//   "The endpoint redirected from HTTPS to plain HTTP; the request wasn't sent unencrypted."
//   "The endpoint redirected to an address that isn't usable."  (not http or https, or malformed)
std::optional<std::string> redirect_refusal(const std::string& from, std::string_view location);

struct HttpReply {
  std::uint16_t status = 0;
  // The body as UTF-8 text (invalid bytes replaced), or why it could not be read whole: cut
  // short (kReplyCutShort), longer than the limit, or libcurl's word for another failure.
  std::expected<std::string, std::string> body;
};

// The URL with one extra header ("Name: value") and the body.
std::expected<HttpReply, HttpFailure> http_post(
    const std::string& url, std::string_view header, std::string_view body, HttpTimeouts timeouts,
    std::size_t body_limit, const std::atomic<bool>& stop = rk::platform::kNeverStopped);

std::expected<HttpReply, HttpFailure> http_get(
    const std::string& url, HttpTimeouts timeouts, std::size_t body_limit,
    const std::atomic<bool>& stop = rk::platform::kNeverStopped);

}  // namespace rk::app
