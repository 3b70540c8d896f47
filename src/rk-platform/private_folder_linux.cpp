#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "private_folder.h"

namespace rk::platform {

std::expected<void, IoError> ensure_private_folder(const std::filesystem::path& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected(IoError::from_errno(errno, "mkdir"));
  }
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0)
    return std::unexpected(IoError::from_errno(errno, "lstat"));
  // The system's codes say it in its words: a file or link stands where the folder must be, or
  // the folder is not ours to use.
  if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode)) {
    return std::unexpected(
        IoError(IoErrorKind::InvalidData, folder.string() + ": not a folder of its own", ENOTDIR));
  }
  if (st.st_uid != ::geteuid()) {
    return std::unexpected(IoError(IoErrorKind::PermissionDenied,
                                   folder.string() + ": belongs to another user", EACCES));
  }
  if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) {
    return std::unexpected(IoError::from_errno(errno, "chmod"));
  }
  return {};
}

}  // namespace rk::platform
