#include "io_error.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

namespace rk::platform {

IoErrorKind io_error_kind_of_errno(int code) {
  switch (code) {
    case ENOENT:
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
  IoError error(io_error_kind_of_errno(code),
                call.empty() ? std::move(text) : fmt::format("{}: {}", call, text));
  error.os_code_ = code;
  return error;
}

}  // namespace rk::platform
