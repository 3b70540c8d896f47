#pragma once
// The one error of image decoding. Every decoder reports through it; the message is written by
// the code that found the failure and shown as "corrupt image: {}". A decode whose caller set its
// cancel flag answers Cancelled: no fault of the file, so it is never shown or remembered as one.

#include <string>
#include <utility>

namespace rk::decode {

class DecodeError {
 public:
  enum class Kind { Unsupported, Corrupt, Cancelled };

  static DecodeError unsupported() { return DecodeError(Kind::Unsupported, {}); }
  static DecodeError cancelled() { return DecodeError(Kind::Cancelled, {}); }
  static DecodeError corrupt(std::string message) {
    return DecodeError(Kind::Corrupt, std::move(message));
  }
  // A declared size past the decoding limits, refused before anything was allocated for it.
  // Shown as any corrupt file is; no other decoder is tried, since each would honour the same
  // size (or not honour the limit at all).
  static DecodeError beyond_limits(std::string message) {
    DecodeError error(Kind::Corrupt, std::move(message));
    error.beyond_limits_ = true;
    return error;
  }

  Kind kind() const { return kind_; }
  bool is_unsupported() const { return kind_ == Kind::Unsupported; }
  bool is_cancelled() const { return kind_ == Kind::Cancelled; }
  bool is_beyond_limits() const { return beyond_limits_; }
  // The decoder's own message; empty for Unsupported and Cancelled.
  const std::string& message() const { return message_; }
  // "unsupported format", "corrupt image: {message}" or "cancelled".
  std::string text() const;

  bool operator==(const DecodeError&) const = default;

 private:
  DecodeError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

  Kind kind_;
  std::string message_;
  bool beyond_limits_ = false;
};

}  // namespace rk::decode
