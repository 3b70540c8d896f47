/*
 * Turns failures of a description into DescribeError values and those into the user's line.
 * describe_error_from_http sorts what the HTTP client reports into the error kinds, and
 * describe_error_message later words each kind. The DescribeError constructor passes each detail
 * through bounded_error_detail, so the messages here are built from text already cut to length.
 */
#include "rk-app-core/text/describe_error.h"

#include <fmt/format.h>

#include <cerrno>

#include "rk-app-core/text/chat_protocol.h"
#include "rk-platform/utf8_text.h"

namespace rk::app {
namespace {

// Socket errors that say the server is not there (a socket-level time-out among them; an
// expired client time-out is TimedOut instead).
bool means_unreachable(int os_error) {
  switch (os_error) {
    case ECONNREFUSED:
    case ECONNRESET:
    case EHOSTUNREACH:
    case ENETUNREACH:
    case ECONNABORTED:
    case ENOTCONN:
    case ETIMEDOUT:
      return true;
    default:
      return false;
  }
}

constexpr std::string_view kCutMark = "\u2026";

}  // namespace

// The mark takes 3 bytes in UTF-8, so at most 297 bytes of the text are kept and the result stays
// within 300. Stopping at a character boundary can make it a little shorter.
std::string bounded_error_detail(std::string detail) {
  if (detail.size() <= kMaxDescribeErrorDetail) return detail;
  detail.resize(rk::platform::utf8_head(detail, kMaxDescribeErrorDetail - kCutMark.size()).size());
  detail += kCutMark;
  // resize keeps the old capacity, so without this request a short detail could go on holding the
  // memory of a reply of megabytes.
  detail.shrink_to_fit();
  return detail;
}

std::string describe_error_message(const DescribeError& error) {
  switch (error.kind()) {
    case DescribeError::Kind::NoBackend:
      return "No description backend is set up (Settings \u25B8 AI Descriptions).";
    case DescribeError::Kind::Unreachable:
      return "Can't reach the model server for AI descriptions. Check that the server (LM Studio "
             "/ Ollama) is running and the endpoint URL is correct.";
    case DescribeError::Kind::TimedOut:
      return "The description timed out.";
    case DescribeError::Kind::HttpStatus:
      if (error.detail().empty()) {
        return fmt::format("The endpoint returned an error (HTTP {}).", error.status());
      }
      return fmt::format("The endpoint returned an error (HTTP {}: {}).", error.status(),
                         error.detail());
    case DescribeError::Kind::BadReply:
      return fmt::format("Couldn't read the endpoint's reply ({}).", error.detail());
    case DescribeError::Kind::ImagePrep:
      return fmt::format("Couldn't prepare the image ({}).", error.detail());
    case DescribeError::Kind::Other:
      return error.detail();
  }
  // Reached only by a value outside the enumerators. Without a default case, compilers can warn
  // when a new kind is not handled above.
  return error.detail();
}

DescribeError describe_error_from_http(HttpFailure failure) {
  switch (failure.kind) {
    case HttpFailure::Kind::Status:
      return DescribeError::http_status(failure.status, error_reply_message(failure.text));
    case HttpFailure::Kind::BadRequest:
    // A request or URL that cannot be used is reported as a missing backend, and the client's text
    // is dropped.
    case HttpFailure::Kind::BadUrl:
      return DescribeError::no_backend();
    case HttpFailure::Kind::Io:
      // Only socket errors outside the list keep the client's text: EPIPE, for one, becomes
      // "network error: ..." with that text.
      if (means_unreachable(failure.os_error)) return DescribeError::unreachable();
      return DescribeError::other(fmt::format("network error: {}", failure.text));
    case HttpFailure::Kind::TimedOut:
      return DescribeError::timed_out();
    case HttpFailure::Kind::HostNotFound:
    case HttpFailure::Kind::ConnectFailed:
      return DescribeError::unreachable();
    case HttpFailure::Kind::Other:
      break;
  }
  return DescribeError::other(std::move(failure.text));
}

}  // namespace rk::app
