/*
 * Turns errno values into IoError: the code selects the kind that callers branch on, and the
 * system's message with the code forms the text.
 */
#include "io_error.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

namespace rk::platform {

IoErrorKind io_error_kind_of_errno(int code) {
  switch (code) {
    case ENOENT:
    // A path that runs through something other than a directory cannot exist, so it counts as not
    // found too.
    case ENOTDIR:
      return IoErrorKind::NotFound;
    case EACCES:
    case EPERM:
    case EROFS:
      return IoErrorKind::PermissionDenied;
    case EEXIST:
      return IoErrorKind::AlreadyExists;
    case EINVAL:
      return IoErrorKind::InvalidInput;
    case ENOMEM:
      return IoErrorKind::OutOfMemory;
    case EINTR:
      return IoErrorKind::Interrupted;
    case ENOTSUP:
      return IoErrorKind::Unsupported;
    default:
      return IoErrorKind::Other;
  }
}

IoError IoError::from_errno(int code, std::string_view call) {
  std::string text = fmt::format("{} (os error {})", std::strerror(code), code);
  return IoError(io_error_kind_of_errno(code),
                 call.empty() ? std::move(text) : fmt::format("{}: {}", call, text), code);
}

std::string IoError::system_words() const {
  // Tests whether a code is present, not its value: a stored 0 is also looked up.
  if (os_code_) return std::system_category().message(*os_code_);
  return text_;
}

}  // namespace rk::platform
