#pragma once
// The one failure of AI descriptions, with the line of text the user sees for it, and the
// classification of what the HTTP client reports. Plain values, moved between threads freely.

#include <cstddef>
#include <cstdint>
#include <string>

#include "rk-app-core/text/http_client.h"

namespace rk::app {

// The most bytes of a failure's detail an error carries: a server's own error message, a
// reader's or client's text. A longer one is cut at a character boundary and ends with "…", so
// what is stored, shown on the Describe page and toasted stays a line or two, whatever a reply
// held.
inline constexpr std::size_t kMaxDescribeErrorDetail = 300;

// detail within kMaxDescribeErrorDetail bytes, "…" included when it had to be cut.
std::string bounded_error_detail(std::string detail);

class DescribeError {
 public:
  enum class Kind {
    NoBackend,    // no usable backend: Apple on-device chosen, no endpoint, or an unusable URL
    Unreachable,  // the model server cannot be reached
    TimedOut,     // one of the client's time-outs expired
    HttpStatus,   // the server answered with an error status
    BadReply,     // the reply was unreadable, not JSON, an error, or held no description
    ImagePrep,    // the picture could not be prepared for sending
    Other,        // anything else; its text is shown as it is
  };

  static DescribeError no_backend() { return DescribeError(Kind::NoBackend); }
  static DescribeError unreachable() { return DescribeError(Kind::Unreachable); }
  static DescribeError timed_out() { return DescribeError(Kind::TimedOut); }
  // The server's own message, when its error reply gave one.
  static DescribeError http_status(std::uint16_t code, std::string message = {}) {
    DescribeError error(Kind::HttpStatus, std::move(message));
    error.status_ = code;
    return error;
  }
  static DescribeError bad_reply(std::string detail) {
    return DescribeError(Kind::BadReply, std::move(detail));
  }
  static DescribeError image_prep(std::string detail) {
    return DescribeError(Kind::ImagePrep, std::move(detail));
  }
  static DescribeError other(std::string text) {
    return DescribeError(Kind::Other, std::move(text));
  }

  Kind kind() const { return kind_; }
  // HttpStatus only.
  std::uint16_t status() const { return status_; }
  // The payload of BadReply, ImagePrep and Other, and the server's message of HttpStatus
  // (bounded_error_detail); empty for the others.
  const std::string& detail() const { return detail_; }

  bool operator==(const DescribeError&) const = default;

 private:
  explicit DescribeError(Kind kind, std::string detail = {})
      : kind_(kind), detail_(bounded_error_detail(std::move(detail))) {}

  Kind kind_;
  std::uint16_t status_ = 0;
  std::string detail_;
};

// The user's line for the error ("The description timed out.", "The endpoint returned an error
// (HTTP 401: Invalid API key provided).", ...).
std::string describe_error_message(const DescribeError& error);

// What a failed HTTP call means for a description. An error status carries what the server
// said in its reply (error_reply_message, chat_protocol.h).
DescribeError describe_error_from_http(HttpFailure failure);

}  // namespace rk::app
