#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "read_only_file.h"

namespace rk::platform {

std::expected<ReadOnlyFile, IoError> ReadOnlyFile::open(const std::filesystem::path& path) {
  // Non-blocking, so that a FIFO without a writer is refused at once instead of waiting for
  // one; reads of a regular file are unaffected.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(IoError::from_errno(errno, "open"));
  ReadOnlyFile file(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(IoError::from_errno(errno, "fstat"));
  if (S_ISDIR(st.st_mode)) return std::unexpected(IoError::from_errno(EISDIR, "open"));
  // A FIFO, socket or device has no size to seek within and may never end.
  if (!S_ISREG(st.st_mode)) {
    return std::unexpected(IoError(IoErrorKind::InvalidInput, "not a regular file"));
  }
  return file;
}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

ReadOnlyFile::~ReadOnlyFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<std::uint64_t, IoError> ReadOnlyFile::size() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return std::unexpected(IoError::from_errno(errno, "fstat"));
  return static_cast<std::uint64_t>(st.st_size);
}

std::expected<std::size_t, IoError> ReadOnlyFile::read_at(std::uint64_t offset,
                                                          std::span<std::uint8_t> buffer) const {
  if (buffer.empty()) return 0;
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return 0;
  for (;;) {
    const ssize_t n = ::pread(fd_, buffer.data(), buffer.size(), static_cast<off_t>(offset));
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(IoError::from_errno(errno, "read"));
  }
}

}  // namespace rk::platform
