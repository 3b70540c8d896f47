#pragma once
// An I/O failure as a value: a kind that callers branch on, plus the text shown to people.
// Errors of the operating system's file calls keep the system's code and text.

#include <optional>
#include <string>
#include <system_error>

namespace rk::platform {

enum class IoErrorKind {
  NotFound,
  PermissionDenied,
  AlreadyExists,
  InvalidInput,
  InvalidData,
  Unsupported,
  UnexpectedEof,
  OutOfMemory,
  Interrupted,
  Other,
};

class IoError {
 public:
  // os_code: the system's error behind it, when there is one (kept by errors that wrap another).
  IoError(IoErrorKind kind, std::string text, std::optional<int> os_code = std::nullopt)
      : kind_(kind), text_(std::move(text)), os_code_(os_code) {}

  // From an errno value, naming the failed call when the caller knows it ("open", "rename").
  static IoError from_errno(int code, std::string_view call = {});

  IoErrorKind kind() const { return kind_; }
  std::optional<int> os_code() const { return os_code_; }
  // The display text: "open: No such file or directory (os error 2)" for system errors.
  const std::string& text() const { return text_; }
  // The system's own words for it, without the call's name or the code ("Permission denied");
  // the display text when it is no system error.
  std::string system_words() const;

  bool operator==(const IoError&) const = default;

 private:
  IoErrorKind kind_;
  std::string text_;
  std::optional<int> os_code_;
};

IoErrorKind io_error_kind_of_errno(int code);

}  // namespace rk::platform
