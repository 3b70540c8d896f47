#include "io_error.h"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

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

const char* io_error_kind_name(IoErrorKind kind) {
  switch (kind) {
    case IoErrorKind::NotFound: return "not found";
    case IoErrorKind::PermissionDenied: return "permission denied";
    case IoErrorKind::AlreadyExists: return "already exists";
    case IoErrorKind::InvalidInput: return "invalid input";
    case IoErrorKind::InvalidData: return "invalid data";
    case IoErrorKind::Unsupported: return "unsupported";
    case IoErrorKind::UnexpectedEof: return "unexpected end of file";
    case IoErrorKind::OutOfMemory: return "out of memory";
    case IoErrorKind::Interrupted: return "interrupted";
    case IoErrorKind::Other: return "other error";
  }
  return "other error";
}

IoError IoError::from_errno(int code, std::string_view call) {
  std::string text = fmt::format("{} (os error {})", std::strerror(code), code);
  IoError error(io_error_kind_of_errno(code),
                call.empty() ? std::move(text) : fmt::format("{}: {}", call, text));
  error.os_code_ = code;
  return error;
}

}  // namespace rk::platform
