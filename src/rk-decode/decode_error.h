#pragma once
// The one error of image decoding. Every decoder reports through it; the message is written by
// the code that found the failure and shown as "corrupt image: {}".

#include <string>
#include <utility>

namespace rk::decode {

class DecodeError {
 public:
  enum class Kind { Unsupported, Corrupt };

  static DecodeError unsupported() { return DecodeError(Kind::Unsupported, {}); }
  static DecodeError corrupt(std::string message) {
    return DecodeError(Kind::Corrupt, std::move(message));
  }

  Kind kind() const { return kind_; }
  bool is_unsupported() const { return kind_ == Kind::Unsupported; }
  // The decoder's own message; empty for Unsupported.
  const std::string& message() const { return message_; }
  // "unsupported format" or "corrupt image: {message}".
  std::string text() const;

  bool operator==(const DecodeError&) const = default;

 private:
  DecodeError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

  Kind kind_;
  std::string message_;
};

}  // namespace rk::decode
